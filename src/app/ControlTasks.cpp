/*
 * A single worker thread takes queued calls in order, runs each, catches what it throws, and posts
 * the follow-up with that exception to the main thread. fPending counts a call from Run until its
 * follow-up has run, which is what Idle reads.
 */
#include "app/ControlTasks.h"

#include "platform/MainThread.h"

TControlTasks::TControlTasks() : fWorker([this](std::stop_token stop) { WorkerLoop(stop); }) {}

TControlTasks::~TControlTasks() {
  fWorker.request_stop();
  fWorker.join();
  RemoveQueued(this);
}

void TControlTasks::Run(std::function<void()> aWork,
                        std::function<void(std::exception_ptr)> aThen) {
  ++fPending;
  {
    std::lock_guard guard(fLock);
    fQueue.push_back(TTask{std::move(aWork), std::move(aThen)});
  }
  fQueued.notify_one();
}

void TControlTasks::WorkerLoop(std::stop_token aStop) {
  for (;;) {
    TTask task;
    {
      std::unique_lock guard(fLock);
      // The wait returns false, ending the loop, only when a stop is requested and the queue is
      // empty.
      if (!fQueued.wait(guard, aStop, [this] { return !fQueue.empty(); })) return;
      task = std::move(fQueue.front());
      fQueue.pop_front();
    }
    std::exception_ptr error;
    try {
      if (task.Work) task.Work();
    } catch (...) {
      error = std::current_exception();
    }
    PostToMain(
        [this, then = std::move(task.Then), error] {
          --fPending;
          if (then) then(error);
        },
        this);
  }
}
