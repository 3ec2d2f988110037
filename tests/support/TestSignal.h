#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "signal/EcgSignal.h"

// A signal made of a sample function, for tests and benchmarks of what reads signals. It notes
// the largest ECG read it was asked for (reads may come from another thread). Time outside
// 0 .. Length reads as the out-of-signal value.
class TTestSignal : public TEcgSignal {
 public:
  int32_t Channels = 3;
  int32_t Rate = 250;
  int32_t Length = 0;
  float Millivolt = 200;
  TEcgLeadSystem Leads = esBipolar;
  bool Resp = false;
  std::vector<TBeat> Beats;
  std::function<int32_t(int32_t aChannel, int64_t aTimeCount)> Sample = [](int32_t, int64_t) {
    return 0;
  };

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

  int32_t LargestRead() const;

 private:
  mutable std::mutex fLock;
  int32_t fLargestRead = 0;
};
