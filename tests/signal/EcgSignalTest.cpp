/*
 * Tests the conversion and electrode-quality helpers of TEcgSignal through TFakeSignal.
 * TFakeSignal fixes the metadata and serves each electrode-quality channel from a map that the
 * tests can change. The tests cover time conversions with round-half-to-even, code to millivolt
 * conversion, and how the electrode channels behind each ECG lead combine, depending on the lead
 * system and the cable code.
 */
#include <gtest/gtest.h>

#include <map>

#include "signal/EcgSignal.h"

namespace {

// A signal whose electrode-quality channels are fixed arrays, to check how they combine.
class TFakeSignal : public TEcgSignal {
 public:
  TEcgLeadSystem fLeadSystem = esBipolar;
  int32_t fCable = 0;
  int32_t fFreq = 250;
  std::map<int32_t, TIntegerDynArray> fQuality;

  int32_t GetEcgChannelCount() override { return 3; }
  int32_t GetEcgStartTime() override { return 0; }
  int32_t GetEcgLength() override { return 1234; }
  float GetOneMillivoltValue() override { return 200; }
  int32_t GetEcgMeasFreq() override { return fFreq; }
  TEcgLeadSystem GetEcgLeadSystem() override { return fLeadSystem; }
  bool GetRespEnable() override { return false; }
  bool GetFlip() override { return false; }
  int32_t GetCableCode() override { return fCable; }
  // A channel that is not in the map answers with an empty array.
  TIntegerDynArray GetElQualityChannelBuf(int32_t aChannel, int32_t, int32_t) override {
    auto it = fQuality.find(aChannel);
    return it == fQuality.end() ? TIntegerDynArray{} : it->second;
  }
};

TEST(EcgSignalTest, TimeConversionsRoundHalvesToEven) {
  TFakeSignal s;
  EXPECT_EQ(s.Convert_msToTimeCount(1000), 250);
  EXPECT_EQ(s.ConvertTimeCountToMS(1), 4);
  EXPECT_EQ(s.Convert_msToTimeCount(2), 0);  // 0.5 -> 0
  EXPECT_EQ(s.Convert_msToTimeCount(6), 2);  // 1.5 -> 2
  // Code 100 at 200 units per millivolt is 0.5 mV.
  EXPECT_FLOAT_EQ(s.ConvertCodeTo_mV(0, 100), 0.5f);
  EXPECT_EQ(s.EvalEcgLength(123456), 1234);
  s.fFreq = 0;
  // A zero frequency gives 0 instead of a division by zero.
  EXPECT_EQ(s.ConvertTimeCountToMS(10), 0);
}

TEST(EcgSignalTest, ElectrodeProblemsCombineTheChannelsOfEachLead) {
  TFakeSignal s;
  // Electrode channel e reports a problem only at sample e; 0x7FFF never counts.
  for (int32_t e = 0; e < 9; ++e) {
    TIntegerDynArray q(10, 0);
    q[e] = 3;
    q[9] = 0x7FFF;
    s.fQuality[e] = q;
  }
  // Because each electrode channel marks only its own sample, the marked positions in a lead's
  // result name the electrode channels that feed that lead.
  auto marked = [&](int32_t ch) {
    std::vector<int> at;
    auto r = s.GetElQualityChannelBufByEcgChannel(ch, 0, 10);
    EXPECT_EQ(r.size(), 10u);
    for (int i = 0; i < 10; ++i)
      if (r[i]) at.push_back(i);
    return at;
  };
  struct Case {
    TEcgLeadSystem lead;
    int32_t cable;
    int32_t channel;
    std::vector<int> expected;
  };
  // In monopolar mode channel 0 combines electrodes 0 and 1, and channel 11 combines 0, 1, 2 and
  // 8. Channel 12 lies outside the 12 channels and marks nothing, as does bipolar channel 2 with
  // the 5A cable.
  const Case cases[] = {
      {esBipolar, cc5ABipolar, 0, {1, 2}},
      {esBipolar, cc5ABipolar, 1, {0, 3}},
      {esBipolar, cc5ABipolar, 2, {}},
      {esBipolar, cc7AMonopolar, 1, {1, 3}},
      {esBipolar, cc7IMonopolar, 2, {0, 1}},
      {esMonopolar, 0, 0, {0, 1}},
      {esMonopolar, 0, 4, {0, 1, 2}},
      {esMonopolar, 0, 11, {0, 1, 2, 8}},
      {esMonopolar, 0, 12, {}},
  };
  for (const Case& c : cases) {
    s.fLeadSystem = c.lead;
    s.fCable = c.cable;
    EXPECT_EQ(marked(c.channel), c.expected)
        << "lead " << c.lead << " cable " << c.cable << " channel " << c.channel;
  }
  // A source without electrode data, or a shorter answer, leaves the rest false.
  s.fQuality.clear();
  EXPECT_EQ(marked(0), std::vector<int>{});
}

}  // namespace
