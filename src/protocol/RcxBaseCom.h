#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/NV2CircularStream.h"
#include "platform/Object.h"
#include "platform/SyncObjects.h"
#include "protocol/TimerThread.h"

// Kinds of protocol errors passed to OnError.
enum TRcxComError {
  rcErrorCrcHeader = 0,
  rcWarningSeekHead = 1,
  rcErrorCrc = 2,
  rcErrorClassMode = 3,
  rcErrorTimeout = 4,
  rcErrorUnknown = 5,
};

using TDataProc = std::function<void(TObject* Sender, const void* Data, int32_t Size)>;
using TErrorProc =
    std::function<void(TObject* Sender, TRcxComError Error, const std::string& Message)>;
using TLogProc = std::function<void(TObject* Sender, const std::string& Message)>;

class TBaseCommunicator;

// The communicator's worker: waits for work and runs the owner's queued modes one at a time.
class TProcThread {
 public:
  explicit TProcThread(TBaseCommunicator* owner);
  ~TProcThread();
  TProcThread(const TProcThread&) = delete;
  TProcThread& operator=(const TProcThread&) = delete;

  void QueueData() { fDataEvent.SetEvent(); }
  void QueueWork() { fWorkEvent.SetEvent(); }
  // Detaches the owner, ends the loop and waits for the thread to end (unless called on it).
  void FinishThread();
  // Waits on the data event (woken by received bytes or by an abort).
  // True when woken by data or an abort, false when the time ran out.
  bool WaitData(uint32_t timeoutMs) {
    return fDataEvent.WaitFor(timeoutMs) == TWaitResult::wrSignaled;
  }
  bool IsCurrentThread() const { return fThread.get_id() == std::this_thread::get_id(); }

 private:
  void Execute(std::stop_token stop);

  std::atomic<TBaseCommunicator*> fOwner;
  TSyncEvent fDataEvent{false, false};
  TSyncEvent fWorkEvent{false, false};
  std::jthread fThread;
};

// Receives bytes into a ring, runs numbered jobs ("modes") on a worker thread one after the other,
// times out replies, and hands errors and log lines to the main thread.
class TBaseCommunicator : public TObject {
  friend class TProcThread;

 public:
  static constexpr int32_t cReceiveRingCapacity = 0x4000;

  TBaseCommunicator();
  ~TBaseCommunicator() override;
  TBaseCommunicator(const TBaseCommunicator&) = delete;
  TBaseCommunicator& operator=(const TBaseCommunicator&) = delete;

  // Called by the transport, on its thread, with each block of received bytes.
  virtual void RxData(const void* Data, int32_t Size);
  virtual void SendPacket(const void* Data, int32_t Size);

  // Runs Proc on the main thread later (at once when called there); withdrawn when the
  // communicator is destroyed before it ran.
  void RunOnUiThread(std::function<void()> Proc);

  // The transmit callback runs on the worker. Once the setter returns, the previous callback is
  // neither running nor called again.
  void SetOnTxData(TDataProc v);
  void SetOnRecvPacket(TDataProc v) { FOnRecvPacket = std::move(v); }
  void SetOnError(TErrorProc v) { fOnError = std::move(v); }
  void SetOnLog(TLogProc v) { fOnLog = std::move(v); }
  int32_t LogLevel() const { return fLogLevel.load(); }
  void SetLogLevel(int32_t v) { fLogLevel.store(v); }
  int32_t Mode() const { return fMode.load(); }

  // Drops the queued requests and ends the running one as if its reply had not come, without
  // reporting a timeout: for a link to the recorder that is gone.
  void AbortModes();

  virtual void ResetInput();
  virtual void AbortWithError(TRcxComError Error, bool Abort, const std::string& Message);
  virtual void TxData(const void* Data, int32_t Size);
  virtual void DoRecvPacket(const void* Data, int32_t Size);
  virtual void DoError(TRcxComError Error, const std::string& Message);
  virtual void LogMessage(int32_t Level, const std::string& Message);
  virtual void ExecMode(int32_t aMode);
  virtual void StartTimer(uint32_t Interval);
  virtual void StopTimer();
  virtual void DoTimeout();

  void LogHexDump(int32_t Level, const void* Data, int32_t Size);
  bool Aborted() const { return fAbort.load(); }

 protected:
  // What a queued request carries besides its mode number, so that requests queued one after the
  // other each run with their own; every communicator defines its own kind.
  struct TModeArguments {
    virtual ~TModeArguments() = default;
  };

  // Queues a request for the worker; modes run one at a time, in the order queued.
  void AddMode(int32_t aMode, std::shared_ptr<const TModeArguments> aArguments = nullptr);
  // The arguments the running mode was queued with (nullptr without); for the worker, while the
  // mode runs.
  const TModeArguments* ModeArguments() const { return fModeArguments.get(); }
  virtual void ProcessModes();
  void FinishMode();
  // Blocking reads of the received bytes for the worker; 0 once the mode is aborted.
  int32_t DoRead(void* Buffer, int32_t Count);
  int32_t DoReadIn(int32_t Count);
  void SeekInput(int64_t Delta) { fCurrenPos += Delta; }

  // Stops the worker and waits for it; the most derived destructor calls it first, so that no
  // mode runs on a half-destroyed object.
  void ShutdownWorker();
  // The frame assembly buffer: header and payload of the frame being received.
  uint8_t* InBuffer() { return fIn_Buffer.data(); }
  int64_t ReceivedSize();
  int64_t CurrentPos() const { return fCurrenPos.load(); }
  // Copies the received bytes [from, to) of the ring; false when they are no longer held.
  bool PeekReceived(int64_t from, int64_t to, std::vector<uint8_t>& out);
  void SetCurrentPos(int64_t pos) { fCurrenPos = pos; }
  // A communicator being destroyed stays aborted, so that a synchronous request made on its worker
  // while it ends gives up at once.
  void ClearAbort() {
    if (!fShutDown.load()) fAbort.store(false);
  }

 private:
  void HTimeoutOnTimer(TObject* Sender);
  // Times the running request out once its reply deadline has passed, whichever of the timer and
  // a waiting read notices first.
  void ExpireReplyDeadline();

  std::unique_ptr<TTimerThread> fTimer;
  TnvCircularStreamEx fCircularStream{cReceiveRingCapacity};
  std::mutex fCriticalSection;
  std::atomic<int64_t> fCurrenPos{0};
  std::atomic<int64_t> fBytesToRead{0};
  TLogProc fOnLog;
  std::unique_ptr<TProcThread> fProcThread;
  // Held while the transmit callback runs or is replaced.
  std::mutex fTxLock;
  TDataProc fOnTxData;
  TDataProc FOnRecvPacket;
  TErrorProc fOnError;
  std::atomic<int32_t> fLogLevel{1};
  std::atomic<bool> fAbort{false};
  struct TQueuedMode {
    int32_t Mode;
    std::shared_ptr<const TModeArguments> Arguments;
  };
  // Guards the queue and the change of the running mode, so that AbortModes sees a mode either
  // waiting, running or over.
  std::mutex fModesLock;
  std::atomic<int32_t> fMode{0};
  std::deque<TQueuedMode> fModesList;
  std::shared_ptr<const TModeArguments> fModeArguments;
  // Holds the largest frame a 16-bit length can describe, less its CRC.
  std::vector<uint8_t> fIn_Buffer = std::vector<uint8_t>(0x10000);
  std::atomic<bool> fShutDown{false};
  // When the running reply timeout expires (steady-clock milliseconds, 0: none). The timer hands
  // its expiry to the main thread, which may itself be waiting for this request (a record read
  // on the main thread, a synchronous request), so a waiting read also checks the deadline.
  std::atomic<int64_t> fReplyDeadline{0};
};
