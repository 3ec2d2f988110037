/*
 * Implements a byte stream over a fixed ring of memory addressed by absolute 64-bit positions,
 * plus a variant that keeps separate read and write cursors. Write moves the held window
 * [fStartPos, fSize) forward and drops the oldest bytes once the window is longer than the
 * capacity. Both Write and Read copy in at most two pieces, split where the ring offset wraps to
 * 0. Writing any bytes throws while the capacity is zero, so SetCapacity must give a positive size
 * first.
 */
#include "platform/NV2CircularStream.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

TnvCircularStream::TnvCircularStream(int32_t capacity) {
  if (capacity > 0) SetCapacity(capacity);
}

TnvCircularStream::~TnvCircularStream() {
  Clear();
}

// A negative capacity counts as 0. The ring is refilled with zeros, so the bytes held are lost
// while fPosition, fSize and fStartPos stay as they were.
void TnvCircularStream::SetCapacity(int32_t capacity) {
  if (capacity < 0) capacity = 0;
  fMemory.assign(static_cast<size_t>(capacity), 0);
  fCapacity = capacity;
}

int32_t TnvCircularStream::Write(const void* buffer, int32_t count) {
  if (count > fCapacity) throw EStreamError("TCircularStream Error Count > fCapacity");
  if (fPosition < 0 || count < 0) return 0;
  const int64_t end = fPosition + count;
  if (end <= 0) return 0;
  // A write beyond the current end leaves a gap, so the held window restarts at the write
  // position.
  if (fPosition > fSize) {
    fStartPos = fPosition;
    fSize = end;
  } else {
    if (end < fStartPos) {
      fStartPos = fPosition;
      fSize = fPosition;
    }
    // Example with capacity 8, fStartPos 0, fSize 6 and position 6, writing 4 bytes: end is 10 and
    // the span 10 - 0 exceeds 8, so fStartPos becomes 2. The copy puts 2 bytes at offsets 6..7 and
    // 2 bytes at 0..1.
    if (end > fSize) {
      fSize = end;
      if (fSize - fStartPos > fCapacity) fStartPos = fSize - fCapacity;
    }
  }
  // A write that starts before the oldest byte held lands partly in the ring's other bytes; the
  // ring offsets wrap, so the copy stays inside the ring whatever the position.
  if (count == 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  const int32_t offset = static_cast<int32_t>(fPosition % fCapacity);
  const int32_t first = std::min(count, fCapacity - offset);
  std::memcpy(fMemory.data() + offset, in, static_cast<size_t>(first));
  std::memcpy(fMemory.data(), in + first, static_cast<size_t>(count - first));
  fPosition = end;
  return count;
}

int32_t TnvCircularStream::Read(void* buffer, int32_t count) {
  // Bytes further back than one capacity from the end are no longer in the ring.
  if (fSize - fPosition > fCapacity)
    throw EStreamError("TCircularStream Error (fSize - fPosition) > fCapacity");
  if (fPosition < 0 || count < 0 || fSize - fPosition <= 0) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, fSize - fPosition));
  auto* out = static_cast<uint8_t*>(buffer);
  const int32_t offset = static_cast<int32_t>(fPosition % fCapacity);
  const int32_t first = std::min(n, fCapacity - offset);
  std::memcpy(out, fMemory.data() + offset, static_cast<size_t>(first));
  std::memcpy(out + first, fMemory.data(), static_cast<size_t>(n - first));
  fPosition += n;
  return n;
}

int64_t TnvCircularStream::Seek(int64_t offset, TSeekOrigin origin) {
  fPosition = SeekTarget(fPosition, fSize, offset, origin);
  return fPosition;
}

int32_t TnvCircularStream::Available() const {
  // A position before the oldest byte held reads as nothing available; the count is clamped to
  // INT32_MAX.
  if (fPosition < fStartPos) return 0;
  const int64_t n = fSize - fPosition;
  return n < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

void TnvCircularStream::Clear() {
  fStartPos = 0;
  fSize = 0;
  fPosition = 0;
  std::fill(fMemory.begin(), fMemory.end(), 0);
}

// Stores the current position in the cursor of the mode being left and moves to the saved cursor
// of the other mode.
void TnvCircularStreamEx::SetMode(TCircularStreamMode mode) {
  if (mode == fMode) return;
  if (mode == csWrite) {
    fReadPos = Position();
    SetPosition(fWritePos);
  } else {
    fWritePos = Position();
    SetPosition(fReadPos);
  }
  fMode = mode;
}
