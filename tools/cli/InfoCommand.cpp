// info: the record descriptor and the header of a record file.
#include <filesystem>

#include "CliCommand.h"
#include "InvInfoJson.h"
#include "container/DaziRecordFile.h"
#include "readers/InvInfoReader.h"

namespace {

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

int Run(TCliContext& aContext) {
  const std::string& fileName = aContext.Args().Operands()[0];
  std::error_code ignored;
  const std::filesystem::path fullName = std::filesystem::absolute(fileName, ignored);

  TInvInfo info;
  info.FileName = fullName.empty() ? fileName : fullName.string();
  std::string error;
  TJsonValue record = nullptr;
  try {
    auto file = OpenRecordFileForReading(fileName);
    ReadInvInfo(*file, info, &error);
    record = RecordJson(*file, static_cast<int64_t>(std::filesystem::file_size(fileName)));
  } catch (const std::exception& e) {
    info.HasError = true;
    error = e.what();
  }

  TJsonValue document = TJsonValue::Object();
  document.Add("descriptor", InvInfoToJson(info))
      .Add("error", info.HasError ? TJsonValue(error) : TJsonValue(nullptr))
      .Add("record", std::move(record));
  aContext.Write(aContext.Json() ? document.Dump() + "\n" : JsonToText(document));
  if (info.HasError) return ReportFailure(1, fileName + ": " + error);
  return 0;
}

}  // namespace

const TCliCommand& InfoCommand() {
  static const TCliCommand command{
      .Name = "info",
      .Summary = "print the record descriptor and the header of a record file",
      .Synopsis = "FILE.bse [--json]",
      .Description =
          "Prints the record descriptor as the USB reader control fills it for a file in an\n"
          "archive folder (\"descriptor\"), the error text (\"error\", null when none) and the\n"
          "record file's own properties (\"record\", null when the file could not be opened).\n"
          "Exits with status 1 when the descriptor has HasError set.",
      .Options = {kJsonOption},
      .OperandName = "FILE.bse",
      .MinOperands = 1,
      .MaxOperands = 1,
      .Run = Run,
  };
  return command;
}
