#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

// What a device tells the host about itself: ids, strings and the interface with its bulk pipe.
// Interfaces below InterfaceNumber exist too, without endpoints, so that the numbering is valid.
struct TUsbDeviceIdentity {
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  std::string Manufacturer;
  std::string Product;  // empty: the device has no product string
  uint8_t InterfaceNumber = 0;
  uint8_t InEndpoint = 0x81;
  uint8_t OutEndpoint = 0x01;
};

// How often the device answered the host's requests, for measuring what the emulation costs.
struct TUsbDevfsCounters {
  uint64_t Requests = 0;  // ioctls answered
  uint64_t Retries = 0;   // reaps answered "nothing completed yet"
};

// A USB device as Linux's usbfs presents it to a USB library, answered live by test code: the
// ioctls the library sends to the device node (claiming, control and bulk transfers) are handled
// here, through umockdev's ioctl emulation, for a device with one bulk IN and one bulk OUT
// endpoint that carry bytes.
//
// The requests arrive on umockdev's worker thread, where every answer is given; other threads
// only queue bytes and state under the device's lock. A transfer from the host ends when its
// buffer is full or the device has nothing more to send at the moment, as a short packet ends
// it on a real bus.
//
// Every open of the node is a client of its own; what a client left behind (transfers, the
// claimed interface) goes with it. A host polling for completed transfers is answered "try
// again" after about a millisecond, as the kernel's wait would, rather than at once: the node is
// a plain file here, so the library's wait between polls returns at once and would otherwise
// make it spin.
class TUsbDevfsDevice {
 public:
  // Called with the bytes of each bulk OUT transfer, on umockdev's worker thread: it must not
  // wait, and must not call back into the device.
  using TBulkOutProc = std::function<void(std::vector<uint8_t> Data)>;

  explicit TUsbDevfsDevice(TUsbDeviceIdentity identity);
  ~TUsbDevfsDevice();
  TUsbDevfsDevice(const TUsbDevfsDevice&) = delete;
  TUsbDevfsDevice& operator=(const TUsbDevfsDevice&) = delete;

  const TUsbDeviceIdentity& Identity() const { return fIdentity; }
  // The device and configuration descriptors, as the device node's file holds them.
  std::vector<uint8_t> Descriptors() const;
  // The handler to attach to the device node. It keeps what it needs alive as long as umockdev
  // holds it, so the device may go before the test bed does.
  UMockdevIoctlBase* Handler() const { return fHandler; }

  void SetOnBulkOut(TBulkOutProc v);
  // The node the device is reachable at ("/dev/bus/usb/001/002"), empty when unplugged. Clients
  // that opened another node (the device was pulled out, or plugged in again since) are answered
  // "no such device", as the kernel answers a disconnected device's open files; bytes not yet
  // sent are dropped.
  void SetNode(const std::string& node);
  // Bytes for the host, sent on the IN endpoint in order.
  void SendIn(const uint8_t* Data, size_t Size);
  // How long a poll for completed transfers waits before "try again" (1 ms unless set); 0
  // answers at once, as the plain file would, for measuring what the wait saves.
  void SetRetryAfterMs(unsigned ms);
  TUsbDevfsCounters Counters() const;

 private:
  struct TState;

  const TUsbDeviceIdentity fIdentity;
  std::shared_ptr<TState> fState;
  UMockdevIoctlBase* fHandler = nullptr;
};
