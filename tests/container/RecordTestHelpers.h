/*
 * Helpers for record-file tests. TReadLogStream is a memory stream that appends each read's
 * starting position and requested count to a vector the caller owns. OpenRecord opens a read-mode
 * record file over such a stream. Put16 and Put32 patch a value into a byte image at an offset, in
 * host byte order.
 */
#pragma once

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "container/DaziRecordFile.h"
#include "platform/Stream.h"
#include "support/DaziWriter.h"

// A memory stream that remembers where it was read, to see which blocks a record file touches.
class TReadLogStream : public TMemoryStream {
 public:
  explicit TReadLogStream(const std::vector<uint8_t>& aBytes,
                          std::vector<std::pair<int64_t, int32_t>>* aLog = nullptr)
      : fLog(aLog) {
    // The stream is filled and then rewound to 0, so the first logged read starts at the start of
    // the image. With a null log nothing is recorded.
    Write(aBytes.data(), static_cast<int32_t>(aBytes.size()));
    SetPosition(0);
  }
  int32_t Read(void* aBuffer, int32_t aCount) override {
    if (fLog) fLog->emplace_back(Position(), aCount);
    return TMemoryStream::Read(aBuffer, aCount);
  }

 private:
  std::vector<std::pair<int64_t, int32_t>>* fLog;
};

inline std::unique_ptr<TDaziRecordFile> OpenRecord(
    const std::vector<uint8_t>& aBytes, std::vector<std::pair<int64_t, int32_t>>* aLog = nullptr) {
  return std::make_unique<TDaziRecordFile>(std::make_unique<TReadLogStream>(aBytes, aLog), rfmRead);
}

inline void Put16(std::vector<uint8_t>& aBytes, int64_t aAt, uint16_t aValue) {
  std::memcpy(&aBytes[static_cast<size_t>(aAt)], &aValue, 2);
}
inline void Put32(std::vector<uint8_t>& aBytes, int64_t aAt, uint32_t aValue) {
  std::memcpy(&aBytes[static_cast<size_t>(aAt)], &aValue, 4);
}
