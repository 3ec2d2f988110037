#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// The main (user-interface) thread and calls handed to it. The wizard backs it with the Qt event
// loop, the command-line program and the tests with TEventLoop.
class TMainDispatcher {
 public:
  virtual ~TMainDispatcher() = default;
  // Hands fn to the main thread; tag groups calls so that their owner can withdraw them.
  virtual void Post(std::function<void()> fn, const void* tag) = 0;
  // Drops every posted call with this tag that has not run yet.
  virtual void RemovePosted(const void* tag) = 0;
  virtual bool IsMainThread() const = 0;
};

// Installs the process's dispatcher (nullptr to remove it). Without one, the calling thread is
// taken as the main thread and calls run at once.
void SetMainDispatcher(TMainDispatcher* dispatcher);
// Removes dispatcher when it is the installed one, so that a dispatcher ending after another took
// its place leaves that one installed.
void UninstallMainDispatcher(TMainDispatcher* dispatcher);
bool IsMainThread();

// Runs fn on the main thread and waits for it (at once when called there). Returns false when
// stop was requested before fn started: a thread being finished must not wait for the main thread,
// which may itself be waiting for that thread. Once fn has started, it is waited for.
bool Synchronize(const std::function<void()>& fn, std::stop_token stop = {});
// Runs fn on the main thread later, without waiting (at once when called there).
void Queue(std::function<void()> fn, const void* tag = nullptr);
// Runs fn on the main thread later, even when called there.
void PostToMain(std::function<void()> fn, const void* tag = nullptr);
// Withdraws the queued calls of an owner that is going away.
void RemoveQueued(const void* tag);

// A plain event loop for programs and tests without a window. Creating it makes the creating
// thread the main thread; destroying it removes it.
class TEventLoop : public TMainDispatcher {
 public:
  TEventLoop();
  ~TEventLoop() override;
  TEventLoop(const TEventLoop&) = delete;
  TEventLoop& operator=(const TEventLoop&) = delete;

  void Post(std::function<void()> fn, const void* tag) override;
  void RemovePosted(const void* tag) override;
  bool IsMainThread() const override;

  // Runs the calls posted so far; returns how many ran.
  int ProcessPending();
  // Runs posted calls until condition holds or timeoutMs passes; returns the condition's value.
  bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 30000);
  // Runs posted calls for the given time.
  void RunFor(int timeoutMs);

 private:
  struct Entry {
    std::function<void()> fn;
    const void* tag;
  };
  std::thread::id fMainThread;
  std::mutex fLock;
  std::condition_variable fPosted;
  std::deque<Entry> fQueue;
};
