#include "ReaderSession.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/RcxCom.h"

const TCliOption kUsbOption{"--usb", "", "recorders on USB (and the archive folders)"};
const TCliOption kBleOption{"--ble", "", "recorders on Bluetooth LE"};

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
