/*
 * Writes a record's patient card as a text file, and exports a record to EDF+ together with its
 * card. Each file is written under a temporary name held by a TFileReplacement and gets its final
 * name only through Commit, which runs after the whole write has succeeded. TRecordExport pairs
 * two such replacements: Write fills both, and Commit renames both.
 */
#include "readers/RecordFinisher.h"

#include "container/DaziRecordFile.h"
#include "edf/NV2EcgToEdf.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/FilePaths.h"
#include "platform/Stream.h"
#include "readers/InvInfoReader.h"

namespace {

// A value stays on its line: line breaks inside it become blanks.
std::string OneLine(std::string value) {
  // Only CR and LF are replaced, one blank for each, so "a\r\nb" becomes "a  b"; tabs inside a
  // value are kept.
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  return value;
}

// Writes the patient card's lines into aPath.
void WritePatientInfo(TDaziRecordFile& aFile, const std::string& aPath) {
  const TPatientInfo& patient = aFile.PatientInfo();
  const std::pair<const char*, std::string> lines[] = {
      {"Name", patient.Name()},
      {"Birthdate", FormatDateTime("ddddd", patient.BirthDate())},
      {"Sex", patient.Gender() ? "M" : "F"},
      {"Height", std::to_string(patient.Heigh())},
      {"Weight", std::to_string(patient.Weigh())},
      {"Address", patient.Address()},
      {"Doctor", patient.Doctor()},
      {"MedicalInstitution", patient.Organization()},
      {"Note", patient.Note()},
  };
  // Each line is the name, a tab, the value and CR LF, for example "Height\t175\r\n"; the whole
  // text is converted from UTF-8 to the 8-bit code page in one step.
  std::string text;
  for (const auto& [name, value] : lines)
    text += std::string(name) + "\t" + OneLine(value) + "\r\n";
  const std::string bytes = Utf8ToAnsi(text);
  TFileStream file(aPath, fmCreate);
  file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace

void SavePatientInfoFile(TDaziRecordFile& aFile, const std::string& aFileName) {
  // The card goes to a temporary name first; if WritePatientInfo raises, Commit is never reached
  // and an existing .info file keeps its content.
  TFileReplacement target(ChangeFileExt(aFileName, ".info"));
  WritePatientInfo(aFile, target.TemporaryName());
  target.Commit();
}

TRecordExport::TRecordExport(const std::string& aEdfFileName)
    : fEdf(aEdfFileName), fInfo(ChangeFileExt(aEdfFileName, ".info")) {}

bool TRecordExport::Write(const std::string& aRecordFileName,
                          const TRecordExportProgress& aProgress) {
  auto record = OpenRecordFileForReading(aRecordFileName);
  bool canceled = false;
  // Adapts the EDF exporter's handler to the reader's by dropping the sender and passing stage,
  // percent and cancel. canceled latches, so once any call sets cancel the result stays false even
  // if a later call clears it.
  const TEdfExportProgress progress = [&](TObject*, int32_t stage, bool& cancel, int32_t percent) {
    if (aProgress) aProgress(stage, percent, cancel);
    canceled = canceled || cancel;
  };
  EcgToEdfFile(*record, fEdf.TemporaryName(), 0, progress, record->EcgLength());
  // On cancel the card is not written and Commit is not called, so both temporary files go with
  // this object.
  if (canceled) return false;
  WritePatientInfo(*record, fInfo.TemporaryName());
  return true;
}

void TRecordExport::Commit() {
  // The EDF+ file is renamed before the card; if the card's Commit raises, the EDF+ file already
  // has its final name.
  fEdf.Commit();
  fInfo.Commit();
}

bool ExportRecordFile(const std::string& aRecordFileName, const std::string& aEdfFileName,
                      const TRecordExportProgress& aProgress) {
  TRecordExport files(aEdfFileName);
  // On cancel this returns before Commit, so neither file replaces an earlier one.
  if (!files.Write(aRecordFileName, aProgress)) return false;
  files.Commit();
  return true;
}
