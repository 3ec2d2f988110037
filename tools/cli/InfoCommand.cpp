// info: a summary of a record file for people, or its descriptor and header.
#include <cstdio>
#include <filesystem>

#include "CliCommand.h"
#include "InvInfoJson.h"
#include "app/RecordList.h"
#include "container/DaziRecordFile.h"
#include "platform/Exceptions.h"
#include "readers/InvInfoReader.h"

namespace {

const TCliOption kAllOption{"--all", "", "print every field as name: value lines"};

// EvalEcgLength is given the file's size in bytes, taken by the caller from the filesystem.
TJsonValue RecordJson(TDaziRecordFile& aRecord, int64_t aFileSize) {
  TJsonValue json = TJsonValue::Object();
  json.Add("EcgChannelCount", aRecord.EcgChannelCount())
      .Add("EcgMeasFreq", aRecord.EcgMeasFreq())
      .Add("OneMillivoltValue", aRecord.OneMillivoltValue())
      .Add("EcgLeadSystem", LeadSystemName(aRecord.EcgLeadSystem()))
      .Add("ReconstructionMethod", aRecord.ReconstructionMethod())
      .Add("EcgStartTime", aRecord.EcgStartTime())
      .Add("EcgLength", aRecord.EcgLength())
      .Add("RespEnable", aRecord.RespEnable())
      .Add("Flip", aRecord.Flip())
      .Add("CableCode", aRecord.CableCode())
      .Add("Comment", aRecord.Comment())
      .Add("Conclusion", aRecord.Conclusion())
      .Add("HeaderIsLoad", aRecord.HeaderIsLoad())
      .Add("EvalEcgLength", aRecord.EvalEcgLength(aFileSize));
  return json;
}

std::string DateText(const char* aFormat, TDateTime aValue, const TFormatSettings& aSettings) {
  // A zero date-time reads as "unknown" instead of a formatted zero date.
  return aValue == 0 ? "unknown" : FormatDateTime(aFormat, aValue, aSettings);
}

std::string DurationText(int32_t aSeconds) {
  char text[32];
  // Seconds are dropped: 5430 gives 5430 / 3600 = 1 hour and 1830 / 60 = 30 minutes, "1 h 30 min".
  std::snprintf(text, sizeof text, "%d h %02d min", aSeconds / 3600, aSeconds % 3600 / 60);
  return text;
}

// What a technician looks for first, aligned.
std::string Summary(const TInvInfo& D, const std::string& aError) {
  const TFormatSettings locale = LocaleFormatSettings();
  std::string recorder = D.RecorderModel.empty() ? "unknown" : D.RecorderModel;
  if (!D.RecorderSerialNo.empty()) recorder += ", serial " + D.RecorderSerialNo;
  TJsonValue lines = TJsonValue::Object();
  lines.Add("File", D.FileName)
      .Add("Patient", PatientCaption(D))
      .Add("Birth date", DateText("ddddd", D.PatientBirthDate, locale))
      .Add("Recorder", recorder)
      .Add("Start", DateText("ddddd tt", D.StartRecordTime, locale))
      .Add("Duration", DurationText(D.EcgLength))
      .Add("Channels", D.EcgChannelCount)
      .Add("Rate", std::to_string(D.EcgMeasFreq) + " Hz")
      .Add("Lead system", LeadSystemName(D.EcgLeadSystem));
  if (D.HasError) lines.Add("Error", aError);
  return JsonToText(lines);
}

int Run(TCliContext& aContext) {
  const std::string& fileName = aContext.Args().Operands()[0];
  std::error_code ignored;
  // On failure absolute() yields an empty path and the name is shown as given.
  const std::filesystem::path fullName = std::filesystem::absolute(fileName, ignored);

  TInvInfo info;
  info.FileName = fullName.empty() ? fileName : fullName.string();
  std::string error;
  TJsonValue record = nullptr;
  // Any exception (opening, reading the descriptor, the file size or the header) sets HasError and
  // keeps its message; record then stays null unless RecordJson already finished.
  try {
    auto file = OpenRecordFileForReading(fileName);
    ReadInvInfo(*file, info, &error);
    record = RecordJson(*file, static_cast<int64_t>(std::filesystem::file_size(fileName)));
  } catch (const std::exception& e) {
    info.HasError = true;
    error = e.what();
  }
  // A file that could not be opened as a record at all (missing, unreadable, a wrong signature)
  // has nothing to show a person beyond the error line.
  const bool opened = record.Kind() != TJsonValue::TKind::Null;

  // With --json the document is printed even for a file that could not be opened; --all alone
  // prints it only when the file opened.
  if (aContext.Json() || aContext.Args().Has(kAllOption.Name)) {
    TJsonValue document = TJsonValue::Object();
    document.Add("descriptor", InvInfoToJson(info))
        .Add("error", info.HasError ? TJsonValue(error) : TJsonValue(nullptr))
        .Add("record", std::move(record));
    if (aContext.Json())
      aContext.Write(document.Dump() + "\n");
    else if (opened)
      aContext.Write(JsonToText(document));
  } else if (opened) {
    aContext.Write(Summary(info, error));
  }
  // The exit status follows HasError alone, so a damaged but readable record prints its output and
  // still exits with 1.
  if (info.HasError) return ReportFailure(1, fileName + ": " + error);
  return 0;
}

}  // namespace

const TCliCommand& InfoCommand() {
  static const TCliCommand command{
      .Name = "info",
      .Summary = "print a summary of a record file (or its descriptor and header)",
      .Synopsis = "FILE.bse [--json] [--all]",
      .Description =
          "Prints a summary of the record: patient, recorder, start, duration, channels,\n"
          "sampling rate, lead system, and the error when the record is damaged. With --all or\n"
          "--json: the record descriptor as the USB reader control fills it for a file in an\n"
          "archive folder (\"descriptor\"), the error text (\"error\", null when none) and the\n"
          "record file's own properties (\"record\", null when the file could not be opened).\n"
          "A file that cannot be opened at all gives only the error line. Exits with status 1\n"
          "when the descriptor has HasError set.",
      .Options = {kJsonOption, kAllOption},
      .OperandName = "FILE.bse",
      .MinOperands = 1,
      .MaxOperands = 1,
      .Run = Run,
  };
  return command;
}
