#include "transport/LibUsbPortDiscovery.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/DebugOutput.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/UsbDeviceWatch.h"

namespace {

constexpr int cBulkReadTimeoutMs = 500;
constexpr int cBulkWriteTimeoutMs = 1000;
constexpr int cProductStringSize = 256;
// Pauses after consecutive failed reads: a device that fails every read at once (unplugged)
// must not keep a core busy.
constexpr int cFirstFailurePauseMs = 10;
constexpr int cLongestFailurePauseMs = 1000;

std::string FixedText(const char* text, size_t capacity) {
  return Trim(std::string_view(text, strnlen(text, capacity)));
}

// The product string of a device, empty when it has none or it cannot be read.
std::string ReadProductName(usb_device* dev) {
  if (dev->descriptor.iProduct == 0) return {};
  usb_dev_handle* handle = libusb::usb_open(dev);
  if (handle == nullptr) return {};
  char buffer[cProductStringSize] = {};
  const int result =
      libusb::usb_get_string_simple(handle, dev->descriptor.iProduct, buffer, sizeof buffer);
  libusb::usb_close(handle);
  if (result <= 0) return {};
  return Trim(AnsiToUtf8(std::string_view(buffer, strnlen(buffer, sizeof buffer))));
}

}  // namespace

std::vector<TUsbDeviceEntry> EnumerateUsbRecorders() {
  std::vector<TUsbDeviceEntry> result;
  if (libusb::usb_find_busses() < 0) return result;
  if (libusb::usb_find_devices() < 0) return result;
  for (usb_bus* bus = libusb::usb_get_busses(); bus != nullptr; bus = bus->next) {
    const std::string busName = FixedText(bus->dirname, sizeof bus->dirname);
    for (usb_device* dev = bus->devices; dev != nullptr; dev = dev->next) {
      DebugOutput("dev " + std::to_string(dev->descriptor.idVendor) + " " +
                  std::to_string(dev->descriptor.idProduct));
      if (dev->descriptor.idVendor != cRecorderVendorId ||
          dev->descriptor.idProduct != cRecorderProductId)
        continue;
      // The bus folder makes the address unique over buses, and the leading separator keeps it
      // from ever being taken for an archive folder.
      result.push_back(
          {dev, "\\" + busName + "\\" + FixedText(dev->filename, sizeof dev->filename)});
    }
  }
  return result;
}

TLibUsbProcThread::TLibUsbProcThread(TLibUsbPort& aOwner) : fOwner(aOwner) {}

void TLibUsbProcThread::Start() {
  // The thread goes on only once fThread holds it, since a handler on it may close the port.
  std::lock_guard lock(fPauseLock);
  fThread = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

TLibUsbProcThread::~TLibUsbProcThread() {
  Terminate();
  WaitFor();
}

void TLibUsbProcThread::Terminate() {
  fThread.request_stop();
}

void TLibUsbProcThread::WaitFor() {
  if (fThread.joinable()) fThread.join();
}

bool TLibUsbProcThread::Pause(std::stop_token stop, int ms) {
  std::unique_lock lock(fPauseLock);
  fPauseWake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
  return !stop.stop_requested();
}

void TLibUsbProcThread::Execute(std::stop_token stop) {
  { std::lock_guard started(fPauseLock); }
  int pauseMs = 0;
  while (!stop.stop_requested()) {
    int result;
    try {
      result = fOwner.PollRead();
    } catch (const std::exception& e) {
      DebugOutput(std::string("DoRead ") + e.what());
      result = -1;
    }
    if (result > 0 || result == cUsbReadTimeout) {
      pauseMs = 0;
      continue;
    }
    pauseMs = pauseMs == 0 ? cFirstFailurePauseMs : std::min(pauseMs * 2, cLongestFailurePauseMs);
    if (!Pause(stop, pauseMs)) break;
  }
}

TLibUsbPort::TLibUsbPort() = default;

TLibUsbPort::~TLibUsbPort() {
  Close();
}

std::string TLibUsbPort::GetAddress() const {
  return fAddress;
}

bool TLibUsbPort::GetActive() const {
  return fActive;
}

void TLibUsbPort::SetAddress(const std::string& Value) {
  fAddress = Value;
}

std::string TLibUsbPort::GetName() const {
  return fName;
}

void TLibUsbPort::SetName(const std::string& Value) {
  fName = Value;
}

void TLibUsbPort::Open() {
  if (fActive) return;
  if (fProcThread && fProcThread->IsCurrent())
    throw EInvalidOperation("A USB port cannot be opened again from its own reading thread");
  // The thread of a port that closed itself from one of its handlers.
  fProcThread.reset();
  fDev = nullptr;
  for (const TUsbDeviceEntry& entry : EnumerateUsbRecorders())
    if (entry.Address == fAddress) fDev = entry.Dev;
  if (fDev == nullptr) throw Exception("Open error Dev = nil");

  usb_dev_handle* handle = libusb::usb_open(fDev);
  if (handle == nullptr) {
    fDev = nullptr;
    throw Exception("usb_open error " + libusb::usb_strerror());
  }
  // A failed step leaves the port closed and the device released, so that Open can be tried again.
  auto fail = [&](const std::string& message, bool claimed) {
    if (claimed) libusb::usb_release_interface(handle, fInterfaceNumber);
    libusb::usb_close(handle);
    fDev = nullptr;
    throw Exception(message);
  };
  int result = libusb::usb_claim_interface(handle, fInterfaceNumber);
  if (result < 0) fail("usb_claim_interface error " + std::to_string(result), false);
  result = libusb::usb_set_altinterface(handle, fAlternateSetting);
  if (result < 0) fail("usb_set_altinterface error " + std::to_string(result), true);
  libusb::usb_resetep(handle, fInEp);
  libusb::usb_resetep(handle, fOutEp);

  {
    std::unique_lock handleLock(fHandleLock);
    fHandle = handle;
  }
  {
    // Bytes left from an earlier session are not part of this one.
    std::lock_guard lock(fCriticalSection);
    fCircularBuf.SetMode(csRead);
    fCircularBuf.Seek(0, TSeekOrigin::soEnd);
  }
  fActive = true;
  // The thread starts only on an open device, so a failed Open leaves no thread behind, and only
  // once the port holds it, since a handler on the thread may close the port at once.
  fProcThread = std::make_unique<TLibUsbProcThread>(*this);
  fProcThread->Start();
}

void TLibUsbPort::Close() {
  if (!fActive) return;
  fActive = false;
  fProcThread->Terminate();
  // Releasing the interface ends a bulk read in progress; the handle is closed only after the
  // reading thread has ended, so no read ever runs on a closed handle. Closed from an event handler
  // on the reading thread itself, no read is in progress: the thread ends once the handler returns
  // and is joined by the next Open or by the destructor.
  libusb::usb_release_interface(fHandle, fInterfaceNumber);
  if (!fProcThread->IsCurrent()) {
    fProcThread->WaitFor();
    fProcThread.reset();
  }
  {
    std::unique_lock handleLock(fHandleLock);
    libusb::usb_close(fHandle);
    fHandle = nullptr;
  }
  fDev = nullptr;
  DoDisconnect();
}

int32_t TLibUsbPort::Read(void* Data, int32_t Size, bool WaitForData) {
  std::lock_guard lock(fCriticalSection);
  fCircularBuf.SetMode(csRead);
  if (fCircularBuf.Position() < fCircularBuf.StartPos()) {
    // The ring overflowed: the oldest unread bytes are gone; go on with the oldest still held.
    DebugOutput("USB receive ring overflow: " +
                std::to_string(fCircularBuf.StartPos() - fCircularBuf.Position()) + " bytes lost");
    fCircularBuf.SetPosition(fCircularBuf.StartPos());
  }
  return fCircularBuf.Read(Data, Size);
}

int32_t TLibUsbPort::Write(const void* Data, int32_t aSize) {
  std::shared_lock handleLock(fHandleLock);
  if (!fActive || fHandle == nullptr) return 0;
  const int result = libusb::usb_bulk_write(fHandle, fOutEp, static_cast<const char*>(Data), aSize,
                                            cBulkWriteTimeoutMs);
  if (result < 0) DebugOutput("usb_bulk_write error " + std::to_string(result));
  return result;
}

std::unique_ptr<TBasePort> TLibUsbPort::Clone() const {
  auto port = std::make_unique<TLibUsbPort>();
  port->SetAddress(fAddress);
  port->SetName(fName);
  return port;
}

int TLibUsbPort::PollRead() {
  if (!fActive) return 0;
  int result = libusb::usb_bulk_read(fHandle, fInEp, reinterpret_cast<char*>(fBuff), sizeof fBuff,
                                     cBulkReadTimeoutMs);
  if (result > 0) {
    result = std::min<int>(result, sizeof fBuff);
    {
      std::lock_guard lock(fCriticalSection);
      fCircularBuf.SetMode(csWrite);
      fCircularBuf.Write(fBuff, result);
    }
    DoData();
  } else if (result != cUsbReadTimeout && fActive) {
    // A read failing because the port is being closed is no error of the device.
    ErrorMsg(libusb::usb_strerror(), false);
  }
  return result;
}

TLibUsbPortDiscovery::TLibUsbPortDiscovery() = default;

TLibUsbPortDiscovery::~TLibUsbPortDiscovery() {
  CancelDiscovery();
}

TBasePortList TLibUsbPortDiscovery::ListPorts() {
  TBasePortList ports;
  for (const TUsbDeviceEntry& entry : EnumerateUsbRecorders()) {
    std::string name = ReadProductName(entry.Dev);
    if (name.empty()) name = "Dev" + std::to_string(ports.size());
    auto port = std::make_unique<TLibUsbPort>();
    port->SetName(name);
    port->SetAddress(entry.Address);
    ports.push_back(std::move(port));
  }
  return ports;
}

void TLibUsbPortDiscovery::Discovery(bool aFast) {
  if (!FWindowHandle)
    FWindowHandle = std::make_unique<TUsbDeviceWatch>(
        [this] { PostToMain([this] { HDeviceChange(); }, this); });
  DoComplete(ListPorts());
}

void TLibUsbPortDiscovery::HDeviceChange() {
  try {
    TBasePortList ports = ListPorts();
    // A change that leaves no recorder is not reported: the list shown keeps its last state.
    if (!ports.empty()) DoComplete(std::move(ports));
  } catch (const std::exception& e) {
    DoDiscoveryError(e.what());
  }
}

void TLibUsbPortDiscovery::CancelDiscovery() {
  FWindowHandle.reset();
  RemoveQueued(this);
}
