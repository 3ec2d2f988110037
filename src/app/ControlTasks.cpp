#include "app/ControlTasks.h"

#include "platform/MainThread.h"
#include "platform/ThreadPool.h"

TControlTasks::TControlTasks() : fWorker(std::make_unique<TThreadPool>(1)) {}

TControlTasks::~TControlTasks() {
  fWorker.reset();
  RemoveQueued(this);
}

void TControlTasks::Run(std::function<void()> aWork,
                        std::function<void(std::exception_ptr)> aThen) {
  ++fPending;
  fWorker->Submit([this, work = std::move(aWork), then = std::move(aThen)] {
    std::exception_ptr error;
    try {
      if (work) work();
    } catch (...) {
      error = std::current_exception();
    }
    PostToMain(
        [this, then, error] {
          --fPending;
          if (then) then(error);
        },
        this);
  });
}
