/*
 * Keeps the last Capacity values added in a fixed ring. fListEnd marks the newest slot, and
 * elements are addressed by how far back they lie from it. Add moves fListEnd on and, once the
 * ring is full, drops the oldest value. TCircularBuffer gives each value an absolute sequence
 * number and turns that number into a back-offset from fEndIndex before each read or write.
 */
#include "edf/NV2CircularBuffer.h"

#include <cstdint>
#include <cstdio>

#include "platform/Exceptions.h"

TShiftRegister::TShiftRegister(int32_t aSize) {
  if (aSize < 1) throw EArgumentError("Shift register capacity must be positive");
  fList.assign(static_cast<size_t>(aSize), 0);
  fCapacity = aSize;
}

int32_t TShiftRegister::Count() const {
  return fCurLen;
}

bool TShiftRegister::IsFull() const {
  return Count() == fCapacity;
}

int64_t TShiftRegister::SlotOf(int64_t Index) const {
  // For a held index one wrap is enough, since IsExist keeps Index below fCurLen, which is at most
  // the capacity. For example, capacity 4, fListEnd 1 and Index 3 give -2 + 4 = 2.
  int64_t slot = fListEnd - Index;
  if (slot < 0) slot += fCapacity;
  return slot;
}

bool TShiftRegister::IsExist(int32_t aIndex) const {
  return aIndex >= 0 && aIndex < fCurLen;
}

TBufType TShiftRegister::GetItem(int32_t Index) const {
  if (!TShiftRegister::IsExist(Index)) {
    char message[128];
    std::snprintf(message, sizeof message, "List index out of bounds (%lld), start %d, end %d",
                  static_cast<long long>(SlotOf(Index)), fListStart, fListEnd);
    throw Exception(message);
  }
  return fList[static_cast<size_t>(SlotOf(Index))];
}

// Writing outside the held elements would disturb the ring's bookkeeping; it is refused like a
// read.
void TShiftRegister::SetItem(int32_t Index, TBufType Value) {
  TShiftRegister::GetItem(Index);
  fList[static_cast<size_t>(SlotOf(Index))] = Value;
}

int32_t TShiftRegister::Add(TBufType aValue) {
  // fListEnd starts at -1, so the first value lands in slot 0.
  fListEnd = (fListEnd + 1) % fCapacity;
  fList[static_cast<size_t>(fListEnd)] = aValue;
  // Once the ring is full, the oldest slot has just been overwritten, so the start moves on while
  // the count stays the same.
  if (fCurLen < fCapacity)
    ++fCurLen;
  else
    fListStart = (fListStart + 1) % fCapacity;
  return 0;
}

void TShiftRegister::Clear() {
  // Only the bookkeeping is reset; old slot values stay but are no longer held.
  fListEnd = -1;
  fListStart = 0;
  fCurLen = 0;
}

void TShiftRegister::Fill(TBufType aValue) {
  while (!IsFull()) Add(aValue);
}

TCircularBuffer::TCircularBuffer(int32_t aSize) : TShiftRegister(aSize) {}

// Absolute numbers far from the held ones map to -1, which no register holds.
static int32_t BackwardIndex(int32_t endIndex, int32_t index) {
  // For example, with fEndIndex 4, number 2 lies 2 places back from the newest.
  const int64_t back = static_cast<int64_t>(endIndex) - index;
  return back < INT32_MIN || back > INT32_MAX ? -1 : static_cast<int32_t>(back);
}

TBufType TCircularBuffer::GetItem(int32_t Index) const {
  return TShiftRegister::GetItem(BackwardIndex(fEndIndex, Index));
}

void TCircularBuffer::SetItem(int32_t Index, TBufType Value) {
  TShiftRegister::SetItem(BackwardIndex(fEndIndex, Index), Value);
}

bool TCircularBuffer::IsExist(int32_t aIndex) const {
  return TShiftRegister::IsExist(BackwardIndex(fEndIndex, aIndex));
}

int32_t TCircularBuffer::Add(TBufType aValue) {
  TShiftRegister::Add(aValue);
  // Returns the absolute number given to aValue.
  return ++fEndIndex;
}

void TCircularBuffer::Clear() {
  TShiftRegister::Clear();
  fEndIndex = -1;
}

TBufType TCircularBuffer::GetItemNm(int32_t Index) const {
  // Addresses by back-offset from the newest, not by absolute number.
  return TShiftRegister::GetItem(Index);
}
