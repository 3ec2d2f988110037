/*
 * Maps the time axis of each kind of recorded data onto the data items of a record file, and reads
 * those items on demand. BuildSignalTable creates the ordered block list from a full cue list.
 * UpdateSignalTable adds one file block's cues through InsertCue, which splits placeholders and
 * known gaps around each new item. SearchBlockByTimeCount finds the block for a time and keeps
 * fLastFound as a shared hint for the next search. Continuous reads (ReadChannel, GetChannelBuf)
 * resolve placeholders and then load items into fLoaded, keyed by block start time. Event tables
 * query items through EventQuery, and each subclass decodes one item format in LoadBlock, after
 * CheckChannelCount has confirmed that the channel counts are set.
 */
#include "container/SignalTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "container/AdpcmDecoder.h"
#include "platform/DebugOutput.h"
#include "platform/Exceptions.h"

namespace {

// Largest time count, the int32 range. Time sums are formed in int64 and compared against it, so a
// start plus a length can exceed it before being rejected or clamped.
constexpr int64_t cMaxTime = std::numeric_limits<int32_t>::max();
// Largest data size of one item: a data block less its own header and the item header.
constexpr int32_t cMaxItemDataSize = cDaziBlockItemCapacity - cDataItemHeaderSize;

// The position of an item as a block keeps it: a position taken from the file where no item can
// lie (0 is the file header's, and marks a gap in a block) reads as beyond the file's end, never
// as a gap or a placeholder.
int64_t ItemPosition(int64_t aPosition) {
  // Example: positions 0 and -5 both become INT64_MAX. Such a block counts as a defined item
  // rather than a gap, but ReadAt rejects it as lying past the file's size, so loading it fails.
  return aPosition <= 0 ? std::numeric_limits<int64_t>::max() : aPosition;
}

// The file block holding an item at a position taken from the file, whatever its value.
int32_t FileBlockOf(int64_t aPosition) {
  // Positions in the first two file blocks map to index 0, and later ones map to position / block
  // size - 1. With block size B, position 5B+10 gives 4. Huge positions are clamped to cMaxTime.
  if (aPosition < 2 * int64_t{cDaziBlockSize}) return 0;
  return static_cast<int32_t>(std::min<int64_t>(aPosition / cDaziBlockSize - 1, cMaxTime));
}

}  // namespace

// ---- TSignalTable

template <typename T>
TSignalTable<T>::TSignalTable(int32_t aChannelCount, int32_t aDataChannelCount)
    : fChannelCount(aChannelCount), fDataChannelCount(aDataChannelCount) {}

// Two bytes per sample for each data channel. Example: DataSize 3200 with 8 data channels gives
// 3200 / 16 = 200 time counts. The channel check comes first, so the divisor is never zero.
template <typename T>
int32_t TSignalTable<T>::GetTimeLength(const TCuePoint& aCuePoint) {
  CheckChannelCount();
  return aCuePoint.DataSize / (fDataChannelCount * 2);
}

// The base format has no decoder: every load fails, so Load raises EReadError for any item of such
// a table.
template <typename T>
bool TSignalTable<T>::LoadBlock(const TBlock&, TArrays&) {
  return false;
}

template <typename T>
void TSignalTable<T>::CheckChannelCount() const {
  // Both counts must be positive, because the time-length formulas divide by fDataChannelCount.
  if (fChannelCount <= 0 || fDataChannelCount <= 0)
    throw EInvalidOperation("ChannelCount not assigned");
}

template <typename T>
void TSignalTable<T>::UpdateTimeRange() {
  // An empty table gets start 0 and finish -1, so finish - start + 1 gives a length of 0.
  if (fSignalBlockList.empty()) {
    fStartTimeCount = 0;
    fFinishTimeCount = -1;
    return;
  }
  // Taking the first block's start and the last block's finish relies on the list being kept in
  // time order without overlaps.
  fStartTimeCount = fSignalBlockList.front().fStartTimeCount;
  fFinishTimeCount = fSignalBlockList.back().FinishTimeCount();
}

template <typename T>
bool TSignalTable<T>::ReadAt(int64_t aItemPosition, int64_t aOffset, void* aBuffer,
                             int32_t aCount) {
  // Non-positive item positions (known gaps, placeholders and the file header's position 0) are
  // never read.
  if (!fStream || aItemPosition <= 0 || aOffset < 0 || aCount < 0) return false;
  const int64_t size = fStream->Size();
  // Checks that aItemPosition + aOffset + aCount <= size without forming the sum, which could
  // overflow for a position such as INT64_MAX. The first test keeps size - aItemPosition
  // non-negative. Example: size 1000, item at 900, offset 16, count 100: 16 > 1000 - 900 - 100 =
  // 0, so the read is refused.
  if (aItemPosition > size || aOffset > size - aItemPosition - aCount) return false;
  fStream->SetPosition(aItemPosition + aOffset);
  // A short read counts as a failure.
  return fStream->Read(aBuffer, aCount) == aCount;
}

template <typename T>
bool TSignalTable<T>::ReadItemHeader(int64_t aPosition, TDataItemHeaderRec& aHeader) {
  return ReadAt(aPosition, 0, &aHeader, sizeof(aHeader));
}

template <typename T>
void TSignalTable<T>::ReadEventItem(const TBlock& aBlock) {
  // The message prefix is built once, so every error below names the item's file position.
  const std::string where = "The item at file position " + std::to_string(aBlock.fFilePosition);
  TDataItemHeaderRec header;
  if (!ReadItemHeader(aBlock.fFilePosition, header))
    throw EReadError(where + " lies outside the file");
  // The size is bounded before the resize, so a damaged header cannot request an allocation larger
  // than one data block.
  if (header.DataSize > cMaxItemDataSize)
    throw EReadError(where + " claims " + std::to_string(header.DataSize) +
                     " bytes, more than a data block holds");
  // fRawItem is a member reused by every item read, so its capacity carries over from one read to
  // the next.
  fRawItem.resize(header.DataSize);
  if (!ReadAt(aBlock.fFilePosition, cDataItemHeaderSize, fRawItem.data(), header.DataSize))
    throw EReadError(where + " runs past the end of the file");
}

template <typename T>
void TSignalTable<T>::BuildSignalTable(const TCuePointList& aCuesList) {
  CheckChannelCount();
  // Loaded arrays are keyed by start time, which the new list may give to other items, so all of
  // them are dropped.
  fLoaded.clear();
  fSignalBlockList.clear();
  // An item per cue, and a gap before each cue that does not follow its predecessor.
  size_t gaps = 0;
  // The first pass only counts gaps to size the reservation. The second pass may skip cues or
  // learn their lengths from item headers, so the reserve is a capacity hint. Example: cues 0
  // (length 100) and 150 (length 50) give one gap and a reserve of 3.
  int64_t previousEnd = 0;
  for (const TCuePoint& cue : aCuesList) {
    gaps += KeepsGaps() && cue.CueTime > previousEnd;
    previousEnd = int64_t{cue.CueTime} + cue.CueTimeLength;
  }
  fSignalBlockList.reserve(aCuesList.size() + gaps);
  // e is the first time after the last accepted item. A cue starting before it overlaps or goes
  // back in time, and is skipped.
  int64_t e = 0;
  // The cue is taken by value because its DataSize and CueTimeLength may be filled in from the
  // item header.
  for (TCuePoint cue : aCuesList) {
    if (cue.CueTime < e) continue;
    if (cue.CueTimeLength == 0) {
      // The cue index may leave the length out; the item's own header gives its size.
      TDataItemHeaderRec header;
      // A cue whose item header cannot be read is dropped.
      if (!ReadItemHeader(cue.CuePosition, header)) continue;
      cue.DataSize = header.DataSize;
      cue.CueTimeLength = GetTimeLength(cue);
    }
    const int64_t length = cue.CueTimeLength;
    // Example: CueTime = cMaxTime with length 2 ends at cMaxTime + 1, so the cue is dropped.
    // Lengths of zero or less, such as a GetTimeLength result of 0, are dropped as well.
    if (length <= 0 || cue.CueTime + length - 1 > cMaxTime) continue;
    const int32_t fileBlock = FileBlockOf(cue.CuePosition);
    // The gap covers e .. CueTime - 1. Example: e = 100 and a cue at 150 give a known gap starting
    // at 100 with length 50, tagged with the next item's file block.
    if (e < cue.CueTime && KeepsGaps()) {
      TBlock gap;
      gap.fStartTimeCount = static_cast<int32_t>(e);
      gap.fTimeLength = static_cast<int32_t>(cue.CueTime - e);
      gap.fStartBlockIndex = gap.fEndBlockIndex = fileBlock;
      gap.SetNoItem(true);
      fSignalBlockList.push_back(gap);
    }
    TBlock block;
    block.fStartTimeCount = cue.CueTime;
    block.fTimeLength = static_cast<int32_t>(length);
    // Positions that cannot hold an item become unreadable items rather than gaps or placeholders.
    block.fFilePosition = ItemPosition(cue.CuePosition);
    block.fStartBlockIndex = block.fEndBlockIndex = fileBlock;
    // fMaxItemLength feeds MaxEventReach in beat tables.
    fMaxItemLength = std::max(fMaxItemLength, block.fTimeLength);
    fSignalBlockList.push_back(block);
    e = cue.CueTime + length;
  }
  UpdateTimeRange();
}

template <typename T>
void TSignalTable<T>::UpdateSignalTable(const TCuePointList& aCuesList, int32_t aBlockIndex) {
  // Starting with an empty span (from > to) makes IsContinuousAfterUpdate look only at what this
  // update changes.
  fTouchedFrom = std::numeric_limits<int64_t>::max();
  fTouchedTo = std::numeric_limits<int64_t>::min();
  // Cues are inserted one by one; each insertion may shift block indices for the next one.
  for (const TCuePoint& cue : aCuesList) InsertCue(cue, aBlockIndex);
  UpdateTimeRange();
}

template <typename T>
void TSignalTable<T>::Touch(int64_t aFrom, int64_t aTo) {
  fTouchedFrom = std::min(fTouchedFrom, aFrom);
  fTouchedTo = std::max(fTouchedTo, aTo);
}

template <typename T>
void TSignalTable<T>::InsertCue(const TCuePoint& aCue, int32_t aBlockIndex) {
  CheckChannelCount();
  const int64_t a = aCue.CueTime;
  const int64_t b = aCue.CueTimeLength;
  // Rejects negative starts, non-positive lengths and items ending past cMaxTime.
  if (a < 0 || b <= 0 || a + b - 1 > cMaxTime) return;

  int32_t k = SearchBlockByTimeCount(a);
  // A real item already holds the start time: either the same file block was inserted before, or
  // an earlier file block's item overlaps the new one.
  if (k >= 0 && !fSignalBlockList[k].IsGap()) {
    TBlock& held = fSignalBlockList[k];
    if (held.fStartBlockIndex == aBlockIndex) return;  // this file block was added before
    // Another file block's item reaches into the new one: it ends where the new one starts, and
    // the time it gives up is added to the stretch after it (or becomes a known gap).
    const int32_t oldFinish = held.FinishTimeCount();
    // The old item's whole span is recorded before it shrinks, so the continuity check covers it.
    Touch(held.fStartTimeCount, oldFinish);
    const int32_t fromBlock = held.fStartBlockIndex, toBlock = held.fEndBlockIndex;
    int32_t next = k + 1;
    // If the old item starts exactly at a, it is dropped and its loaded arrays are released first,
    // since they are keyed by start time. Otherwise it is cut to end at a - 1. Example: held
    // 100..299 and a = 200 give held 100..199, with oldFinish 299.
    if (held.fStartTimeCount == a) {
      Unload(held);
      fSignalBlockList.erase(fSignalBlockList.begin() + k);
      next = k;
    } else {
      held.SetFinishTimeCount(static_cast<int32_t>(a - 1));
    }
    // A following gap or placeholder is stretched back to start at a, keeping its finish. Example:
    // gap 300..399 becomes 200..399. Otherwise a known gap a..oldFinish is inserted with the old
    // item's file block indices.
    if (next < BlockCount() && fSignalBlockList[next].IsGap()) {
      TBlock& following = fSignalBlockList[next];
      const int32_t finish = following.FinishTimeCount();
      following.fStartTimeCount = static_cast<int32_t>(a);
      following.SetFinishTimeCount(finish);
    } else {
      TBlock freed;
      freed.fStartTimeCount = static_cast<int32_t>(a);
      freed.fTimeLength = static_cast<int32_t>(oldFinish - a + 1);
      freed.fStartBlockIndex = fromBlock;
      freed.fEndBlockIndex = toBlock;
      freed.SetNoItem(true);
      fSignalBlockList.insert(fSignalBlockList.begin() + next, std::move(freed));
    }
    // Indices have shifted. The search now finds the gap starting at a, which the code below
    // splits around the new item.
    k = SearchBlockByTimeCount(a);
  }

  int64_t p, q;
  int32_t s, r;
  bool containerDefined = false;
  int32_t at;
  if (k < 0) {
    // The new stretch lies after everything known.
    p = fSignalBlockList.empty() ? 0 : int64_t{fSignalBlockList.back().FinishTimeCount()} + 1;
    s = fSignalBlockList.empty() ? 0 : fSignalBlockList.back().fEndBlockIndex + 1;
    // Example: last block ends at 499 in file block 3, and a = 600, b = 100, aBlockIndex = 5. This
    // gives p = 500, s = 4, q = 699, r = 5, and a left part 500..599.
    q = a + b - 1;
    r = aBlockIndex;
    at = BlockCount();
  } else {
    // A placeholder or a known gap is split around the new item.
    const TBlock& c = fSignalBlockList[k];
    // The container's bounds and file blocks are kept for the parts left on either side of the
    // item. containerDefined keeps those parts as known gaps when the container was one.
    p = c.fStartTimeCount;
    q = c.FinishTimeCount();
    s = c.fStartBlockIndex;
    r = c.fEndBlockIndex;
    containerDefined = c.Defined();
    fSignalBlockList.erase(fSignalBlockList.begin() + k);
    at = k;
  }
  // The whole container is recorded as changed, not just the item.
  Touch(p, q);
  if (p < a) {
    TBlock left;
    left.fStartTimeCount = static_cast<int32_t>(p);
    left.fTimeLength = static_cast<int32_t>(a - p);
    left.fStartBlockIndex = s;
    left.fEndBlockIndex = aBlockIndex - 1;
    // Nothing can fill it when no file block comes before this one, or when the stretch before
    // it ends in the file block right before this one.
    left.SetNoItem(containerDefined || aBlockIndex == 0 ||
                   (at > 0 && fSignalBlockList[at - 1].Defined() &&
                    fSignalBlockList[at - 1].fEndBlockIndex == aBlockIndex - 1));
    fSignalBlockList.insert(fSignalBlockList.begin() + at++, std::move(left));
  }
  TBlock item;
  item.fStartTimeCount = static_cast<int32_t>(a);
  // The item is clipped to its container so it never overlaps the next block. Example: container
  // 200..399 with a = 300, b = 150 gives length 100 (300..399).
  item.fTimeLength = static_cast<int32_t>(std::min(b, q - a + 1));
  item.fFilePosition = ItemPosition(aCue.CuePosition);
  item.fStartBlockIndex = item.fEndBlockIndex = aBlockIndex;
  fMaxItemLength = std::max(fMaxItemLength, item.fTimeLength);
  const int64_t itemFinish = item.FinishTimeCount();
  // Post-increment keeps the inserted order left, item, right.
  fSignalBlockList.insert(fSignalBlockList.begin() + at++, std::move(item));
  // The right part covers itemFinish + 1 .. q in file blocks aBlockIndex + 1 .. r. It stays a
  // placeholder unless the container was a known gap.
  if (itemFinish < q) {
    TBlock right;
    right.fStartTimeCount = static_cast<int32_t>(itemFinish + 1);
    right.fTimeLength = static_cast<int32_t>(q - itemFinish);
    right.fStartBlockIndex = aBlockIndex + 1;
    right.fEndBlockIndex = r;
    right.SetNoItem(containerDefined);
    fSignalBlockList.insert(fSignalBlockList.begin() + at, std::move(right));
  }
}

template <typename T>
int32_t TSignalTable<T>::SearchBlockByTimeCount(int64_t aStartTimeCount) const {
  // Reading goes forward: the block found last, or the one after it, mostly holds the time.
  for (const int32_t k : {fLastFound, fLastFound + 1}) {
    if (k >= 0 && k < BlockCount() && fSignalBlockList[k].fStartTimeCount <= aStartTimeCount &&
        aStartTimeCount <= fSignalBlockList[k].FinishTimeCount()) {
      fLastFound = k;
      return k;
    }
  }
  // Binary search: upper_bound finds the first block starting after the time, and the block before
  // it is the only candidate. Example: blocks 0..99 and 100..199 with t = 150 give upper_bound
  // index 2, then candidate 1, and 150 <= 199.
  auto it =
      std::upper_bound(fSignalBlockList.begin(), fSignalBlockList.end(), aStartTimeCount,
                       [](int64_t t, const TBlock& block) { return t < block.fStartTimeCount; });
  // -1 for a time before the first block or past the candidate's finish, that is, beyond the
  // table.
  if (it == fSignalBlockList.begin()) return -1;
  --it;
  if (aStartTimeCount > it->FinishTimeCount()) return -1;
  fLastFound = static_cast<int32_t>(it - fSignalBlockList.begin());
  return fLastFound;
}

template <typename T>
int32_t TSignalTable<T>::SearchBlockByTimeCountRange(int64_t aStartTimeCount,
                                                     int64_t aFinishTimeCount) const {
  // An empty range finds nothing; otherwise only the range's start is searched.
  if (aFinishTimeCount < aStartTimeCount) return -1;
  return SearchBlockByTimeCount(aStartTimeCount);
}

template <typename T>
bool TSignalTable<T>::IsContinuous() const {
  // An empty table gives a last index of -1, so the loop does not run and the result is true.
  return IsContinuousBetween(0, BlockCount() - 1);
}

template <typename T>
bool TSignalTable<T>::IsContinuousAfterUpdate() const {
  // No change was recorded since the span was reset, so nothing needs checking.
  if (fTouchedTo < fTouchedFrom) return true;
  // From the block before the changed span to the block after it.
  auto first =
      std::upper_bound(fSignalBlockList.begin(), fSignalBlockList.end(), fTouchedFrom,
                       [](int64_t t, const TBlock& block) { return t < block.fStartTimeCount; });
  auto last =
      std::upper_bound(fSignalBlockList.begin(), fSignalBlockList.end(), fTouchedTo,
                       [](int64_t t, const TBlock& block) { return t < block.fStartTimeCount; });
  // upper_bound on fTouchedFrom gives the block after the one holding it, so -2 reaches the block
  // before the changed span. upper_bound on fTouchedTo gives the block after the span, and +1 adds
  // one more. Example: span inside block 5 with block 6 starting after it gives 4..7.
  const int32_t from = static_cast<int32_t>(first - fSignalBlockList.begin()) - 2;
  const int32_t to = static_cast<int32_t>(last - fSignalBlockList.begin()) + 1;
  return IsContinuousBetween(std::max(from, 0), std::min(to, BlockCount() - 1));
}

template <typename T>
bool TSignalTable<T>::IsContinuousBetween(int32_t aFirst, int32_t aLast) const {
  for (int32_t i = aFirst + 1; i <= aLast; ++i) {
    const TBlock& first = fSignalBlockList[i - 1];
    const TBlock& second = fSignalBlockList[i];
    // Blocks whose times adjoin pass. A time jump is allowed only before a known gap that starts
    // in the predecessor's end file block or the one right after it.
    if (int64_t{first.FinishTimeCount()} + 1 == second.fStartTimeCount) continue;
    const bool followingGap = second.Defined() && second.IsGap() &&
                              (second.fStartBlockIndex == first.fEndBlockIndex ||
                               second.fStartBlockIndex == first.fEndBlockIndex + 1);
    if (!followingGap) return false;
  }
  return true;
}

template <typename T>
void TSignalTable<T>::DefineAsGap(int32_t aBlock) {
  TBlock& block = fSignalBlockList[aBlock];
  // The block's arrays are released under its start time before it turns into a known gap.
  Unload(block);
  block.SetNoItem(true);
}

template <typename T>
void TSignalTable<T>::Unload(const TBlock& aBlock) {
  // Erasing a start time that is not loaded does nothing.
  fLoaded.erase(aBlock.fStartTimeCount);
}

template <typename T>
const typename TSignalTable<T>::TArrays& TSignalTable<T>::Load(int32_t aBlock) {
  const TBlock& block = fSignalBlockList[aBlock];
  // A cache hit returns the stored arrays without reading the file.
  if (auto loaded = fLoaded.find(block.fStartTimeCount); loaded != fLoaded.end())
    return loaded->second;
  TArrays channels;
  // Eviction happens only above the cap, so the loaded count can reach cMaxLoadedBlocks + 1 and
  // then stays there.
  if (LoadedBlockCount() > cMaxLoadedBlocks) {
    // The loaded block farthest in time (the first or the last one) is released; its arrays take
    // this block's samples, so that reading on allocates nothing.
    const auto first = fLoaded.begin(), last = std::prev(fLoaded.end());
    // The distances from the block's start to the first and last loaded start times are compared,
    // and ties release the first. Example: block at 5000, loaded starts 0 and 9000: 5000 >= 4000,
    // so the block at 0 is released.
    const auto farthest = int64_t{block.fStartTimeCount} - first->first >=
                                  int64_t{last->first} - block.fStartTimeCount
                              ? first
                              : last;
    channels = std::move(farthest->second);
    fLoaded.erase(farthest);
  }
  // When loading fails, the arrays taken from the released block are discarded and that block
  // stays unloaded.
  if (!LoadBlock(block, channels))
    throw EReadError("The item at file position " + std::to_string(block.fFilePosition) +
                     " cannot be read");
  // std::map keeps references to elements valid until they are erased, so the reference stays
  // usable until this block is unloaded.
  return fLoaded.emplace(block.fStartTimeCount, std::move(channels)).first->second;
}

template <typename T>
const typename TSignalTable<T>::TArrays* TSignalTable<T>::EnsureLoaded(int32_t aBlock) {
  try {
    // Only exceptions derived from Exception are turned into nullptr; other exception types pass
    // through.
    return &Load(aBlock);
  } catch (const Exception& e) {
    // A stretch of signal that cannot be read reads as no data; the query goes on with the next.
    DebugOutput("LoadBlock Exception " + e.Message());
    return nullptr;
  }
}

template <typename T>
int32_t TSignalTable<T>::ResolveBlock(int64_t aTimeCount) {
  int32_t k = SearchBlockByTimeCount(aTimeCount);
  // Not found, or already a defined block (item or known gap): nothing to resolve.
  if (k < 0 || fSignalBlockList[k].Defined()) return k;
  // The handler gets the time truncated to int32 and may change the list. Without a handler, the
  // placeholder becomes a known gap.
  if (fOnLoadBlockTimePos)
    fOnLoadBlockTimePos(this, static_cast<int32_t>(aTimeCount));
  else
    DefineAsGap(k);
  // The list is searched again because indices may have moved. The result can still be a
  // placeholder if the handler did not resolve it, so callers check Defined.
  return SearchBlockByTimeCount(aTimeCount);
}

template <typename T>
int32_t TSignalTable<T>::GetChannelBuf(int32_t aChannel, int32_t aStartTimeCount,
                                       int32_t aTimeLength, T* aBuffer, int32_t) {
  if (aTimeLength <= 0) return 0;
  int64_t t = aStartTimeCount;
  int32_t k = SearchBlockByTimeCount(t);
  // A start outside the table fills the whole buffer with OutOfSignal and reports the full length.
  if (k < 0) {
    std::fill(aBuffer, aBuffer + aTimeLength, fOutOfSignal);
    return aTimeLength;
  }
  int32_t stored = 0;
  // Example: table 0..999, start 900, length 200: block copies give 100 samples, then time 1000 is
  // not found, so the result is 100.
  while (stored < aTimeLength) {
    k = ResolveBlock(t);
    if (k < 0 || !fSignalBlockList[k].Defined()) return stored;
    // n is clipped to the end of the current block, so each pass handles one block.
    const int64_t n = std::min<int64_t>(aTimeLength - stored,
                                        int64_t{fSignalBlockList[k].FinishTimeCount()} - t + 1);
    if (fSignalBlockList[k].IsGap()) {
      std::fill(aBuffer + stored, aBuffer + stored + n, T{});
    } else {
      const TArrays* channels = EnsureLoaded(k);
      const int64_t from = t - fSignalBlockList[k].fStartTimeCount;
      // A missing channel or a short array stops the read here, like an unreadable item.
      if (!channels || aChannel < 0 || aChannel >= static_cast<int32_t>(channels->size()) ||
          static_cast<int64_t>((*channels)[aChannel].size()) < from + n)
        return stored;
      std::copy_n((*channels)[aChannel].data() + from, n, aBuffer + stored);
    }
    stored += static_cast<int32_t>(n);
    t += n;
  }
  return stored;
}

template <typename T>
int32_t TSignalTable<T>::EventQuery(int64_t aFrom, int64_t aTo, T* aBuffer, int32_t aBufferLength) {
  // An empty buffer or a reversed range gives no events.
  if (aBufferLength <= 0 || aTo < aFrom) return 0;
  const size_t limit = static_cast<size_t>(aBufferLength);
  fEvents.clear();
  auto byTime = [this](const T& x, const T& y) { return EventTime(x) < EventTime(y); };
  // Items are ordered by start; an item's events lie from its start to start + reach.
  const int64_t firstStart = aFrom - MaxEventReach();
  auto it =
      std::lower_bound(fSignalBlockList.begin(), fSignalBlockList.end(), firstStart,
                       [](const TBlock& block, int64_t t) { return block.fStartTimeCount < t; });
  // Items that start after threshold can only hold later events, so the scan stops there.
  int64_t threshold = aTo;
  for (int32_t k = static_cast<int32_t>(it - fSignalBlockList.begin()); k < BlockCount(); ++k) {
    if (fSignalBlockList[k].fStartTimeCount > threshold) break;
    // Known gaps and placeholders both count as gaps here and are skipped without resolving them.
    if (fSignalBlockList[k].IsGap()) continue;
    // Load is used rather than EnsureLoaded, so an unreadable item raises instead of leaving
    // events out.
    for (const T& event : Load(k)[0]) {
      const int64_t time = EventTime(event);
      if (time >= aFrom && time <= aTo) fEvents.push_back(event);
    }
    // Example: limit 3 with kept times 10, 20, 30 sets threshold to 30, and an item starting at 40
    // ends the scan. Ties at the threshold keep their found order through stable_sort.
    if (fEvents.size() >= limit) {
      // Keep the earliest events; a later item can only add events from its start on.
      std::stable_sort(fEvents.begin(), fEvents.end(), byTime);
      fEvents.resize(limit);
      threshold = EventTime(fEvents.back());
    }
  }
  // The final sort and cut also cover scans that never reached the limit.
  std::stable_sort(fEvents.begin(), fEvents.end(), byTime);
  const size_t n = std::min(fEvents.size(), limit);
  std::copy_n(fEvents.begin(), n, aBuffer);
  return static_cast<int32_t>(n);
}

// The explicit instantiations match the header's extern template declarations, so these member
// definitions are compiled here only.
template class TSignalTable<int16_t>;
template class TSignalTable<int32_t>;
template class TSignalTable<TBeat>;

// ---- TSignalTableD

bool TSignalTableD::LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) {
  // Samples are interleaved: channel c at time t is word t * fChannelCount + c, two bytes each.
  // The size is checked before the buffer grows.
  const int64_t count = int64_t{aSignalBlock.fTimeLength} * fChannelCount;
  if (count * 2 > cMaxItemDataSize) return false;
  fRawItem.resize(static_cast<size_t>(count * 2));
  if (!ReadAt(aSignalBlock.fFilePosition, cDataItemHeaderSize, fRawItem.data(),
              static_cast<int32_t>(count * 2)))
    return false;
  const int16_t* words = reinterpret_cast<const int16_t*>(fRawItem.data());
  aChannels.resize(static_cast<size_t>(fChannelCount));
  for (auto& channel : aChannels) channel.resize(static_cast<size_t>(aSignalBlock.fTimeLength));
  for (int32_t t = 0; t < aSignalBlock.fTimeLength; ++t) {
    for (int32_t c = 0; c < fChannelCount; ++c) {
      int16_t v;
      // memcpy reads each word from the byte buffer without assuming int16 alignment.
      std::memcpy(&v, &words[t * fChannelCount + c], sizeof(v));
      // The value 32766 is delivered as 0.
      aChannels[c][t] = v == 32766 ? 0 : v;
    }
  }
  return true;
}

TIntegerDynArray TSignalTableD::GetChannelBuf(int32_t aChannel, int32_t aStartTimeCount,
                                              int32_t aTimeLength) {
  // A negative length gives an empty array.
  TIntegerDynArray result(static_cast<size_t>(std::max(aTimeLength, 0)));
  try {
    // ReadChannel fills every element, widening each sample through static_cast, and uses
    // OutOfSignal for stretches it cannot read.
    ReadChannel(aChannel, aStartTimeCount, aTimeLength, result.data());
  } catch (const std::exception& e) {
    DebugOutput(std::string("GetChannelBuf Exception ") + e.what());
    std::fill(result.begin(), result.end(), 0);
  }
  return result;
}

// ---- TEcgSignalTable

int32_t TEcgSignalTable::ItemTimeLength(int32_t aDataSize, int32_t aDataChannelCount,
                                        int32_t aMethod) {
  // No data channels gives no time.
  if (aDataChannelCount <= 0) return 0;
  if (aMethod == 2) {
    // Method 2 holds 4 header bytes per channel, then two samples per byte. Example: 832 bytes
    // with 8 channels gives 800 code bytes and 800 * 2 / 8 = 200 time counts; a direct item of 200
    // counts takes 3200 bytes.
    const int64_t codes = int64_t{aDataSize} - 4 * int64_t{aDataChannelCount};
    return codes <= 0 ? 0 : static_cast<int32_t>(codes * 2 / aDataChannelCount);
  }
  return aDataSize / (aDataChannelCount * 2);
}

int32_t TEcgSignalTable::GetTimeLength(const TCuePoint& aCuePoint) {
  CheckChannelCount();
  return ItemTimeLength(aCuePoint.DataSize, fDataChannelCount, fReconstructionMethod);
}

int32_t TEcgSignalTable::SourceChannelOf(int32_t aChannel) {
  // Delivered leads 0 and 1 come from stored 0 and 1. Leads from 6 on come from stored channel
  // minus 4, so lead 11 comes from stored 7.
  if (aChannel <= 1) return aChannel;
  if (aChannel >= 6) return aChannel - 4;
  return -1;  // III and the augmented leads are computed from I and II
}

namespace {

int16_t Clamp16(int32_t v) {
  // Saturates to the int16 range instead of wrapping.
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

}  // namespace

void TEcgSignalTable::RebuildLeads(const std::vector<std::vector<int16_t>>& aStored,
                                   int32_t aTimeLength,
                                   std::vector<std::vector<int16_t>>& aDelivered) {
  const int32_t stored = static_cast<int32_t>(aStored.size());
  for (int32_t i = 0; i < static_cast<int32_t>(aDelivered.size()); ++i) {
    std::vector<int16_t>& out = aDelivered[i];
    const int32_t source = SourceChannelOf(i);
    if (source >= 0) {
      // A source beyond the stored channels leaves the delivered lead as it was, which LoadBlock
      // has cleared.
      if (source < stored) out = aStored[source];
      continue;
    }
    // Leads 2..5 need stored channels 0 and 1, which must hold at least aTimeLength samples.
    if (stored < 2) continue;
    const std::vector<int16_t>& lI = aStored[0];
    const std::vector<int16_t>& lII = aStored[1];
    out.resize(static_cast<size_t>(aTimeLength));
    for (int32_t t = 0; t < aTimeLength; ++t) {
      // Example: a = 100, b = 300 give III 200, aVR -200, aVL (200 - 300) / 2 = -50 and aVF (600 -
      // 100) / 2 = 250. Integer division truncates toward zero.
      const int32_t a = lI[t], b = lII[t];
      int32_t v;
      switch (i) {
        case 2:
          v = b - a;
          break;  // III
        case 3:
          v = -((a + b) / 2);
          break;  // aVR
        case 4:
          v = (2 * a - b) / 2;
          break;  // aVL
        default:
          v = (2 * b - a) / 2;
          break;  // aVF
      }
      out[t] = Clamp16(v);
    }
  }
}

bool TEcgSignalTable::Rebuilds() const {
  // Leads are rebuilt only for monopolar records coded by method 1 or 2.
  return (fReconstructionMethod == 1 || fReconstructionMethod == 2) && fLeadSystem == esMonopolar;
}

bool TEcgSignalTable::LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) {
  // Position 0 is a known gap. Placeholders pass this test, but ReadAt refuses their non-positive
  // position.
  if (aSignalBlock.fFilePosition == 0) return false;
  const int32_t tl = aSignalBlock.fTimeLength;
  const int32_t dch = fDataChannelCount;
  const bool adpcm = fReconstructionMethod == 2;
  // ADPCM: a header per channel, then half a byte per sample (an odd count takes a whole byte).
  const int64_t need =
      adpcm ? (int64_t{tl} + 1) / 2 * dch + 4 * int64_t{dch} : int64_t{tl} * dch * 2;
  // The size is checked before the member buffer grows.
  if (need > cMaxItemDataSize) return false;
  fRawItem.resize(static_cast<size_t>(need));
  if (!ReadAt(aSignalBlock.fFilePosition, cDataItemHeaderSize, fRawItem.data(),
              static_cast<int32_t>(need)))
    return false;

  // The stored channels go straight into the block's arrays, unless leads are rebuilt from them.
  const bool asStored = !Rebuilds() && fChannelCount == dch;
  // fStored is a member reused across loads, so its arrays keep their capacity.
  std::vector<std::vector<int16_t>>& stored = asStored ? aChannels : fStored;
  stored.resize(static_cast<size_t>(dch));
  for (auto& channel : stored) channel.resize(static_cast<size_t>(tl));
  if (adpcm) {
    fDecodeTargets.resize(static_cast<size_t>(dch));
    // One output pointer per channel. The item counts as read only when DecodeItem reports exactly
    // tl samples.
    for (int32_t c = 0; c < dch; ++c) fDecodeTargets[c] = stored[c].data();
    if (TAdpcmDecoder::DecodeItem(fRawItem.data(), fRawItem.size(), dch, fDecodeTargets.data(),
                                  tl) != tl)
      return false;
  } else {
    const bool direct = fReconstructionMethod != 1;
    for (int32_t t = 0; t < tl; ++t) {
      for (int32_t c = 0; c < dch; ++c) {
        int16_t v;
        // Sample t of channel c starts at byte (t * dch + c) * 2.
        std::memcpy(&v, &fRawItem[(size_t{static_cast<size_t>(t)} * dch + c) * 2], sizeof(v));
        // Method 0 marks a lost sample with 32766; rebuilt leads use stored values as they are.
        stored[c][t] = (direct && v == 32766) ? 0 : v;
      }
    }
  }
  if (asStored) return true;
  aChannels.resize(static_cast<size_t>(fChannelCount));
  // Clearing first leaves leads that cannot be filled empty, instead of holding an earlier block's
  // samples.
  for (auto& channel : aChannels) channel.clear();
  if (Rebuilds()) {
    RebuildLeads(fStored, tl, aChannels);
  } else {
    // Without rebuilding, only the channels that both counts cover are copied; any others stay
    // empty.
    for (int32_t c = 0; c < std::min(fChannelCount, dch); ++c) aChannels[c] = fStored[c];
  }
  return true;
}

// ---- TElQualitySignalTable

int32_t TElQualitySignalTable::GetTimeLength(const TCuePoint& aCuePoint) {
  CheckChannelCount();
  // An item as large as a file block gives 0, and BuildSignalTable then drops the cue. Example: 64
  // bytes with 8 channels gives 8 time counts.
  if (aCuePoint.DataSize >= cDaziBlockSize) return 0;
  return aCuePoint.DataSize / fDataChannelCount;
}

bool TElQualitySignalTable::LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) {
  const int64_t count = int64_t{aSignalBlock.fTimeLength} * fDataChannelCount;
  if (count > cMaxItemDataSize) return false;
  fRawItem.resize(static_cast<size_t>(count));
  if (!ReadAt(aSignalBlock.fFilePosition, cDataItemHeaderSize, fRawItem.data(),
              static_cast<int32_t>(count)))
    return false;
  // Zero-filled arrays, so channels beyond the data channels read as zeros.
  aChannels.assign(static_cast<size_t>(fChannelCount),
                   std::vector<int16_t>(aSignalBlock.fTimeLength));
  const int32_t channels = std::min(fChannelCount, fDataChannelCount);
  for (int32_t t = 0; t < aSignalBlock.fTimeLength; ++t)
    for (int32_t c = 0; c < channels; ++c)
      aChannels[c][t] = fRawItem[static_cast<size_t>(t) * fDataChannelCount + c];
  return true;
}

// ---- TButtonTable

int32_t TButtonTable::GetTimeLength(const TCuePoint& aCuePoint) {
  // Example: DataSize 10 gives 10 / 2 + 1 = 6.
  return aCuePoint.DataSize / 2 + 1;
}

bool TButtonTable::LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) {
  // ReadEventItem raises EReadError, so a failed read never yields an empty event list.
  ReadEventItem(aSignalBlock);
  // Two bytes per offset; the constructor sets fChannelCount to 1.
  const int32_t count = static_cast<int32_t>(fRawItem.size()) / (2 * fChannelCount);
  std::vector<int32_t> events;
  events.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    uint16_t offset;
    std::memcpy(&offset, &fRawItem[static_cast<size_t>(i) * 2], sizeof(offset));
    const int64_t time = int64_t{aSignalBlock.fStartTimeCount} + offset;
    // An offset that carries the time past cMaxTime is dropped.
    if (time <= cMaxTime) events.push_back(static_cast<int32_t>(time));
  }
  aChannels.assign(1, std::move(events));
  return true;
}

// The range aStartTimeCount .. aStartTimeCount + aTimeLength is closed, computed in int64 so the
// end does not overflow.
int32_t TButtonTable::GetChannelBuf(int32_t, int32_t aStartTimeCount, int32_t aTimeLength,
                                    int32_t* aBuffer, int32_t aBufferLength) {
  if (aTimeLength < 0) return 0;
  return EventQuery(aStartTimeCount, int64_t{aStartTimeCount} + aTimeLength, aBuffer,
                    aBufferLength);
}

// ---- TBeatTable

namespace {

#pragma pack(push, 1)
// Packed, so each stored record is a 4-byte offset followed by a 2-byte heart rate with no
// padding; the static_assert checks this.
struct TBeatRec {
  int32_t Offset;
  uint16_t Hr;
};
#pragma pack(pop)
static_assert(sizeof(TBeatRec) == 6);

}  // namespace

int32_t TBeatTable::ItemTimeLength(int32_t aLastOffset) {
  if (aLastOffset < 0) return 0;
  // The + 1 is formed in int64, so an offset of INT32_MAX does not overflow before clamping.
  return static_cast<int32_t>(std::min<int64_t>(int64_t{aLastOffset} + 1, cMaxTime));
}

int32_t TBeatTable::GetTimeLength(const TCuePoint& aCuePoint) {
  // An item too small for one record gets length 0 and is dropped from the table.
  if (aCuePoint.DataSize < static_cast<int32_t>(sizeof(TBeatRec))) return 0;
  TBeatRec last;
  // Only the last record is read: it lies DataSize - 6 bytes into the item's data. Example:
  // DataSize 60 holds 10 records, the last at data offset 54.
  if (!ReadAt(aCuePoint.CuePosition,
              cDataItemHeaderSize + aCuePoint.DataSize - static_cast<int32_t>(sizeof(TBeatRec)),
              &last, sizeof(last)))
    return 0;
  return ItemTimeLength(last.Offset);
}

int64_t TBeatTable::MaxEventReach() const {
  // The reach also counts offsets seen in loaded items, which may run past their item's length.
  // This value grows as items load.
  return std::max<int64_t>(fMaxItemLength - 1, fMaxLoadedOffset);
}

bool TBeatTable::LoadBlock(const TBlock& aSignalBlock, TArrays& aChannels) {
  ReadEventItem(aSignalBlock);
  const int32_t count =
      static_cast<int32_t>(fRawItem.size()) / static_cast<int32_t>(sizeof(TBeatRec));
  std::vector<TBeat> beats;
  beats.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TBeatRec rec;
    std::memcpy(&rec, &fRawItem[static_cast<size_t>(i) * sizeof(TBeatRec)], sizeof(rec));
    const int64_t time = int64_t{aSignalBlock.fStartTimeCount} + rec.Offset;
    // Beats whose time falls outside 0 .. cMaxTime are dropped and do not raise the offset
    // maximum.
    if (time < 0 || time > cMaxTime) continue;
    fMaxLoadedOffset = std::max<int64_t>(fMaxLoadedOffset, rec.Offset);
    beats.push_back(TBeat{static_cast<int32_t>(time), rec.Hr});
  }
  aChannels.assign(1, std::move(beats));
  return true;
}

int32_t TBeatTable::GetChannelBuf(int32_t, int32_t aStartTimeCount, int32_t aTimeLength,
                                  TBeat* aBuffer, int32_t aBufferLength) {
  // A negative length gives no events; otherwise the closed range goes to EventQuery as for button
  // tables.
  if (aTimeLength < 0) return 0;
  return EventQuery(aStartTimeCount, int64_t{aStartTimeCount} + aTimeLength, aBuffer,
                    aBufferLength);
}
