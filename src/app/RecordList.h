#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/OutputFolders.h"
#include "platform/DateTime.h"
#include "readers/InvestigationInfo.h"

// One row of the record list of a recorder or an archive folder, in the texts the list shows.
struct TRecordListRow {
  std::string Patient;   // the patient's name, or "Without a name"
  std::string Date;      // start of the recording: short date and long time
  std::string Duration;  // recorded length, hours and minutes as "hh:mm"
  bool Read = false;     // the record has been read into the records folder already
  std::string Status;    // "Read" or "Not Read"
};

// The patient of record D as the list names it: the patient's name, or "Without a name".
std::string PatientCaption(const TInvInfo& D);

// The row of record D; aRead tells whether it has been read already (IsInvPresent). The words come
// from the current language, the date from aFormat.
TRecordListRow RecordListRow(const TInvInfo& D, bool aRead, const TFormatSettings& aFormat);

// The rows of a record list in the order of the records, each one read or not as IsInvPresent
// finds it under the folder mode in force and the records folder.
std::vector<TRecordListRow> RecordListRows(const std::vector<TInvInfo>& aRecords,
                                           TSaveFolderMode aFolderMode,
                                           const std::string& aRecordsFolder,
                                           const TFormatSettings& aFormat);

// The row the list focuses: the last one not read yet; when every row has been read, the selected
// record's row when there is one; else the first row. -1 for an empty list.
int32_t FocusedRecordRow(const std::vector<TRecordListRow>& aRows, int32_t aSelectedInvInd);
