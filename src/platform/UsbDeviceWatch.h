#pragma once

#include <functional>
#include <memory>

// USB device-change notifications, the stand-in for the hidden window that receives the system's
// device-change messages: a udev monitor on the real USB bus (libudev is loaded at run time, so a
// system without it just gets no notifications from there) and an inotify watch on the folder of
// the virtual bus ($NVREADER_VIRTUAL_USB). A thread of its own waits on both and calls OnChange,
// on that thread, once a burst of changes has settled.
class TUsbDeviceWatch {
 public:
  explicit TUsbDeviceWatch(std::function<void()> aOnChange);
  // Stops the thread and waits for it; OnChange is not called afterwards.
  ~TUsbDeviceWatch();
  TUsbDeviceWatch(const TUsbDeviceWatch&) = delete;
  TUsbDeviceWatch& operator=(const TUsbDeviceWatch&) = delete;

 private:
  class TImpl;
  std::unique_ptr<TImpl> fImpl;
};
