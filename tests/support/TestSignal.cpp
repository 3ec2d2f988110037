#include "TestSignal.h"

#include <algorithm>

TIntegerDynArray TTestSignal::GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                               int32_t aTimeLength) {
  {
    std::lock_guard guard(fLock);
    fLargestRead = std::max(fLargestRead, aTimeLength);
  }
  TIntegerDynArray samples(static_cast<size_t>(std::max(aTimeLength, 0)));
  for (int32_t i = 0; i < aTimeLength; ++i) {
    const int64_t t = int64_t{aTimeCount} + i;
    samples[i] = t >= 0 && t < Length ? Sample(aChannelIndex, t) : cOutOfSignalValue;
  }
  return samples;
}

TIntegerDynArray TTestSignal::GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  return GetEcgChannelBuf(-1, aTimeCount, aTimeLength);
}

TBeatDynArray TTestSignal::GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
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
