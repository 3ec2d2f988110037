/*
 * Resolves the libusb 0.1 entry points from a shared library opened with dlopen at run time, and
 * forwards each wrapper in namespace libusb through a table of function pointers. The first
 * wrapper call, or Load, opens the library named by NVREADER_LIBUSB (or the default) under
 * gLoadLock. It looks up every name in cEntryNames and publishes the table through the atomic
 * gLibrary only when all of them resolved. From then on, wrappers read the table without a lock;
 * while none is published, each wrapper returns its "missing" value. Reload and Unload replace or
 * drop the table and reset the recorded reasons.
 */
#include "transport/libusb.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/DebugOutput.h"

namespace libusb {
namespace {

// Indexes both cEntryNames and TLibrary::entries, so its order must match the order of the names;
// eEntryCount, kept last, sizes both arrays.
enum TEntry {
  eOpen,
  eClose,
  eGetString,
  eGetStringSimple,
  eGetDescriptorByEndpoint,
  eGetDescriptor,
  eBulkWrite,
  eBulkRead,
  eInterruptWrite,
  eInterruptRead,
  eControlMsg,
  eSetConfiguration,
  eClaimInterface,
  eReleaseInterface,
  eSetAltInterface,
  eResetEp,
  eClearHalt,
  eReset,
  eStrError,
  eInit,
  eSetDebug,
  eFindBusses,
  eFindDevices,
  eDevice,
  eGetBusses,
  eEntryCount
};

// One exported symbol name per TEntry, at the same position; LoadLocked resolves the names by
// index, so a new entry needs its name added at the matching place.
constexpr std::array<const char*, eEntryCount> cEntryNames = {"usb_open",
                                                              "usb_close",
                                                              "usb_get_string",
                                                              "usb_get_string_simple",
                                                              "usb_get_descriptor_by_endpoint",
                                                              "usb_get_descriptor",
                                                              "usb_bulk_write",
                                                              "usb_bulk_read",
                                                              "usb_interrupt_write",
                                                              "usb_interrupt_read",
                                                              "usb_control_msg",
                                                              "usb_set_configuration",
                                                              "usb_claim_interface",
                                                              "usb_release_interface",
                                                              "usb_set_altinterface",
                                                              "usb_resetep",
                                                              "usb_clear_halt",
                                                              "usb_reset",
                                                              "usb_strerror",
                                                              "usb_init",
                                                              "usb_set_debug",
                                                              "usb_find_busses",
                                                              "usb_find_devices",
                                                              "usb_device",
                                                              "usb_get_busses"};

// A dlopen handle and the resolved address for each TEntry. LoadLocked creates it and publishes it
// only once every address is non-null; UnloadLocked frees it.
struct TLibrary {
  void* handle = nullptr;
  std::array<void*, eEntryCount> entries{};
};

// The loaded library with every entry point resolved, or null. Wrappers read it without a lock;
// it only changes through Reload and Unload, which callers run while no wrapper is in use.
std::atomic<TLibrary*> gLibrary{nullptr};
// Serialises Load, Reload, Unload and the readers of the two message strings; the wrappers' path
// through gLibrary does not take it.
std::mutex gLoadLock;
// Set by every LoadLocked, whatever the outcome, so Load tries the configured file at most once
// until Unload clears the flag; a failed load is not retried on each wrapper call.
bool gLoadTried = false;
std::string gLoadError;
std::string gUnavailableReason;

// Takes the table out of gLibrary before closing it, so a later Current no longer finds it. Runs
// with gLoadLock held, and does nothing when no library is loaded.
void UnloadLocked() {
  TLibrary* library = gLibrary.exchange(nullptr);
  if (library != nullptr) {
    dlclose(library->handle);
    delete library;
  }
}

// Runs with gLoadLock held. The reason starts as "no USB library is configured" and stays so for
// an empty fileName. A failed dlopen replaces it with the loader's message, and it is cleared only
// after the table is stored.
void LoadLocked(const std::string& fileName) {
  gLoadTried = true;
  gLoadError.clear();
  gUnavailableReason = "no USB library is configured";
  if (fileName.empty()) return;
  // RTLD_NOW resolves the library's own symbols at once, so a broken library fails here rather
  // than on a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // An absent library is the ordinary case of a machine without USB support: no message.
    const char* why = dlerror();
    // dlerror can return null; the message is then built from the file name.
    gUnavailableReason = why != nullptr ? why : fileName + ": cannot be loaded";
    DebugOutput("libusb: " + gUnavailableReason);
    return;
  }
  auto library = new TLibrary;
  library->handle = handle;
  // Stops at the first name that does not resolve; the partly filled table is discarded and
  // nothing is published.
  for (int i = 0; i < eEntryCount; ++i) {
    library->entries[i] = dlsym(handle, cEntryNames[i]);
    if (library->entries[i] == nullptr) {
      // A library that is not the 0.1 interface must never be called through. The programs show
      // the message, as the user expects USB to work when a library is installed.
      gLoadError = "The USB library " + fileName + " has no entry point " + cEntryNames[i] +
                   "; USB devices are unavailable";
      gUnavailableReason = gLoadError;
      DebugOutput("libusb: " + gLoadError);
      dlclose(handle);
      delete library;
      return;
    }
  }
  // Stored only once complete, so a non-null gLibrary always has every entry set and Call checks
  // no single entry.
  gLibrary.store(library);
  gUnavailableReason.clear();
  // The 0.1 interface must be initialised once before the first enumeration.
  reinterpret_cast<void (*)()>(library->entries[eInit])();
}

std::string ConfiguredFileName() {
  const char* configured = std::getenv("NVREADER_LIBUSB");
  return configured != nullptr && *configured != '\0' ? configured : cDefaultLibraryName;
}

// Lock-free once a table is published. Otherwise it goes through Load, which takes gLoadLock on
// each call but does not try again after a tried load.
TLibrary* Current() {
  TLibrary* library = gLibrary.load();
  if (library != nullptr) return library;
  Load();
  return gLibrary.load();
}

// Fn is the entry's exact function type and is given explicitly, while R and Args are deduced from
// the other arguments. That is why callers cast nullptr to the entry's return type. Without a
// library, it returns missing and calls nothing.
template <typename Fn, typename R, typename... Args>
R Call(TEntry entry, R missing, Args... args) {
  TLibrary* library = Current();
  if (library == nullptr) return missing;
  return reinterpret_cast<Fn>(library->entries[entry])(args...);
}

}  // namespace

// Loads the configured file only when no load was tried since start or since the last Unload;
// after a failed try it just reports false.
bool Load() {
  std::lock_guard lock(gLoadLock);
  if (!gLoadTried) LoadLocked(ConfiguredFileName());
  return gLibrary.load() != nullptr;
}

// Unlike Load, it always tries again, even after a failure, and it uses fileName instead of the
// environment. An empty name leaves nothing loaded, with the "not configured" reason.
bool Reload(const std::string& fileName) {
  std::lock_guard lock(gLoadLock);
  UnloadLocked();
  LoadLocked(fileName);
  return gLibrary.load() != nullptr;
}

void Unload() {
  std::lock_guard lock(gLoadLock);
  UnloadLocked();
  gLoadTried = false;
  gLoadError.clear();
  gUnavailableReason.clear();
}

bool Available() {
  return Current() != nullptr;
}

std::string LoadError() {
  std::lock_guard lock(gLoadLock);
  return gLoadError;
}

std::string UnavailableReason() {
  std::lock_guard lock(gLoadLock);
  return gUnavailableReason;
}

// The file the next Load would use, which after a Reload can differ from the one loaded.
std::string LibraryFileName() {
  return ConfiguredFileName();
}

usb_dev_handle* usb_open(::usb_device* dev) {
  return Call<usb_dev_handle* (*)(::usb_device*)>(eOpen, static_cast<usb_dev_handle*>(nullptr),
                                                  dev);
}

int usb_close(usb_dev_handle* dev) {
  return Call<int (*)(usb_dev_handle*)>(eClose, cLibraryMissing, dev);
}

int usb_get_string(usb_dev_handle* dev, int index, int langid, char* buf, size_t buflen) {
  return Call<int (*)(usb_dev_handle*, int, int, char*, size_t)>(eGetString, cLibraryMissing, dev,
                                                                 index, langid, buf, buflen);
}

int usb_get_string_simple(usb_dev_handle* dev, int index, char* buf, size_t buflen) {
  return Call<int (*)(usb_dev_handle*, int, char*, size_t)>(eGetStringSimple, cLibraryMissing, dev,
                                                            index, buf, buflen);
}

int usb_get_descriptor_by_endpoint(usb_dev_handle* udev, int ep, unsigned char type,
                                   unsigned char index, void* buf, int size) {
  return Call<int (*)(usb_dev_handle*, int, unsigned char, unsigned char, void*, int)>(
      eGetDescriptorByEndpoint, cLibraryMissing, udev, ep, type, index, buf, size);
}

int usb_get_descriptor(usb_dev_handle* udev, unsigned char type, unsigned char index, void* buf,
                       int size) {
  return Call<int (*)(usb_dev_handle*, unsigned char, unsigned char, void*, int)>(
      eGetDescriptor, cLibraryMissing, udev, type, index, buf, size);
}

int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) {
  return Call<int (*)(usb_dev_handle*, int, const char*, int, int)>(eBulkWrite, cLibraryMissing,
                                                                    dev, ep, bytes, size, timeout);
}

int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Call<int (*)(usb_dev_handle*, int, char*, int, int)>(eBulkRead, cLibraryMissing, dev, ep,
                                                              bytes, size, timeout);
}

int usb_interrupt_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) {
  return Call<int (*)(usb_dev_handle*, int, const char*, int, int)>(
      eInterruptWrite, cLibraryMissing, dev, ep, bytes, size, timeout);
}

int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
  return Call<int (*)(usb_dev_handle*, int, char*, int, int)>(eInterruptRead, cLibraryMissing, dev,
                                                              ep, bytes, size, timeout);
}

int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout) {
  return Call<int (*)(usb_dev_handle*, int, int, int, int, char*, int, int)>(
      eControlMsg, cLibraryMissing, dev, requesttype, request, value, index, bytes, size, timeout);
}

int usb_set_configuration(usb_dev_handle* dev, int configuration) {
  return Call<int (*)(usb_dev_handle*, int)>(eSetConfiguration, cLibraryMissing, dev,
                                             configuration);
}

int usb_claim_interface(usb_dev_handle* dev, int interface) {
  return Call<int (*)(usb_dev_handle*, int)>(eClaimInterface, cLibraryMissing, dev, interface);
}

int usb_release_interface(usb_dev_handle* dev, int interface) {
  return Call<int (*)(usb_dev_handle*, int)>(eReleaseInterface, cLibraryMissing, dev, interface);
}

int usb_set_altinterface(usb_dev_handle* dev, int alternate) {
  return Call<int (*)(usb_dev_handle*, int)>(eSetAltInterface, cLibraryMissing, dev, alternate);
}

int usb_resetep(usb_dev_handle* dev, unsigned int ep) {
  return Call<int (*)(usb_dev_handle*, unsigned int)>(eResetEp, cLibraryMissing, dev, ep);
}

int usb_clear_halt(usb_dev_handle* dev, unsigned int ep) {
  return Call<int (*)(usb_dev_handle*, unsigned int)>(eClearHalt, cLibraryMissing, dev, ep);
}

int usb_reset(usb_dev_handle* dev) {
  return Call<int (*)(usb_dev_handle*)>(eReset, cLibraryMissing, dev);
}

// The library's text is copied into a std::string; a null result, from the library or because none
// is loaded, gives an empty string.
std::string usb_strerror() {
  const char* text = Call<char* (*)()>(eStrError, static_cast<char*>(nullptr));
  return text != nullptr ? text : "";
}

// Goes through the table directly, since there is no return value to substitute; it does nothing
// without a library. LoadLocked already calls the library's usb_init right after loading.
void usb_init() {
  if (TLibrary* library = Current()) reinterpret_cast<void (*)()>(library->entries[eInit])();
}

void usb_set_debug(int level) {
  if (TLibrary* library = Current())
    reinterpret_cast<void (*)(int)>(library->entries[eSetDebug])(level);
}

// Without a library this returns cLibraryMissing, which is negative, so the "< 0" check in
// EnumerateUsbRecorders ends the enumeration with no recorders.
int usb_find_busses() {
  return Call<int (*)()>(eFindBusses, cLibraryMissing);
}

int usb_find_devices() {
  return Call<int (*)()>(eFindDevices, cLibraryMissing);
}

::usb_device* usb_device(usb_dev_handle* dev) {
  return Call<::usb_device* (*)(usb_dev_handle*)>(eDevice, static_cast<::usb_device*>(nullptr),
                                                  dev);
}

usb_bus* usb_get_busses() {
  return Call<usb_bus* (*)()>(eGetBusses, static_cast<usb_bus*>(nullptr));
}

}  // namespace libusb
