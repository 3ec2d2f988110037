#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/MainThread.h"

// The main-thread dispatcher of the windowed program: calls posted from any thread run on the Qt
// event loop of the thread that created the dispatcher, one event each, in order of posting.
// Creating it installs it as the process's dispatcher; destroying it removes it, and calls that
// had not run by then are dropped.
class TQtMainDispatcher : public QObject, public TMainDispatcher {
  Q_OBJECT
 public:
  TQtMainDispatcher();
  ~TQtMainDispatcher() override;
  TQtMainDispatcher(const TQtMainDispatcher&) = delete;
  TQtMainDispatcher& operator=(const TQtMainDispatcher&) = delete;

  void Post(std::function<void()> fn, const void* tag) override;
  void RemovePosted(const void* tag) override;
  bool IsMainThread() const override;

 private:
  struct Entry {
    std::function<void()> fn;
    const void* tag;
  };
  // Runs the oldest posted call; a call withdrawn by RemovePosted leaves nothing to run.
  void RunOne();

  std::thread::id fMainThread;
  std::mutex fLock;
  std::deque<Entry> fQueue;
};
