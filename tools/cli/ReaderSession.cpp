#include "ReaderSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/BluetoothLE.h"
#include "platform/DateTime.h"
#include "protocol/RcxCom.h"
#include "transport/BlueToothLEPortDiscovery.h"
#include "transport/libusb.h"

namespace {

// How long a chosen recorder may take to connect and list its records, its 5-second wait before
// connecting included.
constexpr int cListTimeoutMs = 60000;

// A number from the environment, set by tests only.
bool TestSetting(const char* aName, int& aValue) {
  const char* text = std::getenv(aName);
  if (text == nullptr) return false;
  aValue = std::max(0, std::atoi(text));
  return true;
}

}  // namespace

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

TConnection ConnectionOf(const TCliArgs& aArgs) {
  const bool usb = aArgs.Has(kUsbOption.Name);
  if (usb == aArgs.Has(kBleOption.Name)) throw ECliUsageError("choose one of --usb and --ble");
  return usb ? TConnection::Usb : TConnection::Ble;
}

std::string NoBleRecorderMessage() {
  return "no recorder found on Bluetooth LE; switch the recorder on and bring it near the "
         "computer";
}

TUsbReaderSession::TUsbReaderSession(TCliContext& aContext) {
  fControl.SetOnLogEvent(aContext.LogHandler());
  fControl.RecCom().SetLogLevel(aContext.LogLevel());
  // Tests of a recorder that stops answering shorten the reply timeout.
  int timeout;
  if (TestSetting("NVREADER_TEST_REPLY_TIMEOUT_MS", timeout))
    fControl.RecCom().SetCommandTimeOut(std::max(1, timeout));
  fControl.UpdateDeviceList();
}

TBleReaderSession::TBleReaderSession(TCliContext& aContext) : fContext(aContext) {
  std::string reason;
  if (!BleAvailable(&reason)) throw Exception("Bluetooth LE is not available: " + reason);
  // Tests connect without the product's wait.
  int delay;
  if (TestSetting("NVREADER_TEST_BLE_OPEN_DELAY_MS", delay))
    TBtLePort::SetOpeningDelay(std::chrono::milliseconds(delay));
  fControl.SetOnLogEvent(aContext.LogHandler());
  fControl.SetOnInvListUpdated([this](TObject*) { ++fListed; });
  fControl.SetOnDeviceError([this](TObject*) { fDeviceError = true; });
  fControl.UpdateDeviceList();
}

void TBleReaderSession::Discover(int64_t aSeconds, int32_t aCount) {
  fContext.MainLoop().RunUntil(
      [&] {
        const std::vector<TDeviceInfo> devices = fControl.DeviceList();
        return static_cast<int32_t>(devices.size()) >= aCount &&
               std::none_of(devices.begin(), devices.end(),
                            [](const TDeviceInfo& d) { return d.name.empty(); });
      },
      static_cast<int>(aSeconds * 1000));
}

void TBleReaderSession::SelectAndList(int32_t aIndex) {
  const int listed = fListed;
  fControl.SetSelectedDevice(aIndex);
  // The recorder is asked nothing before the main loop runs again, so these hold from the first
  // request on.
  const auto processor = fControl.RegCom();
  processor->SetLogLevel(fContext.LogLevel());
  int timeout;
  if (TestSetting("NVREADER_TEST_REPLY_TIMEOUT_MS", timeout))
    processor->RecCom().SetCommandTimeOut(std::max(1, timeout));
  fControl.UpdateInvList();
  WaitForList(listed);
}

void TBleReaderSession::ListAfter(const std::function<void()>& aStep) {
  const int listed = fListed;
  std::string failure;
  std::atomic<bool> failed{false};
  std::thread task([&] {
    try {
      aStep();
      fControl.UpdateInvList();
    } catch (const std::exception& e) {
      failure = e.what();
      failed = true;
    }
  });
  // The task's requests go out through the main thread, which runs its loop meanwhile.
  fContext.MainLoop().RunUntil([&] { return fListed > listed || fDeviceError || failed; },
                               cListTimeoutMs);
  task.join();
  if (failed) throw Exception(failure);
  WaitForList(listed);
}

void TBleReaderSession::WaitForList(int aListed) {
  fContext.MainLoop().RunUntil([&] { return fListed > aListed || fDeviceError; }, cListTimeoutMs);
  // The wizard starts again after a device error, whatever was listed.
  if (fDeviceError) throw Exception("Connection error: " + fControl.ErrorMessage());
  if (fListed == aListed)
    throw Exception("Connection error: the recorder did not list its records");
}
