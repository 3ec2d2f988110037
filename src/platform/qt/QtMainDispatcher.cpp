/*
 * Calls posted from any thread are queued under fLock, and one queued Qt event per call makes the
 * dispatcher's own thread run the oldest queued call. RemovePosted withdraws calls by tag before
 * they run, and IsMainThread compares against the creating thread.
 */
#include "platform/qt/QtMainDispatcher.h"

#include <utility>

TQtMainDispatcher::TQtMainDispatcher() : fMainThread(std::this_thread::get_id()) {
  SetMainDispatcher(this);
}

TQtMainDispatcher::~TQtMainDispatcher() {
  UninstallMainDispatcher(this);
}

void TQtMainDispatcher::Post(std::function<void()> fn, const void* tag) {
  {
    std::lock_guard guard(fLock);
    fQueue.push_back({std::move(fn), tag});
  }
  // One queued event per call keeps posted calls interleaved with input and paint events.
  QMetaObject::invokeMethod(this, &TQtMainDispatcher::RunOne, Qt::QueuedConnection);
}

void TQtMainDispatcher::RemovePosted(const void* tag) {
  // A null tag matches nothing, so untagged calls can never be withdrawn.
  if (tag == nullptr) return;
  std::lock_guard guard(fLock);
  std::erase_if(fQueue, [tag](const Entry& e) { return e.tag == tag; });
}

bool TQtMainDispatcher::IsMainThread() const {
  return std::this_thread::get_id() == fMainThread;
}

void TQtMainDispatcher::RunOne() {
  std::function<void()> fn;
  {
    std::lock_guard guard(fLock);
    if (fQueue.empty()) return;
    fn = std::move(fQueue.front().fn);
    fQueue.pop_front();
  }
  // The call runs after the lock is released, so it may post or withdraw calls itself without
  // deadlocking.
  fn();
}
