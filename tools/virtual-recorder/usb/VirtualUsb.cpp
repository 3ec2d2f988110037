// A USB library with the 0.1 programming interface whose devices are Unix stream sockets in the
// folder named by NVREADER_VIRTUAL_USB. A socket "VVVV-PPPP-Product.sock" is a device with that
// vendor id and product id (hexadecimal) and that product string. Claiming the interface connects
// to the socket; bulk writes on endpoint 0x01 and bulk reads on endpoint 0x81 pass bytes through it
// unchanged. A socket that vanishes or closes gives the errors of an unplugged device.
//
// The program reaches it by naming this file in NVREADER_LIBUSB, so the real binding code runs.

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/libusb.h"

#define NV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The single interface that usb_claim_interface accepts.
constexpr int cInterface = 1;
constexpr int cInEndpoint = 0x81;
constexpr int cOutEndpoint = 0x01;
// String indexes that the device descriptor advertises and that StringOf answers.
constexpr int cManufacturerIndex = 1;
constexpr int cProductIndex = 2;
constexpr const char* cManufacturerText = "NV-Reader virtual USB";
constexpr const char* cBusName = "virtual";

// The record is what callers receive as a usb_device. It sits inside a heap object owned by
// gDevices, so its address stays fixed, and DeviceOf finds the device by that address.
struct TVirtualDevice {
  usb_device record{};
  std::string product;
  std::string path;
};

// A transfer may run on one thread while another releases the interface: the state they share
// is atomic, and the descriptor stays open until usb_close.
struct TVirtualHandle {
  // Points into gDevices, whose entries are never freed, so it stays valid for the life of the
  // handle.
  TVirtualDevice* device = nullptr;
  // -1 until the first claim. After a release it still holds the shut-down descriptor, until the
  // next claim or usb_close.
  std::atomic<int> fd{-1};
  std::atomic<bool> claimed{false};
};

// Guards gBus, gDevices, usb_busses and the device paths.
std::mutex gBusLock;
usb_bus gBus{};
// Every device ever seen, by socket name. Records are kept after their socket vanished, because
// a caller may still hold one from an earlier enumeration.
std::map<std::string, std::unique_ptr<TVirtualDevice>> gDevices;

// Thread-local, so usb_strerror reports the last failure of the calling thread only.
thread_local std::string tLastError = "no error";

// Returns its code so that callers can write "return Fail(...)".
int Fail(int code, const std::string& text) {
  tLastError = text;
  return code;
}

int Unplugged() {
  return Fail(-ENODEV, "No such device (it may have been disconnected)");
}

// When the variable is unset, the folder is empty and no device is ever found.
std::string BusFolder() {
  const char* folder = std::getenv("NVREADER_VIRTUAL_USB");
  return folder != nullptr ? folder : "";
}

// Reads exactly four hexadecimal digits at `at`, in either case. "520F" gives 5·4096 + 2·256 +
// 0·16 + 15 = 21007.
bool ParseHex4(const std::string& text, size_t at, uint16_t& value) {
  if (text.size() < at + 4) return false;
  value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return true;
}

// "VVVV-PPPP-Product.sock": vendor id, product id, product string.
bool ParseSocketName(const std::string& name, uint16_t& vendor, uint16_t& product,
                     std::string& productText) {
  // The shortest accepted name is "VVVV-PPPP-.sock", whose product text is empty.
  static const std::string suffix = ".sock";
  if (name.size() < 10 + suffix.size() ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  if (!ParseHex4(name, 0, vendor) || name[4] != '-' || !ParseHex4(name, 5, product) ||
      name[9] != '-')
    return false;
  productText = name.substr(10, name.size() - 10 - suffix.size());
  // Names longer than cLibUsbPathMax are not taken as devices, because the name is copied into the
  // record's filename. The outputs are already filled even when this returns false.
  return name.size() <= cLibUsbPathMax;
}

// lstat does not follow a symbolic link, so only a socket itself counts.
bool IsSocket(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::vector<std::string> SocketNames(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    uint16_t vendor, product;
    std::string text;
    if (ParseSocketName(name, vendor, product, text) && IsSocket(folder + "/" + name))
      names.push_back(std::move(name));
  }
  closedir(dir);
  // Sorting makes the bus order, and with it the device numbers, follow the names instead of the
  // directory order.
  std::sort(names.begin(), names.end());
  return names;
}

// A linear search by record address; the caller holds gBusLock.
TVirtualDevice* DeviceOf(usb_device* record) {
  for (auto& [name, device] : gDevices)
    if (&device->record == record) return device.get();
  return nullptr;
}

// Callers only ever see usb_dev_handle as an opaque pointer, and each one came from usb_open as a
// TVirtualHandle.
TVirtualHandle* HandleOf(usb_dev_handle* dev) {
  return reinterpret_cast<TVirtualHandle*>(dev);
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Clamped to 0 so that a deadline already past makes poll return at once instead of receiving a
  // negative timeout, which means to wait forever.
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// The 0.1 interface takes a timeout of 0 as "no timeout".
std::chrono::steady_clock::time_point Deadline(int timeout) {
  const auto now = std::chrono::steady_clock::now();
  // A negative timeout is also treated as a year-long wait.
  return timeout > 0 ? now + std::chrono::milliseconds(timeout)
                     : now + std::chrono::hours(24 * 365);
}

int CheckConnected(TVirtualHandle* handle) {
  if (handle == nullptr) return Fail(-EINVAL, "Invalid argument");
  // A released handle fails here even though its descriptor is still open.
  if (!handle->claimed || handle->fd < 0) return Fail(-EINVAL, "Interface not claimed");
  return 0;
}

int CopyText(const std::string& text, char* buf, size_t buflen) {
  if (buf == nullptr || buflen == 0) return Fail(-EINVAL, "Invalid argument");
  // The 0.1 interface hands back 8-bit text: a character it cannot represent becomes '?'.
  std::string plain;
  for (unsigned char c : text) {
    // A UTF-8 lead byte becomes '?' and continuation bytes are dropped, so each non-ASCII
    // character yields one '?': "Ü" (C3 9C) gives "?".
    if (c < 0x80)
      plain += static_cast<char>(c);
    else if ((c & 0xC0) != 0x80)
      plain += '?';
  }
  // Truncates to buflen − 1 bytes and always terminates the text. The return value counts the
  // bytes without the terminator.
  const size_t n = std::min(plain.size(), buflen - 1);
  std::memcpy(buf, plain.data(), n);
  buf[n] = '\0';
  return static_cast<int>(n);
}

std::string StringOf(TVirtualHandle* handle, int index) {
  if (index == cManufacturerIndex) return cManufacturerText;
  if (index == cProductIndex) return handle->device->product;
  // Any other index yields empty text, which the callers report as a missing descriptor. An empty
  // product string is reported the same way.
  return {};
}

}  // namespace

extern "C" {
// Null until usb_find_busses runs, which callers of the 0.1 interface do before walking the buses.
__attribute__((visibility("default"))) usb_bus* usb_busses = nullptr;
}

NV_EXPORT void usb_init(void) {}

NV_EXPORT void usb_set_debug(int level) {}

NV_EXPORT char* usb_strerror(void) {
  // The pointer stays valid until the calling thread's next failure changes the text.
  return tLastError.data();
}

NV_EXPORT int usb_find_busses(void) {
  std::lock_guard lock(gBusLock);
  // Returns 1 on the first call, when the single "virtual" bus appears, and 0 after that.
  const bool added = usb_busses == nullptr;
  std::snprintf(gBus.dirname, sizeof gBus.dirname, "%s", cBusName);
  gBus.location = 1;
  usb_busses = &gBus;
  return added ? 1 : 0;
}

NV_EXPORT int usb_find_devices(void) {
  // The folder is read and scanned before the lock is taken, so directory access does not hold up
  // other calls.
  const std::string folder = BusFolder();
  const std::vector<std::string> names = SocketNames(folder);
  std::lock_guard lock(gBusLock);
  int changes = 0;
  std::vector<usb_device*> present;
  for (const std::string& name : names) {
    // operator[] inserts an empty pointer for a name seen for the first time, and the branch below
    // fills it.
    auto& device = gDevices[name];
    if (!device) {
      device = std::make_unique<TVirtualDevice>();
      uint16_t vendor = 0, product = 0;
      // The name already parsed in SocketNames, so the result is not checked again.
      ParseSocketName(name, vendor, product, device->product);
      usb_device& record = device->record;
      std::snprintf(record.filename, sizeof record.filename, "%s", name.c_str());
      record.bus = &gBus;
      // An 18-byte device descriptor: type 1, USB 2.0, no class, 64-byte control packets, the ids
      // from the name, release 1.00, the two string indexes, no serial string and one
      // configuration.
      record.descriptor = {
          18, 1, 0x0200, 0, 0, 0, 64, vendor, product, 0x0100, cManufacturerIndex, cProductIndex,
          0,  1};
    }
    // Refreshed on every enumeration, because the environment variable may name another folder
    // than before.
    device->path = folder + "/" + name;
    present.push_back(&device->record);
  }
  // The result counts the devices that arrived or left since the last enumeration.
  for (usb_device* dev = gBus.devices; dev != nullptr; dev = dev->next)
    if (std::find(present.begin(), present.end(), dev) == present.end()) ++changes;
  for (usb_device* dev : present) {
    bool listed = false;
    for (usb_device* old = gBus.devices; old != nullptr && !listed; old = old->next)
      listed = old == dev;
    if (!listed) ++changes;
  }
  // The bus list is rebuilt from the present devices only. Records that vanished stay in gDevices
  // with their old links, which no one walks again.
  usb_device* previous = nullptr;
  gBus.devices = present.empty() ? nullptr : present.front();
  for (size_t i = 0; i < present.size(); ++i) {
    present[i]->prev = previous;
    present[i]->next = i + 1 < present.size() ? present[i + 1] : nullptr;
    // Numbers follow the sorted position starting from 1, so a device's number can change when a
    // device before it leaves.
    present[i]->devnum = static_cast<uint8_t>(i + 1);
    previous = present[i];
  }
  return changes;
}

NV_EXPORT usb_bus* usb_get_busses(void) {
  std::lock_guard lock(gBusLock);
  return usb_busses;
}

// Only checks that the socket exists. The connection is made at claim time.
NV_EXPORT usb_dev_handle* usb_open(struct usb_device* dev) {
  std::lock_guard lock(gBusLock);
  TVirtualDevice* device = dev != nullptr ? DeviceOf(dev) : nullptr;
  // An unknown record, or one whose socket has since vanished, fails with -ENODEV.
  if (device == nullptr || !IsSocket(device->path)) {
    Unplugged();
    return nullptr;
  }
  auto handle = new TVirtualHandle;
  handle->device = device;
  return reinterpret_cast<usb_dev_handle*>(handle);
}

NV_EXPORT int usb_close(usb_dev_handle* dev) {
  TVirtualHandle* handle = HandleOf(dev);
  if (handle == nullptr) return Fail(-EINVAL, "Invalid argument");
  // Closes the descriptor whether or not the interface was released. The handle is freed, so any
  // later use of it is invalid.
  if (handle->fd >= 0) close(handle->fd);
  delete handle;
  return 0;
}

NV_EXPORT int usb_get_string_simple(usb_dev_handle* dev, int index, char* buf, size_t buflen) {
  TVirtualHandle* handle = HandleOf(dev);
  if (handle == nullptr) return Fail(-EINVAL, "Invalid argument");
  const std::string text = StringOf(handle, index);
  if (text.empty()) return Fail(-EPIPE, "No such string descriptor");
  return CopyText(text, buf, buflen);
}

NV_EXPORT int usb_get_string(usb_dev_handle* dev, int index, int langid, char* buf, size_t buflen) {
  TVirtualHandle* handle = HandleOf(dev);
  if (handle == nullptr || buf == nullptr) return Fail(-EINVAL, "Invalid argument");
  // String descriptors: index 0 lists the languages (US English only); the others are UTF-16LE.
  std::vector<uint8_t> descriptor = {0, 3};
  if (index == 0) {
    // Language id 0x0409, stored little-endian.
    descriptor.push_back(0x09);
    descriptor.push_back(0x04);
  } else {
    const std::string text = StringOf(handle, index);
    if (text.empty()) return Fail(-EPIPE, "No such string descriptor");
    // Each character becomes two bytes with a zero high byte, and non-ASCII characters become '?'.
    // "NV" gives {6, 3, 'N', 0, 'V', 0}.
    for (unsigned char c : text) {
      if ((c & 0xC0) == 0x80) continue;
      descriptor.push_back(c < 0x80 ? c : '?');
      descriptor.push_back(0);
    }
  }
  // Capping at 254 keeps the length within one byte and ends on a whole two-byte unit. The copy to
  // buf is then cut to buflen and carries no terminator.
  descriptor.resize(std::min<size_t>(descriptor.size(), 254));
  descriptor[0] = static_cast<uint8_t>(descriptor.size());
  const size_t n = std::min(descriptor.size(), buflen);
  std::memcpy(buf, descriptor.data(), n);
  return static_cast<int>(n);
}

NV_EXPORT int usb_get_descriptor(usb_dev_handle* udev, unsigned char type, unsigned char index,
                                 void* buf, int size) {
  TVirtualHandle* handle = HandleOf(udev);
  if (handle == nullptr || buf == nullptr || size < 0) return Fail(-EINVAL, "Invalid argument");
  // Only the device descriptor, type 1 and index 0, is available.
  if (type != 1 || index != 0) return Fail(-EPIPE, "No such descriptor");
  const usb_device_descriptor& descriptor = handle->device->record.descriptor;
  // Copies at most `size` bytes of the 18, and returns the count copied.
  const int n = std::min<int>(size, sizeof descriptor);
  std::memcpy(buf, &descriptor, static_cast<size_t>(n));
  return n;
}

NV_EXPORT int usb_get_descriptor_by_endpoint(usb_dev_handle* udev, int ep, unsigned char type,
                                             unsigned char index, void* buf, int size) {
  if (ep != 0) return Fail(-EINVAL, "Descriptors are read from endpoint 0 only");
  return usb_get_descriptor(udev, type, index, buf, size);
}

NV_EXPORT int usb_set_configuration(usb_dev_handle* dev, int configuration) {
  if (HandleOf(dev) == nullptr) return Fail(-EINVAL, "Invalid argument");
  return configuration == 1 ? 0 : Fail(-EINVAL, "No such configuration");
}

NV_EXPORT int usb_claim_interface(usb_dev_handle* dev, int interface) {
  TVirtualHandle* handle = HandleOf(dev);
  if (handle == nullptr) return Fail(-EINVAL, "Invalid argument");
  if (interface != cInterface) return Fail(-EINVAL, "No such interface");
  // Claiming twice keeps the existing connection. After a release, a new claim drops the shut-down
  // descriptor and opens a fresh connection.
  if (handle->claimed) return 0;
  if (handle->fd >= 0) {
    close(handle->fd);
    handle->fd = -1;
  }
  std::string path;
  {
    std::lock_guard lock(gBusLock);
    path = handle->device->path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL, so a path that fills it exactly is refused.
  if (path.size() >= sizeof address.sun_path)
    return Fail(-ENAMETOOLONG, "Socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(-errno, std::strerror(errno));
  // No socket or no listener at the path is reported as an unplugged device.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return Unplugged();
  }
  handle->fd = fd;
  handle->claimed = true;
  return 0;
}

NV_EXPORT int usb_release_interface(usb_dev_handle* dev, int interface) {
  TVirtualHandle* handle = HandleOf(dev);
  if (handle == nullptr) return Fail(-EINVAL, "Invalid argument");
  if (interface != cInterface || !handle->claimed) return Fail(-EINVAL, "Interface not claimed");
  // The descriptor stays open until usb_close, so a read still waiting on it in another thread
  // wakes with an error instead of touching a reused descriptor.
  shutdown(handle->fd, SHUT_RDWR);
  // Later transfers then fail in CheckConnected until the interface is claimed again.
  handle->claimed = false;
  return 0;
}

NV_EXPORT int usb_set_altinterface(usb_dev_handle* dev, int alternate) {
  TVirtualHandle* handle = HandleOf(dev);
  if (int error = CheckConnected(handle)) return error;
  // Only alternate setting 0 exists.
  return alternate == 0 ? 0 : Fail(-EINVAL, "No such alternate setting");
}

// Only the endpoint number is checked. Unlike the transfers, this needs no claimed interface.
NV_EXPORT int usb_resetep(usb_dev_handle* dev, unsigned int ep) {
  if (HandleOf(dev) == nullptr) return Fail(-EINVAL, "Invalid argument");
  return ep == cInEndpoint || ep == cOutEndpoint ? 0 : Fail(-EINVAL, "No such endpoint");
}

NV_EXPORT int usb_clear_halt(usb_dev_handle* dev, unsigned int ep) {
  return usb_resetep(dev, ep);
}

NV_EXPORT int usb_reset(usb_dev_handle* dev) {
  return HandleOf(dev) != nullptr ? 0 : Fail(-EINVAL, "Invalid argument");
}

NV_EXPORT int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value,
                              int index, char* bytes, int size, int timeout) {
  // Only bulk transfers are carried over the socket, so every control request fails.
  return Fail(-EPIPE, "Control requests are not supported");
}

NV_EXPORT int usb_interrupt_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                                  int timeout) {
  return Fail(-EINVAL, "No interrupt endpoint");
}

NV_EXPORT int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Fail(-EINVAL, "No interrupt endpoint");
}

// Returns size once every byte is sent. A size of 0 returns 0 without sending anything.
NV_EXPORT int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size,
                             int timeout) {
  TVirtualHandle* handle = HandleOf(dev);
  if (int error = CheckConnected(handle)) return error;
  if (ep != cOutEndpoint) return Fail(-EINVAL, "No such endpoint");
  if (size < 0 || (bytes == nullptr && size > 0)) return Fail(-EINVAL, "Invalid argument");
  const auto deadline = Deadline(timeout);
  int written = 0;
  while (written < size) {
    // A non-blocking send followed by a poll bounded by the remaining time makes the timeout cover
    // the whole write rather than each piece. MSG_NOSIGNAL turns a closed connection into an error
    // instead of SIGPIPE.
    const ssize_t n = send(handle->fd, bytes + written, static_cast<size_t>(size - written),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      written += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fd{handle->fd, POLLOUT, 0};
      const int ready = poll(&fd, 1, RemainingMs(deadline));
      if (ready == 0) return Fail(-ETIMEDOUT, "Connection timed out");
      if (ready < 0 && errno != EINTR) return Fail(-errno, std::strerror(errno));
      continue;
    }
    // Any other failure, such as a connection closed by the device, reads as an unplugged device.
    return Unplugged();
  }
  return written;
}

// Returns whatever bytes have arrived, up to size, without waiting to fill the buffer. The stream
// keeps no transfer boundaries.
NV_EXPORT int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  TVirtualHandle* handle = HandleOf(dev);
  if (int error = CheckConnected(handle)) return error;
  if (ep != cInEndpoint) return Fail(-EINVAL, "No such endpoint");
  if (size < 0 || (bytes == nullptr && size > 0)) return Fail(-EINVAL, "Invalid argument");
  if (size == 0) return 0;
  const auto deadline = Deadline(timeout);
  for (;;) {
    pollfd fd{handle->fd, POLLIN, 0};
    const int ready = poll(&fd, 1, RemainingMs(deadline));
    if (ready == 0) return Fail(-ETIMEDOUT, "Connection timed out");
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fail(-errno, std::strerror(errno));
    }
    // The non-blocking receive covers readiness that turns out to be spurious. Such a receive
    // loops back to poll with the time that remains.
    const ssize_t n = recv(handle->fd, bytes, static_cast<size_t>(size), MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // End of stream or a broken connection: the device is gone.
    return Unplugged();
  }
}

// The record stays valid after usb_close because gDevices never frees it.
NV_EXPORT struct usb_device* usb_device(usb_dev_handle* dev) {
  TVirtualHandle* handle = HandleOf(dev);
  return handle != nullptr ? &handle->device->record : nullptr;
}
