#include "ReaderSession.h"

#include <algorithm>
#include <cstdlib>

#include "platform/DateTime.h"
#include "protocol/RcxCom.h"
#include "transport/libusb.h"

const TCliOption kUsbOption{"--usb", "", "recorders on USB (and the archive folders)"};
const TCliOption kBleOption{"--ble", "", "recorders on Bluetooth LE"};
const TCliOption kFolderModeOption{"--folder-mode", "MODE", "root, name or date (default root)"};

TSaveFolderMode FolderModeOf(const TCliArgs& aArgs) {
  const std::string mode = aArgs.Choice(kFolderModeOption.Name, {"root", "name", "date"}, "root");
  return mode == "name" ? fmName : mode == "date" ? fmDate : fmRoot;
}

void UseFileNameDateFormat() {
  SetShortDateFormat("dd/mm/yyyy");
  SetDateSeparator('.');
}

std::string NoUsbRecorderMessage() {
  if (libusb::Load())
    return "no recorder found on USB; connect the recorder to the USB computer port and check "
           "its cable";
  // A library without the 0.1 interface: the message names the file and what it lacks.
  const std::string error = libusb::LoadError();
  if (!error.empty()) return error;
  return "cannot load the USB library " + libusb::LibraryFileName() + " (" +
         libusb::UnavailableReason() +
         "); install the package libusb-0.1-4 or name the library in NVREADER_LIBUSB";
}

void RequireUsbConnection(const TCliArgs& aArgs) {
  const bool usb = aArgs.Has(kUsbOption.Name);
  const bool ble = aArgs.Has(kBleOption.Name);
  if (usb == ble) throw ECliUsageError("choose one of --usb and --ble");
  if (ble) throw Exception("Bluetooth LE recorders cannot be read by this build");
}

TUsbReaderSession::TUsbReaderSession(TCliContext& aContext) {
  fControl.SetOnLogEvent(aContext.LogHandler());
  fControl.RecCom().SetLogLevel(aContext.LogLevel());
  // Tests of a recorder that stops answering shorten the reply timeout.
  if (const char* timeout = std::getenv("NVREADER_TEST_REPLY_TIMEOUT_MS"))
    fControl.RecCom().SetCommandTimeOut(std::max(1, std::atoi(timeout)));
  fControl.UpdateDeviceList();
}
