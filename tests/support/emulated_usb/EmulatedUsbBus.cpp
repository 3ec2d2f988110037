#include "EmulatedUsbBus.h"

#include <umockdev.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "UsbDevfsDevice.h"

namespace {

constexpr const char* cBusNumber = "001";
// The next device number to give; 1 is the root hub's.
std::atomic<int> gNextDeviceNumber{2};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    text += digits;
  }
  return text;
}

std::string Hex4(uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04x", value);
  return digits;
}

}  // namespace

TEmulatedUsbBus::TEmulatedUsbBus() : fTestbed(umockdev_testbed_new()) {
  // Only a test bed that exists can tell whether the preload library redirects to it.
  if (!umockdev_in_mock_environment()) {
    g_object_unref(fTestbed);
    throw std::runtime_error(
        "The emulated USB bus needs umockdev's preload library: run with "
        "LD_PRELOAD=libumockdev-preload.so.0 (or under umockdev-wrapper)");
  }
  gchar* root = umockdev_testbed_get_root_dir(fTestbed);
  fRoot = root;
  g_free(root);
  std::filesystem::create_directories(fRoot + "/dev/bus/usb/" + cBusNumber);
}

TEmulatedUsbBus::~TEmulatedUsbBus() {
  g_object_unref(fTestbed);
}

std::string TEmulatedUsbBus::Plug(TUsbDevfsDevice& device) {
  std::lock_guard lock(fLock);
  const int number = gNextDeviceNumber++;
  char name[8];
  std::snprintf(name, sizeof name, "%03d", number);
  const std::string node = std::string("/dev/bus/usb/") + cBusNumber + "/" + name;
  const std::string sysfsName = "/devices/emulated/usb1/1-" + std::to_string(number);
  const TUsbDeviceIdentity& id = device.Identity();

  GError* error = nullptr;
  // The handler first, so that the device answers as soon as its node appears.
  device.SetNode(node);
  umockdev_testbed_attach_ioctl(fTestbed, node.c_str(), device.Handler(), &error);
  // The node's file holds the descriptors, which the library reads from it; udev's properties
  // and the sysfs attributes are those of a USB device.
  std::ostringstream record;
  record << "P: " << sysfsName << "\n"
         << "N: " << node.substr(std::strlen("/dev/")) << "=" << Hex(device.Descriptors()) << "\n"
         << "E: SUBSYSTEM=usb\n"
         << "E: DEVTYPE=usb_device\n"
         << "E: DEVNAME=" << node << "\n"
         << "E: BUSNUM=" << cBusNumber << "\n"
         << "E: DEVNUM=" << name << "\n"
         << "E: PRODUCT=" << Hex4(id.VendorId) << "/" << Hex4(id.ProductId) << "/100\n"
         << "A: idVendor=" << Hex4(id.VendorId) << "\n"
         << "A: idProduct=" << Hex4(id.ProductId) << "\n"
         << "A: busnum=1\n"
         << "A: devnum=" << number << "\n";
  if (error == nullptr) umockdev_testbed_add_from_string(fTestbed, record.str().c_str(), &error);
  if (error != nullptr) {
    const std::string why = error->message;
    g_error_free(error);
    device.SetNode({});
    throw std::runtime_error("Cannot plug in an emulated USB device at " + node + ": " + why);
  }
  const std::string sysfsPath = "/sys" + sysfsName;
  fSysfsPaths[node] = sysfsPath;
  umockdev_testbed_uevent(fTestbed, sysfsPath.c_str(), "add");
  return node;
}

void TEmulatedUsbBus::Unplug(TUsbDevfsDevice& device, const std::string& node) {
  std::lock_guard lock(fLock);
  auto found = fSysfsPaths.find(node);
  if (found == fSysfsPaths.end()) return;
  // Gone from the bus before udev tells of it, as in the kernel: an enumeration that the event
  // starts never finds it again. Open files of the device now fail.
  device.SetNode({});
  unlink((fRoot + node).c_str());
  umockdev_testbed_uevent(fTestbed, found->second.c_str(), "remove");
  umockdev_testbed_remove_device(fTestbed, found->second.c_str());
  fSysfsPaths.erase(found);
}
