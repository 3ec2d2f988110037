#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The libusb 0.1 programming interface, loaded at run time so that the program starts and simply
// finds no USB recorder when the library is absent.
//
// The records below repeat the public layout of the 0.1 interface (they are shared with the
// library, so their layout must not change); the program reads only `next`, `devices`, `dirname`,
// `filename` and the device descriptor.

constexpr int cLibUsbPathMax = 4096;

struct usb_device_descriptor {
  uint8_t bLength;
  uint8_t bDescriptorType;
  uint16_t bcdUSB;
  uint8_t bDeviceClass;
  uint8_t bDeviceSubClass;
  uint8_t bDeviceProtocol;
  uint8_t bMaxPacketSize0;
  uint16_t idVendor;
  uint16_t idProduct;
  uint16_t bcdDevice;
  uint8_t iManufacturer;
  uint8_t iProduct;
  uint8_t iSerialNumber;
  uint8_t bNumConfigurations;
} __attribute__((packed));

struct usb_config_descriptor;
struct usb_bus;

struct usb_device {
  usb_device *next, *prev;
  char filename[cLibUsbPathMax + 1];
  usb_bus* bus;
  usb_device_descriptor descriptor;
  usb_config_descriptor* config;
  void* dev;
  uint8_t devnum;
  unsigned char num_children;
  usb_device** children;
};

struct usb_bus {
  usb_bus *next, *prev;
  char dirname[cLibUsbPathMax + 1];
  usb_device* devices;
  uint32_t location;
  usb_device* root_dev;
};

struct usb_dev_handle;

namespace libusb {

// What every integer wrapper returns while the library is not available.
constexpr int cLibraryMissing = -4003;

// The library file used when NVREADER_LIBUSB names none.
constexpr const char* cDefaultLibraryName = "libusb-0.1.so.4";

// Loads the library named by NVREADER_LIBUSB (or the default) unless one is loaded already.
// Every wrapper calls it, so an explicit call is only needed to learn the outcome early.
// Returns true when every entry point was found.
bool Load();
// Unloads the current library and loads fileName instead (empty: none). For program start and
// tests: no port may be open and no other thread may be inside a wrapper.
bool Reload(const std::string& fileName);
// Unloads the library (program end); a later call loads it again as configured.
void Unload();
// True when the library is loaded with every entry point.
bool Available();
// Why USB is unavailable although a library was found (an entry point is missing); empty when
// the library is fine or simply absent.
std::string LoadError();
// Why the last load left USB unavailable, an absent library included (the loader's message);
// empty when the library is loaded or no load was tried.
std::string UnavailableReason();
// The library file that is loaded when none is yet: NVREADER_LIBUSB, or cDefaultLibraryName.
std::string LibraryFileName();

// The entry points of the 0.1 interface. While the library is unavailable each returns
// cLibraryMissing or a null pointer and does nothing else.
usb_dev_handle* usb_open(::usb_device* dev);
int usb_close(usb_dev_handle* dev);
int usb_get_string(usb_dev_handle* dev, int index, int langid, char* buf, size_t buflen);
int usb_get_string_simple(usb_dev_handle* dev, int index, char* buf, size_t buflen);
int usb_get_descriptor_by_endpoint(usb_dev_handle* udev, int ep, unsigned char type,
                                   unsigned char index, void* buf, int size);
int usb_get_descriptor(usb_dev_handle* udev, unsigned char type, unsigned char index, void* buf,
                       int size);
int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout);
int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout);
int usb_interrupt_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout);
int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout);
int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout);
int usb_set_configuration(usb_dev_handle* dev, int configuration);
int usb_claim_interface(usb_dev_handle* dev, int interface);
int usb_release_interface(usb_dev_handle* dev, int interface);
int usb_set_altinterface(usb_dev_handle* dev, int alternate);
int usb_resetep(usb_dev_handle* dev, unsigned int ep);
int usb_clear_halt(usb_dev_handle* dev, unsigned int ep);
int usb_reset(usb_dev_handle* dev);
// Empty when the library is unavailable.
std::string usb_strerror();
void usb_init();
void usb_set_debug(int level);
int usb_find_busses();
int usb_find_devices();
::usb_device* usb_device(usb_dev_handle* dev);
usb_bus* usb_get_busses();

}  // namespace libusb
