#pragma once

#include <map>
#include <mutex>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;
class TUsbDevfsDevice;

// The USB bus of an emulated machine, as the real USB library sees it (libusb 0.1 scans
// /dev/bus/usb): a umockdev test bed whose device nodes are answered by TUsbDevfsDevice objects,
// and whose plugs and pulls udev announces. A program sees it when it runs with umockdev's
// preload library: this process (the test bed sets UMOCKDEV_DIR here) and the children it starts.
//
// Bus 001 exists from the start, as a host controller's does, so that a library initialised
// before the first device is plugged in still finds the bus. Each plug takes the next device
// number, as on a real bus, and the numbers go on from one bus to the next in a process: the
// library keeps the records of the devices it has seen by file name, and would take a new device
// under an old name for the old one.
class TEmulatedUsbBus {
 public:
  // Raises std::runtime_error when this process does not run with umockdev's preload library,
  // without which the USB library here would see the machine's real buses instead.
  TEmulatedUsbBus();
  // Removes the test bed. Nothing may use an emulated device any more: umockdev stops answering.
  ~TEmulatedUsbBus();
  TEmulatedUsbBus(const TEmulatedUsbBus&) = delete;
  TEmulatedUsbBus& operator=(const TEmulatedUsbBus&) = delete;

  // Plugs the device in and announces it; returns its node ("/dev/bus/usb/001/002").
  std::string Plug(TUsbDevfsDevice& device);
  // Pulls the device at this node out: it leaves the bus first, then udev announces it.
  void Unplug(TUsbDevfsDevice& device, const std::string& node);

 private:
  UMockdevTestbed* fTestbed;
  std::string fRoot;
  std::mutex fLock;
  int fNextDeviceNumber = 2;                       // 1 is the root hub's
  std::map<std::string, std::string> fSysfsPaths;  // by node
};
