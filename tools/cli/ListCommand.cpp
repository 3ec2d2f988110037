// list: the record list of an archive folder, as the USB reader control builds it.
#include <filesystem>

#include "CliCommand.h"
#include "InvInfoJson.h"
#include "ReaderSession.h"
#include "TerminalText.h"
#include "app/RecordList.h"
#include "platform/FilePaths.h"
#include "readers/BseComReaderControl.h"

namespace {

// With --all each record prints as its full field list instead of the table; this is checked only
// after --json and after the empty-folder note.
const TCliOption kAllOption{"--all", "", "print every field of every record"};
// The DIR given here gets a trailing path delimiter; without the option the folder is
// RecordsFolder(), the one 'read' writes into by default.
const TCliOption kRecordsOption{
    "--records", "DIR",
    "where earlier readings are, as given to 'read --out' (default: as 'read' puts them)"};

// The wizard's record list as a table; a record that cannot be read says so in place of its
// recording and status.
std::string RecordTable(const std::vector<TInvInfo>& aRecords,
                        const std::vector<TRecordListRow>& aRows, bool aColours) {
  TTextTable table(
      {{"Patient", true}, {"Date"}, {"Duration", false, true}, {"Status"}, {"File", true}});
  // aRows is indexed alongside aRecords, so it must hold a row for each record in the same order,
  // as RecordListRows builds it from the same list.
  for (size_t i = 0; i < aRecords.size(); ++i) {
    const TRecordListRow& row = aRows[i];
    const std::string file = ExtractFileName(aRecords[i].FileName);
    // A damaged record keeps only its patient and file name: date and duration stay empty and the
    // status is a red Damaged. Otherwise the status is green when the record was read and yellow
    // when it was not.
    if (aRecords[i].HasError)
      table.AddRow({{row.Patient}, {}, {}, {"Damaged", TTextColour::Red}, {file}});
    else
      table.AddRow({{row.Patient},
                    {row.Date},
                    {row.Duration},
                    {row.Status, row.Read ? TTextColour::Green : TTextColour::Yellow},
                    {file}});
  }
  return table.Render(cTableWidth, aColours);
}

int Run(TCliContext& aContext) {
  const TCliArgs& args = aContext.Args();
  // MinOperands and MaxOperands are both 1, so the single operand is DIR.
  const std::string folder = IncludeTrailingPathDelimiter(args.Operands()[0]);
  const TSaveFolderMode mode = FolderModeOf(args);
  const std::string recordsFolder =
      args.Has(kRecordsOption.Name) ? IncludeTrailingPathDelimiter(args.Value(kRecordsOption.Name))
                                    : RecordsFolder();
  std::error_code error;
  // The error_code overload does not throw: a missing path or an access error gives false and is
  // reported as not a folder, with exit status 1.
  if (!std::filesystem::is_directory(folder, error))
    return ReportFailure(1, folder + ": not a folder");

  TBseComReaderControl control;
  control.SetOnLogEvent(aContext.LogHandler());
  control.FileListByPath(folder);
  const std::vector<TInvInfo> records = control.InvList();

  // JSON output is chosen before the empty check, so an empty folder prints an empty array and
  // exits 0 rather than printing the note.
  if (aContext.Json()) {
    TJsonValue list = TJsonValue::Array();
    for (const TInvInfo& info : records) list.Push(InvInfoToJson(info));
    aContext.Write(list.Dump() + "\n");
    return 0;
  }
  if (records.empty()) {
    ReportNote(folder + ": no record files (.bse) in this folder");
    return 0;
  }
  if (args.Has(kAllOption.Name)) {
    for (const TInvInfo& info : records) aContext.Write(JsonToText(InvInfoToJson(info)) + "\n");
    return 0;
  }
  // A record counts as read when a reading named it as 'read' does; the dates show as the locale
  // writes them.
  UseFileNameDateFormat();
  // The folder mode and records folder decide where an earlier reading of each record is looked
  // for.
  const auto rows = RecordListRows(records, mode, recordsFolder, LocaleFormatSettings());
  aContext.Write(RecordTable(records, rows, ColoursWanted(stdout)));
  return 0;
}

}  // namespace

// The command is built once, as a function-local static, and the same object is returned on each
// call.
const TCliCommand& ListCommand() {
  static const TCliCommand command{
      .Name = "list",
      .Summary = "list the records of an archive folder",
      .Synopsis = "DIR [--json] [--all] [--records DIR] [--folder-mode root|name|date]",
      .Description =
          "Prints the record list of an archive folder as the USB reader control builds it:\n"
          "numeric names in number order, then the others by name. One row per record as the\n"
          "wizard shows it: patient, start of the recording, duration (hours:minutes), status\n"
          "(Read when a reading of it is in the records folder, else Not Read), then the file.\n"
          "A file that cannot be read shows as Damaged (with --json: HasError set).",
      .Options = {kJsonOption, kAllOption, kRecordsOption, kFolderModeOption},
      .OperandName = "DIR",
      .MinOperands = 1,
      .MaxOperands = 1,
      .Run = Run,
  };
  return command;
}
