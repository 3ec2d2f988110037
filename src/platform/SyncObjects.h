#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

constexpr uint32_t INFINITE = 0xFFFFFFFF;

enum class TWaitResult { wrSignaled, wrTimeout };

// An event in the manner of the platform: auto-reset (one waiter released per signal, then unset)
// or manual-reset (stays set until reset).
class TSyncEvent {
 public:
  explicit TSyncEvent(bool manualReset, bool initialState = false)
      : fManualReset(manualReset), fSignaled(initialState) {}

  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

 private:
  const bool fManualReset;
  bool fSignaled;
  std::mutex fLock;
  std::condition_variable fChanged;
};

// Milliseconds since an arbitrary start, wrapping at 32 bits like the platform's tick count.
uint32_t GetTickCount();
