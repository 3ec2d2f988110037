#pragma once

#include <exception>
#include <functional>
#include <memory>

class TThreadPool;

// Runs the wizard's slow calls on a reader control (listing an archive folder, opening a record
// over the link) one at a time on a worker thread, so that the window never waits for a disk or a
// recorder; what follows each call runs on the main thread. Used from the main thread only.
class TControlTasks {
 public:
  TControlTasks();
  // Waits for the running call; what would have followed it is dropped.
  ~TControlTasks();
  TControlTasks(const TControlTasks&) = delete;
  TControlTasks& operator=(const TControlTasks&) = delete;

  // Runs aWork (none: nothing) after the calls before it, then aThen on the main thread with
  // the exception aWork raised, or null.
  void Run(std::function<void()> aWork, std::function<void(std::exception_ptr)> aThen);
  // No call is running or waiting, and nothing that follows one is pending.
  bool Idle() const { return fPending == 0; }

 private:
  std::unique_ptr<TThreadPool> fWorker;
  int fPending = 0;
};
