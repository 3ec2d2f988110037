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
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  return value;
}

}  // namespace

void SavePatientInfoFile(TDaziRecordFile& aFile, const std::string& aFileName) {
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
  std::string text;
  for (const auto& [name, value] : lines)
    text += std::string(name) + "\t" + OneLine(value) + "\r\n";
  const std::string bytes = Utf8ToAnsi(text);

  TFileReplacement target(ChangeFileExt(aFileName, ".info"));
  {
    TFileStream file(target.TemporaryName(), fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  target.Commit();
}

bool ExportRecordFile(const std::string& aRecordFileName, const std::string& aEdfFileName,
                      const TRecordExportProgress& aProgress) {
  auto record = OpenRecordFileForReading(aRecordFileName);
  bool canceled = false;
  const TEdfExportProgress progress = [&](TObject*, int32_t stage, bool& cancel, int32_t percent) {
    if (aProgress) aProgress(stage, percent, cancel);
    canceled = canceled || cancel;
  };
  TFileReplacement edf(aEdfFileName);
  EcgToEdfFile(*record, edf.TemporaryName(), 0, progress, record->EcgLength());
  if (canceled) return false;
  edf.Commit();
  SavePatientInfoFile(*record, aEdfFileName);
  return true;
}
