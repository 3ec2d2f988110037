/*
 * Checks that turning a recorder code into a cable and applying that cable to a
 * TBufEcgDataProcessor sets its encoding mode, lead system and channel count. The check starts
 * from the defaults a freshly built processor reports.
 */
#include <gtest/gtest.h>

#include "signal/processor/BufEcgDataProcessor.h"

namespace {

TEST(BufEcgDataProcessor, RecorderCableFixesLeadsAndLeadSystem) {
  struct Case {
    int32_t recorderCode;
    TCableID cable;
    TDataEncodeMode mode;
    TEcgLeadSystem leadSystem;
    int32_t leads;
  };
  // Applied one after the other: a cable without an encoding of its own keeps the one before.
  const Case cases[] = {
      {22, cc5A3Bipolar, em3Bch5, esBipolar, 3},  {0, ccNone, em3Bch5, esBipolar, 3},
      {24, ccNone, em3Bch5, esBipolar, 3},        {13, cc2F, em1Bch1Finger, esBipolar, 1},
      {1, cc5AMonopolar, em3Mch, esMonopolar, 7}, {6, cc10IMonopolar, em8Mch, esMonopolar, 12},
      {7, cc5CBipolar, em8Mch, esMonopolar, 12},  {20, cc5ABipolar, em2Bch, esBipolar, 2},
      {9, cc4AMonopolar, em2Mch, esMonopolar, 6}, {11, cc3ABipolar, em1Bch1, esBipolar, 1},
      {3, cc7AMonopolar, em5Mch, esMonopolar, 9},
  };
  TBufEcgDataProcessor processor;
  EXPECT_EQ(processor.EcgChannelCount(), 6);
  EXPECT_EQ(processor.EcgLeadSystem(), esMonopolar);
  EXPECT_EQ(processor.EcgMeasFreq(), 250);
  EXPECT_EQ(processor.PortAddress(), "?");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recorderCode);
    // The mapping and the state after applying its result are checked separately, so a wrong
    // mapping and a wrong application fail on different lines.
    EXPECT_EQ(TBufEcgDataProcessor::CableOfRecorderCode(c.recorderCode), c.cable);
    processor.ApplyCableCode(TBufEcgDataProcessor::CableOfRecorderCode(c.recorderCode));
    EXPECT_EQ(processor.CableCode(), c.cable);
    EXPECT_EQ(processor.DataEncodeMode(), c.mode);
    EXPECT_EQ(processor.EcgLeadSystem(), c.leadSystem);
    EXPECT_EQ(processor.EcgChannelCount(), c.leads);
  }
}

}  // namespace
