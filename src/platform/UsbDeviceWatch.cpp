/*
 * Watches two sources of USB changes, a udev netlink monitor and an inotify watch on a folder,
 * from one thread that polls them together with an eventfd written only to wake it for shutdown.
 * The constructor opens every descriptor before starting the thread, because Run reads them once
 * on entry. Run drains each ready source, keeps polling with a short timeout until the sources
 * stay quiet, and only then calls the callback once. The destructor stops and joins the thread
 * before closing anything it polls.
 */
#include "platform/UsbDeviceWatch.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/DebugOutput.h"

namespace {

// Device changes arrive in bursts (a device with several interfaces, a socket created then bound):
// they are gathered for this long and answered with one notification.
constexpr int cChangeSettleMs = 100;

}  // namespace

class TUsbDeviceWatch::TImpl {
 public:
  explicit TImpl(std::function<void()> onChange) : fOnChange(std::move(onChange)) {
    fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    OpenUdev();
    OpenFolderWatch();
    // Started last: Run builds its poll list from the descriptors opened above, and a source
    // opened after it would never be polled.
    fThread = std::jthread([this](std::stop_token stop) { Run(stop); });
  }

  ~TImpl() {
    fThread.request_stop();
    const uint64_t one = 1;
    // request_stop alone does not end a blocking poll; the eventfd write makes poll return so Run
    // sees the stop.
    if (fWake >= 0 && write(fWake, &one, sizeof one) < 0) DebugOutput("USB device watch: wake");
    if (fThread.joinable()) fThread.join();
    if (fInotify >= 0) close(fInotify);
    if (fMonitor != nullptr) fUdev.monitor_unref(fMonitor);
    if (fUdevContext != nullptr) fUdev.unref(fUdevContext);
    if (fUdevLibrary != nullptr) dlclose(fUdevLibrary);
    if (fWake >= 0) close(fWake);
  }

  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

 private:
  struct TUdevApi {
    void* (*udev_new)() = nullptr;
    void* (*unref)(void*) = nullptr;
    void* (*monitor_new_from_netlink)(void*, const char*) = nullptr;
    int (*monitor_filter_add_match_subsystem_devtype)(void*, const char*, const char*) = nullptr;
    int (*monitor_enable_receiving)(void*) = nullptr;
    int (*monitor_get_fd)(void*) = nullptr;
    void* (*monitor_receive_device)(void*) = nullptr;
    void* (*device_unref)(void*) = nullptr;
    void* (*monitor_unref)(void*) = nullptr;
  };

  template <typename Fn>
  bool Resolve(Fn& target, const char* name) {
    target = reinterpret_cast<Fn>(dlsym(fUdevLibrary, name));
    return target != nullptr;
  }

  void OpenUdev() {
    fUdevLibrary = dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
    if (fUdevLibrary == nullptr) return;
    // && stops at the first missing symbol, so the context is never created and the monitor never
    // opened.
    const bool resolved =
        Resolve(fUdev.udev_new, "udev_new") && Resolve(fUdev.unref, "udev_unref") &&
        Resolve(fUdev.monitor_new_from_netlink, "udev_monitor_new_from_netlink") &&
        Resolve(fUdev.monitor_filter_add_match_subsystem_devtype,
                "udev_monitor_filter_add_match_subsystem_devtype") &&
        Resolve(fUdev.monitor_enable_receiving, "udev_monitor_enable_receiving") &&
        Resolve(fUdev.monitor_get_fd, "udev_monitor_get_fd") &&
        Resolve(fUdev.monitor_receive_device, "udev_monitor_receive_device") &&
        Resolve(fUdev.device_unref, "udev_device_unref") &&
        Resolve(fUdev.monitor_unref, "udev_monitor_unref");
    if (resolved) fUdevContext = fUdev.udev_new();
    if (fUdevContext != nullptr) fMonitor = fUdev.monitor_new_from_netlink(fUdevContext, "udev");
    if (fMonitor != nullptr &&
        fUdev.monitor_filter_add_match_subsystem_devtype(fMonitor, "usb", "usb_device") >= 0 &&
        fUdev.monitor_enable_receiving(fMonitor) >= 0)
      fMonitorFd = fUdev.monitor_get_fd(fMonitor);
    // fMonitorFd stays -1 after any failed step, and Run then leaves the monitor out of its poll
    // list.
    if (fMonitorFd < 0) DebugOutput("USB device watch: no udev monitor");
  }

  void OpenFolderWatch() {
    const char* folder = std::getenv("NVREADER_VIRTUAL_USB");
    // Without the variable, or with it empty, no folder is watched.
    if (folder == nullptr || *folder == '\0') return;
    // The bus folder may not exist before its first device: make it, so that the first device
    // plugged in is noticed too.
    mkdir(folder, 0755);
    fInotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fInotify < 0) return;
    if (inotify_add_watch(fInotify, folder, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) <
        0) {
      DebugOutput(std::string("USB device watch: cannot watch ") + folder);
      close(fInotify);
      fInotify = -1;
    }
  }

  // Reads what is waiting on the descriptors that poll marked; true when it was a change.
  bool Drain(const pollfd* fds, int count) {
    bool changed = false;
    for (int i = 0; i < count; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      if (fds[i].fd == fMonitorFd) {
        // The device is received only to consume the event and is released at once; only the fact
        // of a change is passed on.
        if (void* device = fUdev.monitor_receive_device(fMonitor)) {
          fUdev.device_unref(device);
          changed = true;
        }
      } else if (fds[i].fd == fInotify) {
        // The descriptor is non-blocking, so the loop below reads events until none are left and
        // read fails.
        alignas(inotify_event) char buffer[4096];
        while (read(fInotify, buffer, sizeof buffer) > 0) changed = true;
      }
    }
    return changed;
  }

  void Run(std::stop_token stop) {
    pollfd fds[3];
    int count = 0;
    fds[count++] = {fWake, POLLIN, 0};
    if (fMonitorFd >= 0) fds[count++] = {fMonitorFd, POLLIN, 0};
    if (fInotify >= 0) fds[count++] = {fInotify, POLLIN, 0};
    bool pending = false;
    while (!stop.stop_requested()) {
      // With a change pending the wait is 100 ms; each new event restarts it, so a burst yields
      // one call once 100 ms pass without events.
      const int ready = poll(fds, count, pending ? cChangeSettleMs : -1);
      if (stop.stop_requested()) break;
      if (ready < 0) {
        if (errno == EINTR) continue;
        DebugOutput(std::string("USB device watch: ") + std::strerror(errno));
        break;
      }
      if (ready == 0) {
        pending = false;
        fOnChange();
        continue;
      }
      if (Drain(fds, count)) pending = true;
    }
  }

  std::function<void()> fOnChange;
  int fWake = -1;
  int fInotify = -1;
  void* fUdevLibrary = nullptr;
  TUdevApi fUdev;
  void* fUdevContext = nullptr;
  void* fMonitor = nullptr;
  int fMonitorFd = -1;
  std::jthread fThread;
};

TUsbDeviceWatch::TUsbDeviceWatch(std::function<void()> aOnChange)
    : fImpl(std::make_unique<TImpl>(std::move(aOnChange))) {}

TUsbDeviceWatch::~TUsbDeviceWatch() = default;
