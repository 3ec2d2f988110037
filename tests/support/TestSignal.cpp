/*
 * Serves reads of a TTestSignal from its Sample function, cuts them short at DeliverUntil and
 * filters Beats by an inclusive range, with counters kept under fLock so that other threads may
 * read.
 */
#include "TestSignal.h"

#include <algorithm>

#include "platform/Exceptions.h"

TIntegerDynArray TTestSignal::GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                               int32_t aTimeLength) {
  {
    std::lock_guard guard(fLock);
    fLargestRead = std::max(fLargestRead, aTimeLength);
  }
  // Only samples before DeliverUntil, never a negative count: DeliverUntil 1000, time 900 and
  // length 250 give 100 samples.
  const int64_t delivered =
      std::clamp<int64_t>(int64_t{DeliverUntil} - aTimeCount, 0, std::max(aTimeLength, 0));
  TIntegerDynArray samples(static_cast<size_t>(delivered));
  for (int64_t i = 0; i < delivered; ++i) {
    const int64_t t = aTimeCount + i;
    samples[static_cast<size_t>(i)] =
        t >= 0 && t < Length ? Sample(aChannelIndex, t) : cOutOfSignalValue;
  }
  return samples;
}

TIntegerDynArray TTestSignal::GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  // Respiration is channel -1 of Sample, and it shares the largest-read tracking and the
  // DeliverUntil cutoff.
  return GetEcgChannelBuf(-1, aTimeCount, aTimeLength);
}

TBeatDynArray TTestSignal::GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  {
    std::lock_guard guard(fLock);
    // The count keeps rising, so this query and every later one throws.
    if (++fBeatQueries >= FailingBeatQuery) throw EReadError("Data block 7 cannot be read");
  }
  TBeatDynArray found;
  for (const TBeat& beat : Beats) {
    if (beat.Time >= aTimeCount && int64_t{beat.Time} <= int64_t{aTimeCount} + aTimeLength) {
      found.push_back(beat);
    }
  }
  return found;
}

int32_t TTestSignal::LargestRead() const {
  std::lock_guard guard(fLock);
  return fLargestRead;
}

int32_t SawtoothSample(int32_t aChannel, int64_t aTimeCount) {
  return static_cast<int32_t>((aTimeCount * 7 + aChannel * 1000) % 4001) - 2000;
}
