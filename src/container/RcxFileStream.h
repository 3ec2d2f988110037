#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "container/PortionSource.h"
#include "platform/NV2CircularStream.h"
#include "platform/Stream.h"
#include "platform/SyncObjects.h"
#include "signal/EcgSignal.h"

// A read-only stream over a file that lies on the recorder: reads fetch the bytes they reach
// through the portion source, in portions aligned to 32768 bytes, and keep the most recent 3276800
// bytes. The portions arrive on the source's thread while the reader waits. Its size is the file's
// size as the recorder reported it.
class TRcxFileStream : public TStream {
 public:
  static constexpr int32_t cPortionAlign = 32768;
  static constexpr int32_t cWindowSize = 3276800;
  // A read that waits this long without any data or error arriving gives up as aborted: the
  // communicator times out each portion much sooner, so its request has been lost.
  static constexpr uint32_t cStallTimeOut = 60000;

  // Subscribes to the source's portions until destroyed; other streams over the same source keep
  // their own subscriptions.
  TRcxFileStream(TPortionSource* aRecCom, const TFileInfo& aFileInfo);
  ~TRcxFileStream() override;
  TRcxFileStream(const TRcxFileStream&) = delete;
  TRcxFileStream& operator=(const TRcxFileStream&) = delete;

  // Raises EReadError "Error Read abort" when the portion request fails; the stream stays usable.
  int32_t Read(void* buffer, int32_t count) override;
  // The stream is read-only: nothing is written.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fFileInfo.rFileSize; }

  TPortionSource* RecCom() const { return fRecCom; }
  const TFileInfo& FileInfo() const { return fFileInfo; }
  // Ends a waiting read, and every later one, with "Error Read abort"; callable from any thread.
  // For a stream whose recorder is going away.
  void Abort();

 private:
  void HandleFileData(const void* aData, int64_t aOffset, int64_t aLength);
  void HandleFileDataError();
  int32_t ReadPiece(uint8_t* buffer, int32_t count);
  int32_t AvailableAt(int64_t aPos);

  int64_t FPosition = 0;
  TFileInfo fFileInfo;
  TPortionSource* fRecCom;
  std::mutex fCriticalSection;
  TnvCircularStream fCircularStream{cWindowSize};
  TSyncEvent fDataEvent{true};
  // The read in progress failed.
  std::atomic<bool> fAbort{false};
  // Abort was called: no read waits any more.
  std::atomic<bool> fClosed{false};
  TPortionSource::TSubscription fSubscription = 0;
};
