/*
 * Runs a request/reply exchange over a byte stream. Received bytes go into a ring guarded by
 * fCriticalSection and are read from the fCurrenPos cursor. A worker thread takes queued modes one
 * at a time. A read inside a mode blocks in short waits until enough bytes arrive, the reply
 * deadline passes or the mode is aborted. Abort goes through fAbort, which ProcessModes turns into
 * FinishMode, and that wakes the worker for the next mode. Logs and errors are posted to the UI
 * thread.
 */
#include "protocol/RcxBaseCom.h"

#include <chrono>
#include <cstdio>

#include "platform/DateTime.h"
#include "platform/MainThread.h"

namespace {

// How often a waiting read looks at the reply deadline.
constexpr uint32_t kDeadlineCheckMs = 50;

// The steady clock keeps deadlines unaffected by changes to the wall clock.
int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TProcThread::TProcThread(TBaseCommunicator* owner)
    : fOwner(owner), fThread([this](std::stop_token stop) { Execute(stop); }) {}

TProcThread::~TProcThread() {
  FinishThread();
}

// The owner is cleared first so that no later wake-up calls back into a communicator being torn
// down. Both events are set so that a wait in Execute or WaitData returns. A thread cannot join
// itself, so a call from the worker detaches it instead. Once the thread is not joinable, repeated
// calls return at once.
void TProcThread::FinishThread() {
  fOwner.store(nullptr);
  if (!fThread.joinable()) return;
  fThread.request_stop();
  fWorkEvent.SetEvent();
  fDataEvent.SetEvent();
  if (IsCurrentThread())
    fThread.detach();
  else
    fThread.join();
}

void TProcThread::Execute(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // Each work event allows one ProcessModes pass; exceptions are logged and the loop carries on.
    fWorkEvent.WaitFor(INFINITE);
    TBaseCommunicator* owner = fOwner.load();
    if (owner == nullptr || stop.stop_requested()) continue;
    try {
      owner->ProcessModes();
    } catch (const std::exception& e) {
      owner->LogMessage(1, std::string("ProcessModes: ") + e.what());
    } catch (...) {
      owner->LogMessage(1, "ProcessModes: unknown exception");
    }
  }
}

TBaseCommunicator::TBaseCommunicator() {
  fProcThread = std::make_unique<TProcThread>(this);
  fTimer = std::make_unique<TTimerThread>();
  fTimer->SetOnTimer([this](TObject* sender) { HTimeoutOnTimer(sender); });
}

// The worker stops first so that ProcessModes cannot run while members are destroyed. UI-thread
// calls queued for this object, which capture this, are then dropped.
TBaseCommunicator::~TBaseCommunicator() {
  ShutdownWorker();
  fTimer->FinishThread();
  RemoveQueued(this);
}

void TBaseCommunicator::ShutdownWorker() {
  // The exchange makes shutdown happen only once. Abort is set before the join so that a DoRead in
  // progress returns 0.
  if (fShutDown.exchange(true)) return;
  fAbort.store(true);
  fProcThread->FinishThread();
  fMode.store(0);
}

void TBaseCommunicator::RunOnUiThread(std::function<void()> Proc) {
  Queue(std::move(Proc), this);
}

void TBaseCommunicator::RxData(const void* Data, int32_t Size) {
  LogMessage(2, "RxData " + std::to_string(Size));
  // Empty or negative blocks are only logged.
  if (Size <= 0) return;
  bool enough;
  {
    std::lock_guard guard(fCriticalSection);
    // Blocks larger than the ring keep only their newest bytes, as a chain of smaller writes would.
    const auto* bytes = static_cast<const uint8_t*>(Data);
    int32_t offset = 0;
    while (offset < Size) {
      // Writes of at most the ring's capacity: with capacity 1000, a block of 2500 goes in as
      // 1000, 1000 and 500.
      const int32_t chunk = std::min(Size - offset, fCircularStream.Capacity());
      fCircularStream.Seek(0, TSeekOrigin::soEnd);
      fCircularStream.Write(bytes + offset, chunk);
      offset += chunk;
    }
    // Sizes and positions are absolute stream positions. A waiting reader is woken only once the
    // unread bytes reach the count it asked for.
    enough = fCircularStream.Size() - fCurrenPos.load() >= fBytesToRead.load();
  }
  if (enough) fProcThread->QueueData();
}

void TBaseCommunicator::SendPacket(const void*, int32_t) {}

int64_t TBaseCommunicator::ReceivedSize() {
  std::lock_guard guard(fCriticalSection);
  return fCircularStream.Size();
}

bool TBaseCommunicator::PeekReceived(int64_t from, int64_t to, std::vector<uint8_t>& out) {
  std::lock_guard guard(fCriticalSection);
  // The range must lie between the oldest byte still held and the end. from equal to to gives an
  // empty result and true. The read cursor does not move.
  if (from < fCircularStream.StartPos() || to > fCircularStream.Size() || to < from) return false;
  out.resize(static_cast<size_t>(to - from));
  fCircularStream.Seek(from, TSeekOrigin::soBeginning);
  return fCircularStream.Read(out.data(), static_cast<int32_t>(out.size())) ==
         static_cast<int32_t>(out.size());
}

int32_t TBaseCommunicator::DoRead(void* Buffer, int32_t Count) {
  const auto available = [this] { return ReceivedSize() - fCurrenPos.load(); };
  LogMessage(2, "DoRead1 " + std::to_string(available()) + " " + std::to_string(Count));
  // Tells RxData how many unread bytes are enough to wake this reader.
  fBytesToRead.store(Count);
  for (;;) {
    if (available() >= Count) {
      LogMessage(2, "DoRead2");
      int32_t n;
      {
        std::lock_guard guard(fCriticalSection);
        // Seeks to the cursor each time, because RxData and PeekReceived move the stream's
        // position.
        fCircularStream.Seek(fCurrenPos.load(), TSeekOrigin::soBeginning);
        n = fCircularStream.Read(Buffer, Count);
      }
      fCurrenPos += n;
      LogMessage(3, ">");
      LogHexDump(3, Buffer, n);
      return n;
    }
    if (fAbort.load()) {
      LogMessage(1, "DoRead2 fAbort");
      return 0;
    }
    // Waits at most 50 ms. The deadline is also checked here, so a timeout is noticed even while
    // the timer's firing is still on its way to the main thread.
    const bool woken = fProcThread->WaitData(kDeadlineCheckMs);
    ExpireReplyDeadline();
    if (fAbort.load()) {
      LogMessage(1, "DoRead fAbort");
      return 0;
    }
    if (woken)
      LogMessage(2, "DoRead1 " + std::to_string(available()) + " " + std::to_string(Count));
  }
}

int32_t TBaseCommunicator::DoReadIn(int32_t Count) {
  // A count of zero or less, or one larger than the input buffer, reads nothing.
  if (Count <= 0 || Count > static_cast<int32_t>(fIn_Buffer.size())) return 0;
  // Large frames are taken in pieces of half the ring, so that the ring never has to hold a whole
  // frame at once.
  int32_t done = 0;
  while (done < Count) {
    // With a ring of 4096, a count of 5000 is read as 2048, 2048 and 904. A failed piece makes the
    // whole call return 0, even after earlier pieces were read.
    const int32_t piece = std::min(Count - done, cReceiveRingCapacity / 2);
    const int32_t n = DoRead(fIn_Buffer.data() + done, piece);
    if (n <= 0) return 0;
    done += n;
  }
  return done;
}

void TBaseCommunicator::ResetInput() {
  // Skips everything received so far; later reads see only new bytes.
  fCurrenPos.store(ReceivedSize());
}

void TBaseCommunicator::AbortWithError(TRcxComError Error, bool Abort, const std::string& Message) {
  // With Abort false nothing happens, not even a log line.
  if (!Abort) return;
  fAbort.store(true);
  DoError(Error, Message);
}

void TBaseCommunicator::SetOnTxData(TDataProc v) {
  std::lock_guard guard(fTxLock);
  fOnTxData = std::move(v);
}

void TBaseCommunicator::TxData(const void* Data, int32_t Size) {
  LogMessage(3, "<");
  LogHexDump(3, Data, Size);
  // A failed transmission is only logged: the reply timeout ends the request.
  try {
    // The lock is held during the callback, so SetOnTxData cannot replace it mid-send.
    std::lock_guard guard(fTxLock);
    if (fOnTxData) fOnTxData(this, Data, Size);
  } catch (const std::exception& e) {
    LogMessage(1, std::string("TxData: ") + e.what());
  } catch (...) {
    LogMessage(1, "TxData: unknown exception");
  }
}

void TBaseCommunicator::DoRecvPacket(const void* Data, int32_t Size) {
  if (FOnRecvPacket) FOnRecvPacket(this, Data, Size);
}

void TBaseCommunicator::DoError(TRcxComError Error, const std::string& Message) {
  LogMessage(1, Message);
  // Logged on the calling thread; the handler runs later on the UI thread with its own copy of the
  // message.
  RunOnUiThread([this, Error, Message] {
    if (fOnError) fOnError(this, Error, Message);
  });
}

void TBaseCommunicator::LogMessage(int32_t Level, const std::string& Message) {
  // A message is dropped when its level is above fLogLevel. The timestamp is taken now, not when
  // the UI thread delivers it.
  if (fLogLevel.load() < Level || !fOnLog) return;
  SetLongTimeFormat("hh:nn:ss.zzz");
  std::string line = FormatDateTime("hh:nn:ss.zzz", Now()) + " " + Message;
  RunOnUiThread([this, line = std::move(line)] {
    if (fOnLog) fOnLog(this, line);
  });
}

void TBaseCommunicator::LogHexDump(int32_t Level, const void* Data, int32_t Size) {
  // The level is checked before formatting, so large buffers are not dumped for nothing.
  if (fLogLevel.load() < Level || !fOnLog) return;
  const auto* bytes = static_cast<const uint8_t*>(Data);
  std::string text = "0000:";
  char buf[16];
  for (int32_t i = 0; i < Size; ++i) {
    std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
    text += buf;
    // Sixteen bytes per line, each line led by its hex offset: 20 bytes give a "0000:" line of 16
    // and a "0010:" line of 4.
    if ((i + 1) % 16 == 0) {
      std::snprintf(buf, sizeof buf, "%04X:", static_cast<unsigned>(i + 1));
      text += "\r\n";
      text += buf;
    }
  }
  LogMessage(Level, text);
}

void TBaseCommunicator::ExecMode(int32_t aMode) {
  // Here only the mode is recorded.
  fMode.store(aMode);
}

void TBaseCommunicator::AddMode(int32_t aMode, std::shared_ptr<const TModeArguments> aArguments) {
  {
    std::lock_guard guard(fModesLock);
    fModesList.push_back({aMode, std::move(aArguments)});
  }
  fProcThread->QueueWork();
}

void TBaseCommunicator::AbortModes() {
  std::lock_guard guard(fModesLock);
  fModesList.clear();
  if (fMode.load() == 0) return;
  // Only a running mode is aborted. Waking the data wait makes its DoRead return 0.
  fAbort.store(true);
  fProcThread->QueueData();
}

void TBaseCommunicator::ProcessModes() {
  if (fMode.load() == 0) {
    try {
      TQueuedMode next{0, nullptr};
      {
        std::lock_guard guard(fModesLock);
        if (!fModesList.empty()) {
          next = std::move(fModesList.front());
          fModesList.pop_front();
          // Running from here on, for AbortModes.
          fMode.store(next.Mode);
          fModeArguments = std::move(next.Arguments);
        }
      }
      if (next.Mode != 0) ExecMode(next.Mode);
    } catch (const std::exception& e) {
      LogMessage(1, std::string("ExecMode: ") + e.what());
      fAbort.store(true);
    } catch (...) {
      LogMessage(1, "ExecMode: unknown exception");
      fAbort.store(true);
    }
  }
  // exchange both tests and clears the flag, so an abort from a timeout, from AbortModes or from a
  // failed ExecMode ends the mode exactly once.
  if (fAbort.exchange(false)) FinishMode();
}

void TBaseCommunicator::FinishMode() {
  StopTimer();
  {
    std::lock_guard guard(fModesLock);
    fMode.store(0);
    fModeArguments.reset();
  }
  // Wakes the worker so that the next queued mode can start.
  fProcThread->QueueWork();
}

void TBaseCommunicator::StartTimer(uint32_t Interval) {
  // The deadline is stored before the timer is re-armed, so a late firing from the earlier timer
  // compares against the new deadline.
  fReplyDeadline.store(SteadyMilliseconds() + Interval);
  fTimer->SetEnabled(false);
  fTimer->SetInterval(Interval);
  fTimer->SetEnabled(true);
}

void TBaseCommunicator::StopTimer() {
  // A deadline of 0 means none is armed.
  fReplyDeadline.store(0);
  fTimer->SetEnabled(false);
}

void TBaseCommunicator::HTimeoutOnTimer(TObject*) {
  // The firing reaches the main thread some time after the timer's wait ended; by then the request
  // it timed may be over and the next one armed. Only a deadline that has passed counts.
  ExpireReplyDeadline();
}

void TBaseCommunicator::ExpireReplyDeadline() {
  int64_t deadline = fReplyDeadline.load();
  if (deadline == 0 || SteadyMilliseconds() < deadline) return;
  // Both the timer path and DoRead call this; the compare-exchange lets only one of them fire a
  // given deadline. With a deadline of 5000 and a time of 5020, the first caller swaps it to 0 and
  // times out, and the second sees 0 and returns.
  if (!fReplyDeadline.compare_exchange_strong(deadline, 0)) return;
  fTimer->SetEnabled(false);
  DoTimeout();
}

void TBaseCommunicator::DoTimeout() {
  AbortWithError(rcErrorTimeout, true, "ErrorTimeout");
  // Wakes a waiting DoRead, which sees the abort and returns 0; ProcessModes then finishes the
  // mode.
  fProcThread->QueueData();
}
