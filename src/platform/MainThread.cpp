/*
 * Routes work to a main-thread dispatcher held in one process-wide atomic pointer; with none
 * installed, every entry point runs the function at once on the calling thread. TEventLoop
 * installs itself on construction and queues posted functions with optional tags. The thread that
 * created it runs them through ProcessPending, RunUntil or RunFor. Synchronize blocks the caller
 * until the function has run on the main thread, unless its stop token fires first.
 */
#include "platform/MainThread.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<TMainDispatcher*> gDispatcher{nullptr};

}  // namespace

void SetMainDispatcher(TMainDispatcher* dispatcher) {
  gDispatcher.store(dispatcher);
}

bool IsMainThread() {
  TMainDispatcher* d = gDispatcher.load();
  return d == nullptr || d->IsMainThread();
}

bool Synchronize(const std::function<void()>& fn, std::stop_token stop) {
  TMainDispatcher* d = gDispatcher.load();
  if (d == nullptr || d->IsMainThread()) {
    fn();
    return true;
  }
  // Shared through a shared_ptr so the posted task can still read cancelled after a cancelled
  // caller has returned.
  struct State {
    std::mutex lock;
    std::condition_variable_any done;
    bool started = false;
    bool finished = false;
    bool cancelled = false;
  };
  auto state = std::make_shared<State>();
  // Posted with no tag, so TEventLoop's RemovePosted, which ignores a null tag, cannot drop it.
  d->Post(
      [state, fn] {
        {
          std::lock_guard guard(state->lock);
          if (state->cancelled) return;
          state->started = true;
        }
        fn();
        std::lock_guard guard(state->lock);
        state->finished = true;
        state->done.notify_all();
      },
      nullptr);
  std::unique_lock guard(state->lock);
  state->done.wait(guard, stop, [&] { return state->finished; });
  if (state->finished) return true;
  // The wait ended through the stop token. cancelled is set under the same lock the task checks,
  // so a task that has not started skips fn.
  if (!state->started) {
    state->cancelled = true;
    return false;
  }
  // fn already runs on the main thread and may use what the caller holds: wait for its end.
  state->done.wait(guard, [&] { return state->finished; });
  return true;
}

void Queue(std::function<void()> fn, const void* tag) {
  TMainDispatcher* d = gDispatcher.load();
  // Unlike PostToMain, a call on the main thread runs at once instead of being queued.
  if (d == nullptr || d->IsMainThread()) {
    fn();
    return;
  }
  d->Post(std::move(fn), tag);
}

void PostToMain(std::function<void()> fn, const void* tag) {
  TMainDispatcher* d = gDispatcher.load();
  if (d == nullptr) {
    fn();
    return;
  }
  d->Post(std::move(fn), tag);
}

void RemoveQueued(const void* tag) {
  if (TMainDispatcher* d = gDispatcher.load()) d->RemovePosted(tag);
}

TEventLoop::TEventLoop() : fMainThread(std::this_thread::get_id()) {
  SetMainDispatcher(this);
}

void UninstallMainDispatcher(TMainDispatcher* dispatcher) {
  // Clears the pointer only if this dispatcher is still the installed one, so destroying an older
  // loop leaves a newer one in place.
  gDispatcher.compare_exchange_strong(dispatcher, nullptr);
}

TEventLoop::~TEventLoop() {
  UninstallMainDispatcher(this);
}

void TEventLoop::Post(std::function<void()> fn, const void* tag) {
  std::lock_guard guard(fLock);
  fQueue.push_back({std::move(fn), tag});
  fPosted.notify_all();
}

void TEventLoop::RemovePosted(const void* tag) {
  if (tag == nullptr) return;
  std::lock_guard guard(fLock);
  std::erase_if(fQueue, [tag](const Entry& e) { return e.tag == tag; });
}

bool TEventLoop::IsMainThread() const {
  return std::this_thread::get_id() == fMainThread;
}

int TEventLoop::ProcessPending() {
  int ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard guard(fLock);
      if (fQueue.empty()) return ran;
      fn = std::move(fQueue.front().fn);
      // Entries are taken one at a time and run outside the lock, so a function may Post again,
      // and whatever it posts runs within this same call.
      fQueue.pop_front();
    }
    fn();
    ++ran;
  }
}

bool TEventLoop::RunUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ProcessPending();
    if (condition()) return true;
    std::unique_lock guard(fLock);
    if (fQueue.empty()) {
      // Wake at least every few milliseconds: the condition may depend on other threads only.
      const auto wake =
          std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
      // Post notifies fPosted, so a new entry ends the wait early.
      fPosted.wait_until(guard, wake, [this] { return !fQueue.empty(); });
    }
    // With timeoutMs 0 this makes one pass: it runs the queue, tests the condition, and once the
    // queue is empty returns a final check.
    if (std::chrono::steady_clock::now() >= deadline && fQueue.empty()) {
      guard.unlock();
      return condition();
    }
  }
}

void TEventLoop::RunFor(int timeoutMs) {
  // The condition never holds, so queued functions run until the timeout passes.
  RunUntil([] { return false; }, timeoutMs);
}
