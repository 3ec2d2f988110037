#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Stream.h"

class TAsyncStreamHelper;

// One side's view of a shared stream: its own position over the helper's source.
class TPostitionStream : public TStream {
 public:
  explicit TPostitionStream(TAsyncStreamHelper* aOwnerStream) : fOwnerStream(aOwnerStream) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // soEnd is relative to the source's size.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

 private:
  int64_t fPosition = 0;
  TAsyncStreamHelper* fOwnerStream;
};

// Shares one stream (typically the file being downloaded) between a writer and a reader that each
// keep their own position: every seek-and-transfer on the source runs under one lock, so the
// reader sees the file as far as it has been written. Does not own the source.
class TAsyncStreamHelper {
 public:
  explicit TAsyncStreamHelper(TStream* aSrcStream);
  TAsyncStreamHelper(const TAsyncStreamHelper&) = delete;
  TAsyncStreamHelper& operator=(const TAsyncStreamHelper&) = delete;

  int32_t ReadPos(void* Buffer, int32_t Count, int64_t Pos);
  int32_t WritePos(const void* Buffer, int32_t Count, int64_t Pos);
  int64_t Size();
  // Marks the shared work as abandoned; readers and writers ask Aborted.
  void Abort() { fAbort = true; }
  bool Aborted() const { return fAbort; }

  TPostitionStream& ReadStream() { return *fReadStream; }
  TPostitionStream& WriteStream() { return *fWriteStream; }

 private:
  std::atomic<bool> fAbort{false};
  std::mutex fCriticalSection;
  TStream* fSrcStream;
  std::unique_ptr<TPostitionStream> fReadStream;
  std::unique_ptr<TPostitionStream> fWriteStream;
};
