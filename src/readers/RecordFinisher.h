#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/FilePaths.h"

class TDaziRecordFile;

// Export progress as the reader controls take it: kind 0 start, 1 percent (aValue), 2 done;
// setting aCancel stops the export.
using TRecordExportProgress = std::function<void(int32_t aKind, int32_t aValue, bool& aCancel)>;

// Writes the patient card of a record as ChangeFileExt(aFileName, ".info"): lines of a name, a
// tab and a value, in the system's 8-bit code page, CR LF line ends, replacing an existing file.
void SavePatientInfoFile(TDaziRecordFile& aFile, const std::string& aFileName);

// The EDF+ file of a record and its patient card (".info" beside it), written under temporary
// names and given their final names together by Commit, so that neither appears incomplete and an
// earlier pair is replaced only by a complete one. Dropped without Commit, both are removed.
class TRecordExport {
 public:
  explicit TRecordExport(const std::string& aEdfFileName);

  // Exports the record file; returns false when the progress handler cancelled the export.
  // Raises on failure.
  bool Write(const std::string& aRecordFileName, const TRecordExportProgress& aProgress);
  // Raises EWriteError when a file cannot be given its final name.
  void Commit();

 private:
  TFileReplacement fEdf;
  TFileReplacement fInfo;
};

// Exports a record file as EDF+ into aEdfFileName and writes its patient card beside it. Each
// file appears under its final name only when complete. Returns false when the export was
// cancelled (then neither file is written); raises on failure.
bool ExportRecordFile(const std::string& aRecordFileName, const std::string& aEdfFileName,
                      const TRecordExportProgress& aProgress);
