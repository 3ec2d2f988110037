#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "container/BioSignalExContainerTypes.h"
#include "platform/Object.h"
#include "platform/Stream.h"
#include "signal/EcgSignal.h"

// One stretch of a table's time axis: a data item of the file (at its file position), a known gap
// (position 0), or a placeholder whose item has not been found yet (cPlaceholder). Tables of long
// records hold a block for every item of the file, so a block holds no more than this: the
// samples of the loaded blocks are kept by their table.
struct TSignalBlock {
  static constexpr int64_t cPlaceholder = -1;

  int64_t fFilePosition = cPlaceholder;
  int32_t fStartTimeCount = 0;
  int32_t fTimeLength = 0;
  int32_t fStartBlockIndex = 0;
  int32_t fEndBlockIndex = 0;

  int32_t StartTimeCount() const { return fStartTimeCount; }
  int32_t TimeLength() const { return fTimeLength; }
  int32_t FinishTimeCount() const { return fStartTimeCount + fTimeLength - 1; }
  void SetFinishTimeCount(int32_t aValue) { fTimeLength = aValue - fStartTimeCount + 1; }
  bool Defined() const { return fFilePosition != cPlaceholder; }
  // No item backs the stretch (a known gap or a placeholder).
  bool IsGap() const { return fFilePosition <= 0; }
  int64_t FilePosition() const { return fFilePosition; }
  int32_t StartBlockIndex() const { return fStartBlockIndex; }
  int32_t EndBlockIndex() const { return fEndBlockIndex; }
  // A stretch no item backs: a known gap, or a placeholder when not defined.
  void SetNoItem(bool aDefined) { fFilePosition = aDefined ? 0 : cPlaceholder; }
};
static_assert(sizeof(TSignalBlock) == 24);

using TLoadBlockTimePosEvent = std::function<void(TObject* aSender, int32_t aStartTimeCount)>;

// Maps the time axis of one kind of data onto the items of a record file and reads them on
// demand. The blocks always cover 0 .. FinishTimeCount without holes or overlaps.
template <typename T>
class TSignalTable : public TObject {
 public:
  using TBlock = TSignalBlock;
  // What a loaded block holds: one array per channel.
  using TArrays = std::vector<std::vector<T>>;
  // Most blocks that hold their samples at once; beyond it the farthest one is released.
  static constexpr int32_t cMaxLoadedBlocks = 1000;

  TSignalTable(int32_t aChannelCount, int32_t aDataChannelCount);

  // Time length of an item whose cue carries none.
  virtual int32_t GetTimeLength(const TCuePoint& aCuePoint);
  // Reads a block's item into one array per channel; false when it cannot be read.
  virtual bool LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels);
  // Continuous tables: the samples of a channel from aStartTimeCount on; returns how many were
  // stored before the first stretch that could not be read (aBufferLength is not used). Event
  // tables: the events in aStartTimeCount .. aStartTimeCount + aTimeLength, both included, in
  // time order, at most aBufferLength; an item in the range that cannot be read raises
  // EReadError, so that events are never silently missing.
  virtual int32_t GetChannelBuf(int32_t aChannel, int32_t aStartTimeCount, int32_t aTimeLength,
                                T* aBuffer, int32_t aBufferLength);

  // The table from the complete, time-ordered cue list of the file's cue index. Cues that go
  // back in time or have no length are left out.
  void BuildSignalTable(const TCuePointList& aCuesList);
  // Adds the cues of one file block.
  void UpdateSignalTable(const TCuePointList& aCuesList, int32_t aBlockIndex);
  // Index of the block containing the time, or -1.
  int32_t SearchBlockByTimeCount(int64_t aStartTimeCount) const;
  int32_t SearchBlockByTimeCountRange(int64_t aStartTimeCount, int64_t aFinishTimeCount) const;
  // Every neighbour starts right after its predecessor, or is a known gap that follows the
  // predecessor's file block.
  bool IsContinuous() const;
  // The same check for the neighbours of what the last UpdateSignalTable changed; the rest of
  // the table was checked before and did not change.
  bool IsContinuousAfterUpdate() const;

  // Fills all aTimeLength elements: time before 0 or after the table, and stretches that cannot
  // be read, are OutOfSignal; gaps are zeros.
  template <typename U>
  void ReadChannel(int32_t aChannel, int64_t aStartTimeCount, int32_t aTimeLength, U* aOut);

  // Marks the placeholder at the time as a known gap.
  void DefineAsGap(int32_t aBlock);

  int32_t ChannelCount() const { return fChannelCount; }
  int32_t DataChannelCount() const { return fDataChannelCount; }
  int32_t StartTimeCount() const { return fStartTimeCount; }
  int32_t FinishTimeCount() const { return fFinishTimeCount; }
  TStream* Stream() const { return fStream; }
  void SetStream(TStream* aValue) { fStream = aValue; }
  T OutOfSignal() const { return fOutOfSignal; }
  void SetOutOfSignal(T aValue) { fOutOfSignal = aValue; }
  void SetOnLoadBlockTimePos(TLoadBlockTimePosEvent aValue) {
    fOnLoadBlockTimePos = std::move(aValue);
  }
  int32_t BlockCount() const { return static_cast<int32_t>(fSignalBlockList.size()); }
  const TBlock& Blocks(int32_t aIndex) const { return fSignalBlockList[aIndex]; }
  int32_t LoadedBlockCount() const { return static_cast<int32_t>(fLoaded.size()); }
  bool IsLoaded(int32_t aBlock) const {
    return fLoaded.count(fSignalBlockList[aBlock].fStartTimeCount) != 0;
  }
  // How far past its item's start an event of the table may lie.
  virtual int64_t MaxEventReach() const { return 0; }

 protected:
  void InsertCue(const TCuePoint& aCue, int32_t aBlockIndex);
  void Touch(int64_t aFrom, int64_t aTo);
  bool IsContinuousBetween(int32_t aFirst, int32_t aLast) const;
  void CheckChannelCount() const;
  void UpdateTimeRange();
  // The arrays of the block, loaded if needed, first releasing the loaded block farthest from it
  // when too many are loaded; raises EReadError with the reason when its item cannot be read.
  const TArrays& Load(int32_t aBlock);
  // Load for continuous reads: nullptr for an item that cannot be read.
  const TArrays* EnsureLoaded(int32_t aBlock);
  void Unload(const TBlock& aBlock);
  // Event tables need no blocks for the time between their items: a query looks at items only.
  virtual bool KeepsGaps() const { return true; }
  // Resolves a placeholder at the time through OnLoadBlockTimePos; the index of the block
  // containing the time afterwards, or -1.
  int32_t ResolveBlock(int64_t aTimeCount);
  // Reads aCount bytes at aOffset from the item at aItemPosition when the file holds them all.
  // Positions come from the file, so the sum is checked before it is formed.
  bool ReadAt(int64_t aItemPosition, int64_t aOffset, void* aBuffer, int32_t aCount);
  bool ReadItemHeader(int64_t aPosition, TDataItemHeaderRec& aHeader);
  // Reads the whole data of an event item into fRawItem; raises EReadError when it cannot.
  void ReadEventItem(const TBlock& aBlock);
  int32_t EventQuery(int64_t aFrom, int64_t aTo, T* aBuffer, int32_t aBufferLength);
  virtual int64_t EventTime(const T& aEvent) const { return 0; }

  std::vector<TBlock> fSignalBlockList;
  int32_t fChannelCount;
  int32_t fFinishTimeCount = -1;
  int32_t fStartTimeCount = 0;
  TStream* fStream = nullptr;
  T fOutOfSignal{};
  TLoadBlockTimePosEvent fOnLoadBlockTimePos;
  int32_t fDataChannelCount;
  std::map<int32_t, TArrays> fLoaded;  // the arrays of the loaded blocks, by start time
  int32_t fMaxItemLength = 0;          // longest time length of an item block
  mutable int32_t fLastFound = -1;     // the block the last search found
  int64_t fTouchedFrom = 0;            // time span changed by the last update
  int64_t fTouchedTo = -1;
  std::vector<uint8_t> fRawItem;
  std::vector<T> fEvents;
};

// Continuous 16-bit signals (respiration, battery) and the base of the ECG and
// electrode-quality tables.
class TSignalTableD : public TSignalTable<int16_t> {
 public:
  TSignalTableD(int32_t aChannelCount, int32_t aDataChannelCount)
      : TSignalTable(aChannelCount, aDataChannelCount) {}
  bool LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) override;
  using TSignalTable::GetChannelBuf;
  // The samples widened to 32 bits; on an error aTimeLength zeros and a debug log line.
  TIntegerDynArray GetChannelBuf(int32_t aChannel, int32_t aStartTimeCount, int32_t aTimeLength);
};

// ECG items coded by reconstruction method 0 (direct), 1 (leads III and augmented dropped) or
// 2 (ADPCM); monopolar methods 1 and 2 deliver 12 leads from 8 stored channels.
class TEcgSignalTable : public TSignalTableD {
 public:
  TEcgSignalTable(int32_t aChannelCount, int32_t aDataChannelCount, int32_t aReconstructionMethod,
                  TEcgLeadSystem aLeadSystem)
      : TSignalTableD(aChannelCount, aDataChannelCount),
        fReconstructionMethod(aReconstructionMethod),
        fLeadSystem(aLeadSystem) {}
  int32_t GetTimeLength(const TCuePoint& aCuePoint) override;
  bool LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) override;
  int32_t ReconstructionMethod() const { return fReconstructionMethod; }
  TEcgLeadSystem LeadSystem() const { return fLeadSystem; }

  // Time counts an ECG item of the given data size holds.
  static int32_t ItemTimeLength(int32_t aDataSize, int32_t aDataChannelCount, int32_t aMethod);
  // The stored channel a delivered lead is taken from, for leads copied as stored (I, II, V1..).
  static int32_t SourceChannelOf(int32_t aChannel);
  // Rebuilds the delivered leads from stored I, II, V1..V6; a lead whose stored channels are
  // missing stays empty.
  static void RebuildLeads(const std::vector<std::vector<int16_t>>& aStored, int32_t aTimeLength,
                           std::vector<std::vector<int16_t>>& aDelivered);

 private:
  bool Rebuilds() const;
  int32_t fReconstructionMethod;
  TEcgLeadSystem fLeadSystem;
  std::vector<std::vector<int16_t>> fStored;
  std::vector<int16_t*> fDecodeTargets;
};

// Electrode quality: one unsigned byte per electrode channel and second.
class TElQualitySignalTable : public TSignalTableD {
 public:
  TElQualitySignalTable(int32_t aChannelCount, int32_t aDataChannelCount)
      : TSignalTableD(aChannelCount, aDataChannelCount) {}
  int32_t GetTimeLength(const TCuePoint& aCuePoint) override;
  bool LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) override;
};

// Button event times (milliseconds).
class TButtonTable : public TSignalTable<int32_t> {
 public:
  TButtonTable() : TSignalTable(1, 1) {}
  int32_t GetTimeLength(const TCuePoint& aCuePoint) override;
  bool LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) override;
  int32_t GetChannelBuf(int32_t aChannel, int32_t aStartTimeCount, int32_t aTimeLength,
                        int32_t* aBuffer, int32_t aBufferLength) override;
  // Offsets are 16-bit, whatever length the item's cue gives.
  int64_t MaxEventReach() const override { return 65535; }

 protected:
  int64_t EventTime(const int32_t& aEvent) const override { return aEvent; }
  bool KeepsGaps() const override { return false; }
};

// Beats (time in milliseconds, heart rate).
class TBeatTable : public TSignalTable<TBeat> {
 public:
  TBeatTable() : TSignalTable(1, 1) {}
  // The last beat's offset + 1, read from the item.
  int32_t GetTimeLength(const TCuePoint& aCuePoint) override;
  // Time counts a beat item spans whose last beat lies aLastOffset after its start: the offset
  // + 1, at most the largest time; 0 for a negative offset.
  static int32_t ItemTimeLength(int32_t aLastOffset);
  bool LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) override;
  int32_t GetChannelBuf(int32_t aChannel, int32_t aStartTimeCount, int32_t aTimeLength,
                        TBeat* aBuffer, int32_t aBufferLength) override;
  int64_t MaxEventReach() const override;

 protected:
  int64_t EventTime(const TBeat& aEvent) const override { return aEvent.Time; }
  bool KeepsGaps() const override { return false; }

 private:
  // Largest beat offset found in a loaded item.
  int64_t fMaxLoadedOffset = 0;
};

template <typename T>
template <typename U>
void TSignalTable<T>::ReadChannel(int32_t aChannel, int64_t aStartTimeCount, int32_t aTimeLength,
                                  U* aOut) {
  int64_t t = aStartTimeCount;
  int32_t i = 0;
  auto fill = [&](int64_t n, U value) {
    for (int64_t j = 0; j < n; ++j) aOut[i + j] = value;
    i += static_cast<int32_t>(n);
    t += n;
  };
  while (i < aTimeLength) {
    const int64_t left = aTimeLength - i;
    if (t < 0) {
      fill(std::min(left, -t), static_cast<U>(fOutOfSignal));
      continue;
    }
    int32_t k = SearchBlockByTimeCount(t);
    if (k >= 0 && !fSignalBlockList[k].Defined()) k = ResolveBlock(t);
    if (k < 0) {
      fill(left, static_cast<U>(fOutOfSignal));
      break;
    }
    const int64_t n =
        std::min<int64_t>(left, int64_t{fSignalBlockList[k].FinishTimeCount()} - t + 1);
    if (!fSignalBlockList[k].Defined()) {
      fill(n, static_cast<U>(fOutOfSignal));
      continue;
    }
    if (fSignalBlockList[k].IsGap()) {
      fill(n, U{});
      continue;
    }
    const TArrays* channels = EnsureLoaded(k);
    const int64_t from = t - fSignalBlockList[k].fStartTimeCount;
    if (!channels || aChannel < 0 || aChannel >= static_cast<int32_t>(channels->size()) ||
        static_cast<int64_t>((*channels)[aChannel].size()) < from + n) {
      fill(n, static_cast<U>(fOutOfSignal));
      continue;
    }
    const T* src = (*channels)[aChannel].data() + from;
    // Runs of a fixed length, which the compiler turns into vector instructions.
    constexpr int64_t kRun = 16;
    int64_t j = 0;
    for (; j + kRun <= n; j += kRun)
      for (int64_t r = 0; r < kRun; ++r) aOut[i + j + r] = static_cast<U>(src[j + r]);
    for (; j < n; ++j) aOut[i + j] = static_cast<U>(src[j]);
    i += static_cast<int32_t>(n);
    t += n;
  }
}

extern template class TSignalTable<int16_t>;
extern template class TSignalTable<int32_t>;
extern template class TSignalTable<TBeat>;
