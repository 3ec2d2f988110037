#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/NV2CircularStream.h"
#include "transport/BasePortDiscovery.h"
#include "transport/libusb.h"

// Recorders attached by USB: vendor id, product id, and the interface and bulk endpoints that
// carry the frames.
constexpr uint16_t cRecorderVendorId = 0x1915;
constexpr uint16_t cRecorderProductId = 0x520F;
constexpr int cRecorderInterface = 1;
constexpr int cRecorderAlternateSetting = 0;
constexpr int cRecorderInEp = 0x81;
constexpr int cRecorderOutEp = 0x01;

// What the 0.1 interface returns from a bulk read that saw no data in time.
constexpr int cUsbReadTimeout = -110;  // -ETIMEDOUT

// One attached recorder as an enumeration finds it: the library's device record and the port
// address, `\`, the bus folder name, `\`, the device file name.
struct TUsbDeviceEntry {
  usb_device* Dev;
  std::string Address;
};

// Lists the recorders on every bus of the USB library (empty when the library is unavailable).
// The device records stay valid until the next enumeration.
std::vector<TUsbDeviceEntry> EnumerateUsbRecorders();

class TLibUsbPort;
class TUsbDeviceWatch;

// The reading thread of an open port: bulk reads into the port's ring until the port stops it.
class TLibUsbProcThread {
 public:
  explicit TLibUsbProcThread(TLibUsbPort& aOwner);
  // Stops the thread and waits for it.
  ~TLibUsbProcThread();
  void Start();
  TLibUsbProcThread(const TLibUsbProcThread&) = delete;
  TLibUsbProcThread& operator=(const TLibUsbProcThread&) = delete;

  // Asks the thread to stop; a pause between failed reads ends at once.
  void Terminate();
  void WaitFor();
  // True on the reading thread itself.
  bool IsCurrent() const { return std::this_thread::get_id() == fThread.get_id(); }

 private:
  void Execute(std::stop_token stop);
  // Waits the pause after a failed read; false when asked to stop meanwhile.
  bool Pause(std::stop_token stop, int ms);

  TLibUsbPort& fOwner;
  std::mutex fPauseLock;
  std::condition_variable_any fPauseWake;
  std::jthread fThread;
};

// A recorder reached through the USB library: one claimed interface, a reading thread feeding a
// receive ring, and bulk writes on the caller's thread.
class TLibUsbPort : public TBasePort {
 public:
  TLibUsbPort();
  // Closes the port first when it is open.
  ~TLibUsbPort() override;

  std::string GetAddress() const override;
  bool GetActive() const override;
  void SetAddress(const std::string& Value) override;
  std::string GetName() const override;
  void SetName(const std::string& Value) override;
  // Raises "Open error Dev = nil" when the device is no longer attached, and the library's error
  // code when the interface cannot be claimed or set up.
  void Open() override;
  // Waits for the reading thread, except from one of the port's event handlers on that thread:
  // then the thread ends once the handler returns. A port is never destroyed on its own reading
  // thread.
  void Close() override;
  // Copies the bytes received so far (at most Size); never blocks. WaitForData is ignored.
  int32_t Read(void* Data, int32_t Size, bool WaitForData) override;
  // Bulk write with a 1000 ms timeout: the byte count or the library's negative code; 0 when the
  // port is not open.
  int32_t Write(const void* Data, int32_t aSize) override;
  std::unique_ptr<TBasePort> Clone() const override;

 private:
  friend class TLibUsbProcThread;

  // One bulk read into the ring; returns the library's result.
  int PollRead();

  std::string fAddress;
  std::string fName;
  std::atomic<bool> fActive{false};
  std::unique_ptr<TLibUsbProcThread> fProcThread;
  uint8_t fBuff[1024];
  TnvCircularStreamEx fCircularBuf{10240};
  std::mutex fCriticalSection;
  usb_device* fDev = nullptr;
  usb_dev_handle* fHandle = nullptr;
  int32_t fInterfaceNumber = cRecorderInterface;
  int32_t fAlternateSetting = cRecorderAlternateSetting;
  int32_t fInEp = cRecorderInEp;
  int32_t fOutEp = cRecorderOutEp;
  // Writers hold it shared while they use fHandle; Close holds it alone to close the handle.
  std::shared_mutex fHandleLock;
};

// Lists the attached recorders at once, and again on the main thread after every device change
// (the real bus through udev, the virtual bus through a watch on its folder) until cancelled.
class TLibUsbPortDiscovery : public TBasePortDicovery {
 public:
  TLibUsbPortDiscovery();
  // Cancels the discovery first.
  ~TLibUsbPortDiscovery() override;

  using TBasePortDicovery::Discovery;
  // Reports the recorders now attached, even none, and starts listening for device changes.
  // aFast is ignored.
  void Discovery(bool aFast) override;
  // Stops listening for device changes.
  void CancelDiscovery() override;

 private:
  // The recorders now attached as new closed ports, named by their product strings.
  static TBasePortList ListPorts();
  void HDeviceChange();

  // Stands in for the hidden window that receives the system's device-change notifications.
  std::unique_ptr<TUsbDeviceWatch> FWindowHandle;
};
