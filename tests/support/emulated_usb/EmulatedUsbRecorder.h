#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "UsbDevfsDevice.h"

class TEmulatedUsbBus;
class TRecorderModel;

// A recorder on the emulated USB bus: the virtual recorder's model, with its fault knobs, behind
// a usbfs device with the recorder's vendor id 0x1915, product id 0x520F, interface 1 and bulk
// endpoints 0x81 (in) and 0x01 (out), so that the real USB library carries the readings.
//
// The host's bytes reach the model on a thread of the recorder's own, since the model may wait
// (its latency fault does) and umockdev's worker must not; the model's replies go out on the IN
// endpoint. When the model's disconnect fault strikes, the recorder is pulled out.
class TEmulatedUsbRecorder {
 public:
  // The model must outlive the recorder; the recorder takes its output and disconnect callbacks.
  TEmulatedUsbRecorder(TEmulatedUsbBus& bus, TRecorderModel& model,
                       std::string product = "NV Holter");
  // Pulls the recorder out.
  ~TEmulatedUsbRecorder();
  TEmulatedUsbRecorder(const TEmulatedUsbRecorder&) = delete;
  TEmulatedUsbRecorder& operator=(const TEmulatedUsbRecorder&) = delete;

  // Plugs the recorder in (a model disconnected by its fault answers again); it takes the bus's
  // next device number each time.
  void Plug();
  void Unplug();
  bool Plugged() const;
  // The address the USB port gives the recorder while it is plugged in ("\001\002").
  std::string Address() const;
  TUsbDevfsCounters Counters() const { return fDevice.Counters(); }
  void SetRetryAfterMs(unsigned ms) { fDevice.SetRetryAfterMs(ms); }

 private:
  void Run(std::stop_token stop);

  TEmulatedUsbBus& fBus;
  TRecorderModel& fModel;
  TUsbDevfsDevice fDevice;
  mutable std::mutex fPlugLock;
  std::string fNode;  // empty while unplugged
  std::mutex fInputLock;
  std::condition_variable_any fInputReady;
  std::deque<std::vector<uint8_t>> fInput;
  std::jthread fThread;
};
