// read: a whole reading of a recorder's record, as the wizard does it from start to finish.
#include <filesystem>
#include <iterator>

#include "CliCommand.h"
#include "ReaderSession.h"
#include "app/OutputFolders.h"
#include "app/RecordList.h"
#include "localization/yConsts.h"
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

const TCliOption kWaitOption{"--wait", "S",
                             "Bluetooth LE: wait at most S seconds for the recorder (default 10)"};

// The wizard's questions before a reading over Bluetooth LE (texts of the language tables).
constexpr int cRsNotInHolterMode = 2170;
constexpr int cRsInRecording = 2171;

// What the reading writes, and where.
struct TReadingSetup {
  TSaveFolderMode Mode = fmRoot;
  bool SaveEdf = false;
  bool SaveBse = true;
  std::string RecordsFolder;
};

// The record the wizard's record list focuses.
int32_t FocusedRecord(const TBaseReaderControl& aControl, const TReadingSetup& aSetup) {
  return FocusedRecordRow(
      RecordListRows(aControl.InvList(), aSetup.Mode, aSetup.RecordsFolder, FormatSettings()),
      aControl.SelectedInvInd());
}

// Selects the USB device and the record to read, as the wizard does; a failure's exit status, or
// 0 to read.
int SelectUsbRecord(TCliContext& aContext, TBseComReaderControl& aControl,
                    const TReadingSetup& aSetup) {
  const TCliArgs& args = aContext.Args();
  if (aControl.DeviceCount() == 0) return ReportFailure(1, NoUsbRecorderMessage());
  const int32_t device =
      static_cast<int32_t>(args.Integer(kDeviceOption.Name, 0, aControl.DeviceCount() - 1, 0));
  bool listed = false;
  bool deviceError = false;
  aControl.SetOnInvListUpdated([&](TObject*) { listed = true; });
  aControl.SetOnDeviceError([&](TObject*) { deviceError = true; });
  // The handlers point into this function: the reading that follows must not reach them.
  struct TDetach {
    TBseComReaderControl& fControl;
    ~TDetach() {
      fControl.SetOnInvListUpdated(nullptr);
      fControl.SetOnDeviceError(nullptr);
    }
  } detach{aControl};
  aControl.SetSelectedDevice(device);
  if (!aControl.FileMode()) {
    aControl.UpdateInvList();
    aContext.MainLoop().RunUntil([&] { return listed || deviceError; }, INT32_MAX);
    aContext.MainLoop().RunUntil([&] { return aControl.WorkersIdle(); }, INT32_MAX);
    if (!listed) return ReportFailure(1, "Connection error: the recorder did not list its records");
  }
  if (aControl.InvCount() == 0) return ReportFailure(1, "the device holds no record");
  aControl.SetSelectedInvInd(
      args.Has(kRecordOption.Name)
          ? static_cast<int32_t>(args.Integer(kRecordOption.Name, 0, aControl.InvCount() - 1, 0))
          : FocusedRecord(aControl, aSetup));
  return 0;
}

// Selects the Bluetooth LE recorder, answers the wizard's questions about its operation mode and
// recording as the options say, and selects the record to read (the first, as the wizard reads);
// a failure's exit status, or 0 to read.
int SelectBleRecord(TCliContext& aContext, TBleReaderSession& aSession) {
  const TCliArgs& args = aContext.Args();
  TBleComReaderControl& control = aSession.Control();
  const int32_t device = static_cast<int32_t>(args.Integer(kDeviceOption.Name, 0, 1000, 0));
  aSession.Discover(args.Integer(kWaitOption.Name, 0, 3600, 10), device + 1);
  if (control.DeviceCount() == 0) return ReportFailure(1, NoBleRecorderMessage());
  if (device >= control.DeviceCount())
    return ReportFailure(
        1, "only " + std::to_string(control.DeviceCount()) + " recorder(s) found on Bluetooth LE");
  aSession.SelectAndList(device);
  if (!control.IsHolterOperationMode()) {
    if (!args.Has(kHolterModeOption.Name))
      return ReportFailure(1, ResStr(cRsNotInHolterMode) + " (--holter-mode answers yes)");
    aContext.Log("master/task: change mode to Holter");
    aSession.ListAfter([&] { control.SetHolterOperationMode(false); });
    if (!control.IsHolterOperationMode())
      return ReportFailure(1, "the recorder did not switch to Holter mode");
  }
  if (control.InRecording()) {
    if (!args.Has(kStopRecordingOption.Name))
      return ReportFailure(1, ResStr(cRsInRecording) + " (--stop-recording answers yes)");
    aContext.Log("master/task: stop recording");
    aSession.ListAfter([&] { control.StopRecording(); });
    if (control.InRecording()) return ReportFailure(1, "the recorder did not stop recording");
  }
  control.SetSelectedInvInd(static_cast<int32_t>(
      args.Integer(kRecordOption.Name, 0, std::max(control.InvCount() - 1, 0), 0)));
  if (!control.hasRecord(control.SelectedInvInd()))
    return ReportFailure(1, "The recorder's memory does not contain a record");
  return 0;
}

// Reads the selected record: names the output file, checks existing files and free space,
// downloads with progress, exports when asked, and prints the files written and the error count.
int ReadSelectedRecord(TCliContext& aContext, TBaseReaderControl& aControl,
                       const TReadingSetup& aSetup) {
  const TCliArgs& args = aContext.Args();
  if (aControl.SelectedInv().HasError)
    aContext.Log("reader: the record's header is damaged; reading it all the same");

  const std::string fileName =
      GetInvFileName(aControl.SelectedInv(), aSetup.Mode, aSetup.RecordsFolder);
  const TReadingCheck check = CheckBeforeReading(fileName, aSetup.SaveEdf);
  switch (check) {
    case rcExisting:
      if (!args.Has(kReplaceOption.Name))
        return ReportFailure(1, "The record is already in the archive: " + fileName +
                                    " (use --replace to replace it)");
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
  aControl.SetOnProgress(
      [&](TObject* sender, TProgressEventMode aMode, int32_t value, bool& cancel) {
        if (aMode == pmConvert) progress.Start("exporting EDF+");
        showProgress(sender, aMode, value, cancel);
        if (aMode == pmEnd) ended = true;
      });
  aControl.SetFilter50Enable(false);
  aControl.SetFilter75Enable(false);
  aControl.SetFilterAdsEnable(false);
  aControl.SetSaveOriginalInvFile(aSetup.SaveBse);
  aControl.SetSaveEdf(aSetup.SaveEdf);
  aControl.SetOriginalFilePath(ExtractFilePath(fileName));
  // The files of the reading, with the time each had before it: a file of an earlier reading
  // that this one did not replace is not reported as written.
  const std::string outputs[] = {fileName, ChangeFileExt(fileName, ".edf"),
                                 ChangeFileExt(fileName, ".info")};
  std::filesystem::file_time_type before[std::size(outputs)];
  std::error_code error;
  for (size_t i = 0; i < std::size(outputs); ++i)
    before[i] = std::filesystem::last_write_time(outputs[i], error);
  aContext.Log("master: start file processing");
  aControl.ProcessFile(fileName, false);
  aContext.MainLoop().RunUntil([&] { return ended && aControl.WorkersIdle(); }, INT32_MAX);
  progress.Finish();

  bool wroteFiles = false;
  for (size_t i = 0; i < std::size(outputs); ++i) {
    const auto time = std::filesystem::last_write_time(outputs[i], error);
    if (error || time == before[i]) continue;
    aContext.WriteLine(outputs[i]);
    wroteFiles = true;
  }
  aContext.WriteLine("errors: " + std::to_string(aControl.ErrorCount()));
  // The earlier reading's files were replaced only if this one completed.
  if (check == rcExisting && aControl.ErrorCount() == 0) DeleteReplacedFiles(fileName);
  if (aControl.ErrorCount() != 0) {
    // Files are only ever written complete; errors the reading recovered from still count.
    const std::string reason = aControl.ErrorMessage();
    return ReportFailure(
        1, std::string(wroteFiles ? "the reading reported errors" : "the reading failed") +
               (reason.empty() ? "" : ": " + reason));
  }
  return 0;
}

int Run(TCliContext& aContext) {
  const TCliArgs& args = aContext.Args();
  const TConnection connection = ConnectionOf(args);
  TReadingSetup setup;
  setup.Mode = FolderModeOf(args);
  setup.SaveEdf = args.Has(kEdfOption.Name);
  setup.SaveBse = !args.Has(kNoBseOption.Name);
  setup.RecordsFolder = args.Has(kOutOption.Name)
                            ? IncludeTrailingPathDelimiter(args.Value(kOutOption.Name))
                            : RecordsFolder();
  // By the time a reading starts, the wizard has shown the patient card, which fixes the short
  // date format that file names use (and so which records count as read before).
  UseFileNameDateFormat();
  if (connection == TConnection::Usb) {
    TUsbReaderSession session(aContext);
    if (const int status = SelectUsbRecord(aContext, session.Control(), setup)) return status;
    return ReadSelectedRecord(aContext, session.Control(), setup);
  }
  TBleReaderSession session(aContext);
  if (const int status = SelectBleRecord(aContext, session)) return status;
  return ReadSelectedRecord(aContext, session.Control(), setup);
}

}  // namespace

const TCliCommand& ReadCommand() {
  static const TCliCommand command{
      .Name = "read",
      .Summary = "read a record from a recorder, as the wizard does",
      .Synopsis =
          "--usb|--ble [--device N] [--record N] [--out DIR] [--edf] [--no-bse]\n"
          "       [--folder-mode root|name|date] [--replace] [--holter-mode] [--stop-recording]\n"
          "       [--wait S]",
      .Description =
          "Selects a device, lists its records, selects a record, names the output file as\n"
          "the wizard does, checks existing files and free space, downloads the record with\n"
          "a progress bar, then exports EDF+ and the .info patient card with --edf and deletes\n"
          "the .bse file with --no-bse. Prints the files written, one a line, and the error\n"
          "count; exits with status 1 when the error count is not 0 or the download did not\n"
          "complete (an incomplete download leaves no record file; a failed or cancelled export\n"
          "counts as an error). With --replace, the earlier files give way only when the new\n"
          "ones are complete. Over Bluetooth LE the recorder is looked for for at most --wait\n"
          "seconds, and a recorder that is not in Holter mode or is still recording stops the\n"
          "reading with the wizard's question, unless --holter-mode or --stop-recording answers\n"
          "it with yes.",
      .Options = {kUsbOption, kBleOption, kDeviceOption, kRecordOption, kOutOption, kEdfOption,
                  kNoBseOption, kFolderModeOption, kReplaceOption, kHolterModeOption,
                  kStopRecordingOption, kWaitOption, kQuietOption},
      .Run = Run,
  };
  return command;
}
