#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads running submitted tasks in order of submission. Tasks report their
// own failures: an exception escaping one only goes to the debug output.
class TThreadPool {
 public:
  explicit TThreadPool(unsigned threadCount = std::thread::hardware_concurrency());
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  void Submit(std::function<void()> task);
  // Waits until every submitted task has finished.
  void WaitIdle();

  // The pool shared by the reader controls.
  static TThreadPool& Shared();

 private:
  void WorkerLoop();

  std::mutex fLock;
  std::condition_variable fWork;
  std::condition_variable fIdle;
  std::deque<std::function<void()>> fTasks;
  unsigned fBusy = 0;
  bool fStopping = false;
  std::vector<std::thread> fWorkers;
};
