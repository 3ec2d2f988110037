#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Object.h"
#include "platform/SyncObjects.h"

// A thread that calls OnTimer on the main thread every Interval milliseconds while Enabled.
class TTimerThread : public TObject {
 public:
  TTimerThread();
  ~TTimerThread() override;
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  bool Enabled() const { return FEnabled.load(); }
  // Restarts the wait with Interval (enabled) or without limit (disabled).
  void SetEnabled(bool value);
  uint32_t Interval() const { return FInterval.load(); }
  // Takes effect at the next SetEnabled.
  void SetInterval(uint32_t value) { FInterval.store(value); }
  void SetOnTimer(TNotifyEvent handler);

  // Clears OnTimer and ends the thread; the timer never fires afterwards.
  void FinishThread();

 private:
  void Execute(std::stop_token stop);
  void DoTimer();

  TSyncEvent fEvent{false, false};
  std::atomic<bool> FEnabled{false};
  std::mutex fHandlerLock;
  TNotifyEvent FOnTimer;
  std::atomic<uint32_t> FInterval{1000};
  std::atomic<uint32_t> FWaitInterval{INFINITE};
  std::jthread fThread;
};
