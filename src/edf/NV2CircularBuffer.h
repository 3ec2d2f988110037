#pragma once

#include <cstdint>
#include <vector>

#include "platform/Object.h"

using TBufType = int32_t;

// The last Capacity values added, addressed backwards from the newest (index 0).
class TShiftRegister : public TObject {
 public:
  explicit TShiftRegister(int32_t aSize);

  virtual int32_t Count() const;
  virtual bool IsFull() const;
  virtual TBufType GetItem(int32_t Index) const;
  virtual void SetItem(int32_t Index, TBufType Value);
  virtual bool IsExist(int32_t aIndex) const;
  virtual int32_t Add(TBufType aValue);
  virtual void Clear();

  TBufType Items(int32_t Index) const { return GetItem(Index); }
  void SetItems(int32_t Index, TBufType Value) { SetItem(Index, Value); }
  int32_t Capacity() const { return fCapacity; }
  int32_t GetCurLenth() const { return fCurLen; }
  // Adds aValue until the register is full.
  void Fill(TBufType aValue);

 protected:
  // The ring slot of the element Index places back from the newest.
  int64_t SlotOf(int64_t Index) const;

  std::vector<TBufType> fList;
  int32_t fListEnd = -1;
  int32_t fListStart = 0;
  int32_t fCapacity = 0;
  int32_t fCurLen = 0;
};

// A shift register addressed by absolute sequence number: the first value added after creation or
// Clear is number 0.
class TCircularBuffer : public TShiftRegister {
 public:
  explicit TCircularBuffer(int32_t aSize);

  TBufType GetItem(int32_t Index) const override;
  void SetItem(int32_t Index, TBufType Value) override;
  bool IsExist(int32_t aIndex) const override;
  int32_t Add(TBufType aValue) override;
  void Clear() override;

  TBufType GetItemNm(int32_t Index) const;
  TBufType ItemsNm(int32_t Index) const { return GetItemNm(Index); }
  int32_t StartIndex() const { return fEndIndex - Count() + 1; }
  int32_t EndIndex() const { return fEndIndex; }

 private:
  int32_t fEndIndex = -1;
};
