/*
 * An event flag guarded by a mutex with waiters on a condition variable, and a tick count from the
 * steady clock.
 */
#include "platform/SyncObjects.h"

#include <chrono>

void TSyncEvent::SetEvent() {
  std::lock_guard guard(fLock);
  fSignaled = true;
  // An auto-reset event wakes one waiter, which clears the flag as it leaves WaitFor, so one
  // signal releases only one.
  if (fManualReset)
    fChanged.notify_all();
  else
    fChanged.notify_one();
}

void TSyncEvent::ResetEvent() {
  std::lock_guard guard(fLock);
  fSignaled = false;
}

TWaitResult TSyncEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock guard(fLock);
  const auto ready = [this] { return fSignaled; };
  if (timeoutMs == INFINITE) {
    fChanged.wait(guard, ready);
  } else if (!fChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
    return TWaitResult::wrTimeout;
  }
  if (!fManualReset) fSignaled = false;
  return TWaitResult::wrSignaled;
}

uint32_t GetTickCount() {
  using namespace std::chrono;
  // Milliseconds cut to 32 bits wrap about every 49.7 days.
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
