#pragma once

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/Exceptions.h"
#include "signal/EcgSignal.h"

// A synthetic ECG source: sample t of channel c is SampleValue(c, t); beats are given as a list.
class TFakeEcgSignal : public TEcgSignal {
 public:
  int32_t Channels = 3;
  int32_t Rate = 250;
  int32_t Length = 0;
  float Millivolt = 1000;
  TEcgLeadSystem Leads = esBipolar;
  std::vector<TBeat> Beats;
  // Samples from this time count on are not delivered (a source that runs dry).
  int32_t DeliverUntil = INT32_MAX;
  // Beat queries from this one on (counted from 1) fail, as queries over a damaged part of a
  // record do.
  int32_t FailingBeatQuery = INT32_MAX;
  int32_t BeatQueries = 0;

  static int32_t SampleValue(int32_t channel, int64_t t) {
    return static_cast<int32_t>((t * 7 + channel * 1000) % 4001) - 2000;
  }

  int32_t GetEcgChannelCount() override { return Channels; }
  int32_t GetEcgStartTime() override { return 0; }
  int32_t GetEcgLength() override { return Length; }
  float GetOneMillivoltValue() override { return Millivolt; }
  int32_t GetEcgMeasFreq() override { return Rate; }
  TEcgLeadSystem GetEcgLeadSystem() override { return Leads; }
  bool GetRespEnable() override { return false; }
  bool GetFlip() override { return false; }

  TIntegerDynArray GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                    int32_t aTimeLength) override {
    const int64_t until = std::min(DeliverUntil, Length);
    const int64_t n = std::clamp<int64_t>(until - aTimeCount, 0, aTimeLength);
    TIntegerDynArray result(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
      result[static_cast<size_t>(i)] = SampleValue(aChannelIndex, aTimeCount + i);
    return result;
  }

  // Both ends of the range included, as record files answer.
  TBeatDynArray GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override {
    if (++BeatQueries >= FailingBeatQuery) throw EReadError("Data block 7 cannot be read");
    TBeatDynArray result;
    for (const TBeat& b : Beats)
      if (b.Time >= aTimeCount &&
          static_cast<int64_t>(b.Time) <= static_cast<int64_t>(aTimeCount) + aTimeLength)
        result.push_back(b);
    return result;
  }
};
