/*
 * Turns investigation records into the texts of the record list. RecordListRows asks IsInvPresent
 * whether each record already sits in the records folder and builds its row through RecordListRow.
 * FocusedRecordRow then picks, from those rows, the row the list should focus.
 */
#include "app/RecordList.h"

#include <cstdio>

#include "localization/yConsts.h"

namespace {

constexpr int cRsWithoutName = 2185;
constexpr int cRsRead = 2186;
constexpr int cRsNotRead = 2187;

// Whole hours and leftover minutes, with seconds dropped. Hours do not wrap at 24: 90061 seconds
// gives 25:01. "%.2d" pads to two digits but prints longer hour counts in full.
std::string HoursAndMinutes(int32_t aSeconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2d:%.2d", aSeconds / 3600, aSeconds % 3600 / 60);
  return text;
}

}  // namespace

std::string PatientCaption(const TInvInfo& D) {
  return D.PatientName.empty() ? ResStr(cRsWithoutName) : D.PatientName;
}

TRecordListRow RecordListRow(const TInvInfo& D, bool aRead, const TFormatSettings& aFormat) {
  TRecordListRow row;
  row.Patient = PatientCaption(D);
  row.Date = FormatDateTime("ddddd tt", D.StartRecordTime, aFormat);
  row.Duration = HoursAndMinutes(D.EcgLength);
  row.Read = aRead;
  row.Status = ResStr(aRead ? cRsRead : cRsNotRead);
  return row;
}

std::vector<TRecordListRow> RecordListRows(const std::vector<TInvInfo>& aRecords,
                                           TSaveFolderMode aFolderMode,
                                           const std::string& aRecordsFolder,
                                           const TFormatSettings& aFormat) {
  std::vector<TRecordListRow> rows;
  rows.reserve(aRecords.size());
  for (const TInvInfo& record : aRecords)
    rows.push_back(
        RecordListRow(record, IsInvPresent(record, aFolderMode, aRecordsFolder), aFormat));
  return rows;
}

// Scans from the end, so the last unread row wins: with rows read, unread, unread, read the answer
// is 2. An out-of-range aSelectedInvInd, -1 included, falls through to row 0.
int32_t FocusedRecordRow(const std::vector<TRecordListRow>& aRows, int32_t aSelectedInvInd) {
  const auto count = static_cast<int32_t>(aRows.size());
  for (int32_t i = count - 1; i >= 0; --i)
    if (!aRows[static_cast<size_t>(i)].Read) return i;
  if (aSelectedInvInd >= 0 && aSelectedInvInd < count) return aSelectedInvInd;
  return count > 0 ? 0 : -1;
}
