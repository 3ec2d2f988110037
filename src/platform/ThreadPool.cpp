/*
 * Workers take tasks from one deque under one lock; fBusy counts running tasks, so WaitIdle can
 * tell an empty queue from finished work.
 */
#include "platform/ThreadPool.h"

#include <algorithm>
#include <string>

#include "platform/DebugOutput.h"

TThreadPool::TThreadPool(unsigned threadCount) {
  // At least two workers, also when hardware_concurrency reports 0.
  threadCount = std::max(threadCount, 2u);
  for (unsigned i = 0; i < threadCount; ++i) fWorkers.emplace_back([this] { WorkerLoop(); });
}

TThreadPool::~TThreadPool() {
  {
    std::lock_guard guard(fLock);
    fStopping = true;
  }
  fWork.notify_all();
  for (auto& worker : fWorkers) worker.join();
}

void TThreadPool::Submit(std::function<void()> task) {
  {
    std::lock_guard guard(fLock);
    fTasks.push_back(std::move(task));
  }
  fWork.notify_one();
}

void TThreadPool::WaitIdle() {
  std::unique_lock guard(fLock);
  fIdle.wait(guard, [this] { return fTasks.empty() && fBusy == 0; });
}

TThreadPool& TThreadPool::Shared() {
  static TThreadPool pool;
  return pool;
}

void TThreadPool::WorkerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock guard(fLock);
      fWork.wait(guard, [this] { return fStopping || !fTasks.empty(); });
      // A worker exits only on an empty queue, so on destruction tasks already queued still run
      // before the joins return.
      if (fTasks.empty()) return;
      task = std::move(fTasks.front());
      fTasks.pop_front();
      ++fBusy;
    }
    // Tasks report their own failures; what still escapes one is logged, and the pool goes on.
    try {
      task();
    } catch (const std::exception& e) {
      DebugOutput(std::string("thread pool task: ") + e.what());
    } catch (...) {
      DebugOutput("thread pool task: unknown exception");
    }
    std::lock_guard guard(fLock);
    --fBusy;
    // Idle waiters wake only when the last running task ends with nothing queued.
    if (fTasks.empty() && fBusy == 0) fIdle.notify_all();
  }
}
