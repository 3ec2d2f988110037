// list: the record list of an archive folder, as the USB reader control builds it.
#include <filesystem>

#include "CliCommand.h"
#include "InvInfoJson.h"
#include "platform/FilePaths.h"
#include "readers/BseComReaderControl.h"

namespace {

int Run(TCliContext& aContext) {
  const std::string folder = IncludeTrailingPathDelimiter(aContext.Args().Operands()[0]);
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    return ReportFailure(1, folder + ": not a folder");

  TBseComReaderControl control;
  control.SetOnLogEvent(aContext.LogHandler());
  control.FileListByPath(folder);

  TJsonValue list = TJsonValue::Array();
  for (const TInvInfo& info : control.InvList()) list.Push(InvInfoToJson(info));
  if (aContext.Json()) {
    aContext.Write(list.Dump() + "\n");
    return 0;
  }
  for (const TJsonValue& info : list.Elements()) aContext.Write(JsonToText(info) + "\n");
  return 0;
}

}  // namespace

const TCliCommand& ListCommand() {
  static const TCliCommand command{
      .Name = "list",
      .Summary = "list the records of an archive folder",
      .Synopsis = "DIR [--json]",
      .Description =
          "Prints the record list of an archive folder as the USB reader control builds it:\n"
          "numeric names in number order, then the others by name; a file that cannot be\n"
          "read is listed with HasError set.",
      .Options = {kJsonOption},
      .OperandName = "DIR",
      .MinOperands = 1,
      .MaxOperands = 1,
      .Run = Run,
  };
  return command;
}
