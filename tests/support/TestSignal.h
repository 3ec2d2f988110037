#pragma once

#include <climits>
#include <functional>
#include <mutex>
#include <vector>

#include "signal/EcgSignal.h"

// A signal made of a sample function, for tests and benchmarks of what reads signals. Reads may
// come from another thread.
class TTestSignal : public TEcgSignal {
 public:
  int32_t Channels = 3;
  int32_t Rate = 250;
  int32_t Length = 0;
  // Sample units in one millivolt.
  float Millivolt = 200;
  TEcgLeadSystem Leads = esBipolar;
  // Whether the signal has a respiration channel; it reads Sample(-1, t).
  bool Resp = false;
  // Beats found by a query that includes both ends of its range, as record files answer.
  std::vector<TBeat> Beats;
  // Sample t of a channel while 0 <= t < Length; time outside that reads as the out-of-signal
  // value.
  std::function<int32_t(int32_t aChannel, int64_t aTimeCount)> Sample = [](int32_t, int64_t) {
    return 0;
  };
  // Samples from this time count on are not delivered: reads that reach it come back short, as
  // from a source that runs dry.
  int32_t DeliverUntil = INT32_MAX;
  // Beat queries from this one on (counted from 1) throw EReadError, as queries over a damaged
  // part of a record do.
  int32_t FailingBeatQuery = INT32_MAX;

  int32_t GetEcgChannelCount() override { return Channels; }
  int32_t GetEcgStartTime() override { return 0; }
  int32_t GetEcgLength() override { return Length; }
  float GetOneMillivoltValue() override { return Millivolt; }
  int32_t GetEcgMeasFreq() override { return Rate; }
  TEcgLeadSystem GetEcgLeadSystem() override { return Leads; }
  bool GetRespEnable() override { return Resp; }
  bool GetFlip() override { return false; }
  TIntegerDynArray GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                    int32_t aTimeLength) override;
  TIntegerDynArray GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  TBeatDynArray GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;

  // The longest ECG or respiration read asked for so far.
  int32_t LargestRead() const;

 private:
  mutable std::mutex fLock;
  int32_t fLargestRead = 0;
  int32_t fBeatQueries = 0;
};

// A sample function whose value changes with every time count and differs between channels,
// within -2000 .. 2000 on the ECG channels: tests that check samples in place compute their
// expectations with it.
int32_t SawtoothSample(int32_t aChannel, int64_t aTimeCount);
