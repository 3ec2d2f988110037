/*
 * Runs a thread that waits on an event for the current wait interval and, on each timeout, calls
 * the handler on the main thread through Synchronize. SetEnabled and FinishThread set the event to
 * cut a wait short, so a new interval or a stop request takes effect at once.
 */
#include "protocol/TimerThread.h"

#include "platform/MainThread.h"

TTimerThread::TTimerThread() : fThread([this](std::stop_token stop) { Execute(stop); }) {}

TTimerThread::~TTimerThread() {
  FinishThread();
}

void TTimerThread::SetEnabled(bool value) {
  FEnabled.store(value);
  // Disabling switches to an endless wait, so no timeout occurs while disabled.
  FWaitInterval.store(value ? FInterval.load() : INFINITE);
  fEvent.SetEvent();
}

void TTimerThread::SetOnTimer(TNotifyEvent handler) {
  std::lock_guard guard(fHandlerLock);
  FOnTimer = std::move(handler);
}

void TTimerThread::FinishThread() {
  SetOnTimer(nullptr);
  if (!fThread.joinable()) return;
  fThread.request_stop();
  fEvent.SetEvent();
  // A thread cannot join itself (std::thread reports a deadlock), so when the handler ends the
  // timer from its own thread, the thread is detached instead.
  if (fThread.get_id() == std::this_thread::get_id())
    fThread.detach();
  else
    fThread.join();
}

void TTimerThread::Execute(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (fEvent.WaitFor(FWaitInterval.load()) == TWaitResult::wrTimeout && !stop.stop_requested())
      Synchronize([this] { DoTimer(); }, stop);
  }
}

void TTimerThread::DoTimer() {
  TNotifyEvent handler;
  {
    std::lock_guard guard(fHandlerLock);
    handler = FOnTimer;
  }
  // Enabled is checked again on the main thread, because a timeout already handed over may run
  // after the timer was disabled.
  if (handler && FEnabled.load()) handler(this);
}
