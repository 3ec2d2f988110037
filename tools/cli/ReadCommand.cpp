// read: a whole reading of a recorder's record, as the wizard does it from start to finish.
#include <filesystem>

#include "CliCommand.h"
#include "ReaderSession.h"
#include "app/OutputFolders.h"
#include "app/RecordList.h"
#include "platform/DateTime.h"
#include "platform/FilePaths.h"

namespace {

const TCliOption kDeviceOption{"--device", "N", "device list index (default 0)"};
const TCliOption kRecordOption{"--record", "N",
                               "record index (default: the one the wizard focuses)"};
const TCliOption kOutOption{"--out", "DIR",
                            "output folder instead of 'records' beside the program"};
const TCliOption kEdfOption{"--edf", "", "also export EDF+ and the .info patient card"};
const TCliOption kNoBseOption{"--no-bse", "", "do not keep the .bse record file"};
const TCliOption kReplaceOption{"--replace", "", "replace a record that was read before"};
const TCliOption kHolterModeOption{"--holter-mode", "", "switch a recorder to Holter mode (BLE)"};
const TCliOption kStopRecordingOption{"--stop-recording", "", "stop a running recording (BLE)"};

// The record the wizard's record list focuses.
int32_t FocusedRecord(const TBseComReaderControl& aControl, TSaveFolderMode aMode,
                      const std::string& aRecordsFolder) {
  return FocusedRecordRow(
      RecordListRows(aControl.InvList(), aMode, aRecordsFolder, FormatSettings()),
      aControl.SelectedInvInd());
}

int Run(TCliContext& aContext) {
  const TCliArgs& args = aContext.Args();
  RequireUsbConnection(args);
  const TSaveFolderMode mode = FolderModeOf(args);
  const bool saveEdf = args.Has(kEdfOption.Name);
  const bool saveBse = !args.Has(kNoBseOption.Name);
  const std::string recordsFolder = args.Has(kOutOption.Name)
                                        ? IncludeTrailingPathDelimiter(args.Value(kOutOption.Name))
                                        : RecordsFolder();

  TUsbReaderSession session(aContext);
  TBseComReaderControl& control = session.Control();
  if (control.DeviceCount() == 0) return ReportFailure(1, NoUsbRecorderMessage());
  const int32_t device =
      static_cast<int32_t>(args.Integer(kDeviceOption.Name, 0, control.DeviceCount() - 1, 0));

  bool listed = false;
  bool deviceError = false;
  control.SetOnInvListUpdated([&](TObject*) { listed = true; });
  control.SetOnDeviceError([&](TObject*) { deviceError = true; });
  control.SetSelectedDevice(device);
  if (!control.FileMode()) {
    control.UpdateInvList();
    aContext.MainLoop().RunUntil([&] { return listed || deviceError; }, INT32_MAX);
    aContext.MainLoop().RunUntil([&] { return control.WorkersIdle(); }, INT32_MAX);
    if (!listed) return ReportFailure(1, "Connection error: the recorder did not list its records");
  }
  if (control.InvCount() == 0) return ReportFailure(1, "the device holds no record");

  // By the time a reading starts, the wizard has shown the patient card, which fixes the short
  // date format that the file name uses.
  UseFileNameDateFormat();
  const int32_t record =
      args.Has(kRecordOption.Name)
          ? static_cast<int32_t>(args.Integer(kRecordOption.Name, 0, control.InvCount() - 1, 0))
          : FocusedRecord(control, mode, recordsFolder);
  control.SetSelectedInvInd(record);
  if (control.SelectedInv().HasError)
    aContext.Log("reader: the record's header is damaged; reading it all the same");

  const std::string fileName = GetInvFileName(control.SelectedInv(), mode, recordsFolder);
  switch (CheckBeforeReading(fileName, saveEdf)) {
    case rcExisting:
      if (!args.Has(kReplaceOption.Name))
        return ReportFailure(1, "The record is already in the archive: " + fileName +
                                    " (use --replace to replace it)");
      DeleteReplacedFiles(fileName);
      if (FreeSpaceFor(fileName) < cMinFreeSpace)
        return ReportFailure(1, "There is not enough free space on the disc");
      break;
    case rcLowSpace:
      return ReportFailure(1, "There is not enough free space on the disc");
    case rcReady:
      break;
  }

  TCliProgress progress("reading", aContext.Quiet());
  const TOnProgress showProgress = progress.Handler(TCliContext::Interrupted());
  bool ended = false;
  control.SetOnProgress(
      [&](TObject* sender, TProgressEventMode aMode, int32_t value, bool& cancel) {
        if (aMode == pmConvert) progress.Start("exporting EDF+");
        showProgress(sender, aMode, value, cancel);
        if (aMode == pmEnd) ended = true;
      });
  control.SetFilter50Enable(false);
  control.SetFilter75Enable(false);
  control.SetFilterAdsEnable(false);
  control.SetSaveOriginalInvFile(saveBse);
  control.SetSaveEdf(saveEdf);
  control.SetOriginalFilePath(ExtractFilePath(fileName));
  aContext.Log("master: start file processing");
  const std::string written = control.ProcessFile(fileName, false);
  aContext.MainLoop().RunUntil([&] { return ended && control.WorkersIdle(); }, INT32_MAX);
  progress.Finish();

  std::error_code error;
  bool wroteFiles = false;
  for (const std::string& name :
       {written, ChangeFileExt(written, ".edf"), ChangeFileExt(written, ".info")}) {
    if (name.empty() || !std::filesystem::exists(name, error)) continue;
    aContext.WriteLine(name);
    wroteFiles = true;
  }
  aContext.WriteLine("errors: " + std::to_string(control.ErrorCount()));
  if (control.ErrorCount() != 0) {
    // Files are only ever written complete; errors the reading recovered from still count.
    const std::string reason = control.ErrorMessage();
    return ReportFailure(
        1, std::string(wroteFiles ? "the reading reported errors" : "the reading failed") +
               (reason.empty() ? "" : ": " + reason));
  }
  return 0;
}

}  // namespace

const TCliCommand& ReadCommand() {
  static const TCliCommand command{
      .Name = "read",
      .Summary = "read a record from a recorder, as the wizard does",
      .Synopsis =
          "--usb|--ble [--device N] [--record N] [--out DIR] [--edf] [--no-bse]\n"
          "       [--folder-mode root|name|date] [--replace] [--holter-mode] [--stop-recording]",
      .Description =
          "Selects a device, lists its records, selects a record, names the output file as\n"
          "the wizard does, checks existing files and free space, downloads the record with\n"
          "a progress bar, then exports EDF+ and the .info patient card with --edf and deletes\n"
          "the .bse file with --no-bse. Prints the files written, one a line, and the error\n"
          "count; exits with status 1 when the error count is not 0 or the download did not\n"
          "complete (an incomplete download leaves no record file).",
      .Options = {kUsbOption, kBleOption, kDeviceOption, kRecordOption, kOutOption, kEdfOption,
                  kNoBseOption, kFolderModeOption, kReplaceOption, kHolterModeOption,
                  kStopRecordingOption, kQuietOption},
      .Run = Run,
  };
  return command;
}
