#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs the wizard's slow calls on a reader control (listing an archive folder, opening a record
// over the link) one at a time on a worker thread of its own, so that the window never waits for a
// disk or a recorder and no two calls meet on the control; what follows each call runs on the
// main thread. Used from the main thread only.
class TControlTasks {
 public:
  TControlTasks();
  // Waits for the running call; the calls not started and what would have followed them are
  // dropped.
  ~TControlTasks();
  TControlTasks(const TControlTasks&) = delete;
  TControlTasks& operator=(const TControlTasks&) = delete;

  // Runs aWork (none: nothing) after the calls before it, then aThen on the main thread with
  // the exception aWork raised, or null.
  void Run(std::function<void()> aWork, std::function<void(std::exception_ptr)> aThen);
  // No call is running or waiting, and nothing that follows one is pending.
  bool Idle() const { return fPending == 0; }

 private:
  struct TTask {
    std::function<void()> Work;
    std::function<void(std::exception_ptr)> Then;
  };
  void WorkerLoop(std::stop_token aStop);

  int fPending = 0;
  std::mutex fLock;
  std::condition_variable_any fQueued;
  std::deque<TTask> fQueue;
  std::jthread fWorker;
};
