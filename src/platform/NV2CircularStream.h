#pragma once

#include <cstdint>
#include <vector>

#include "platform/Stream.h"

// A byte stream over a fixed ring of memory, addressed by absolute 64-bit positions: position p
// lives at ring offset p mod Capacity. It holds the bytes [StartPos, Size); writing past the
// capacity drops the oldest bytes.
class TnvCircularStream : public TStream {
 public:
  explicit TnvCircularStream(int32_t capacity = 0);
  ~TnvCircularStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSize; }

  int32_t Available() const;
  void Clear();

  int32_t Capacity() const { return fCapacity; }
  // Allocates or reallocates the ring and zero-fills it; positions are kept.
  void SetCapacity(int32_t capacity);
  int64_t StartPos() const { return fStartPos; }

 private:
  std::vector<uint8_t> fMemory;
  int64_t fSize = 0;
  int64_t fPosition = 0;
  int32_t fCapacity = 0;
  int64_t fStartPos = 0;
};

enum TCircularStreamMode { csWrite = 0, csRead = 1 };

// Adds a saved write cursor and a saved read cursor: switching Mode stores the current position in
// one and moves to the other, so that writes and reads can alternate.
class TnvCircularStreamEx : public TnvCircularStream {
 public:
  using TnvCircularStream::TnvCircularStream;

  TCircularStreamMode Mode() const { return fMode; }
  void SetMode(TCircularStreamMode mode);

 private:
  int64_t fWritePos = 0;
  int64_t fReadPos = 0;
  TCircularStreamMode fMode = csWrite;
};
