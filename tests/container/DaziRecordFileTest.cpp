#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "RecordTestHelpers.h"
#include "container/DaziRecordFile.h"
#include "platform/Exceptions.h"
#include "support/DaziWriter.h"

namespace {

constexpr int32_t kOut = 32767;

// Two channels at 250 Hz, 10000 samples, one second per ECG item (10 items, 2500 samples, per
// block), samples 2600..2999 not recorded.
dazi::TRecordParams TwoChannelRecord(bool aWithCueIndex) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 2;
  p.Header.SampleRate = 250;
  p.Ecg.assign(2, std::vector<int16_t>(10000));
  for (int i = 0; i < 10000; ++i) {
    p.Ecg[0][i] = static_cast<int16_t>((i * 7) % 20000 - 10000);
    p.Ecg[1][i] = static_cast<int16_t>(-(i % 1000));
  }
  p.EcgGaps = {{2600, 400}};
  p.Resp = std::vector<int16_t>(10000);
  for (int i = 0; i < 10000; ++i) p.Resp[i] = static_cast<int16_t>(i % 500);
  p.WithCueIndex = aWithCueIndex;
  return p;
}

int32_t Expected(const dazi::TRecordParams& p, int32_t ch, int64_t t) {
  if (t < 0 || t >= static_cast<int64_t>(p.Ecg[0].size())) return kOut;
  for (const auto& [start, count] : p.EcgGaps)
    if (t >= start && t < start + count) return 0;
  return p.Ecg[ch][static_cast<size_t>(t)];
}

TEST(DaziRecordFileTest, RecordWithCueIndexOpensWithoutReadingADataBlock) {
  dazi::TLayout layout;
  const auto bytes = dazi::BuildDaziRecord(TwoChannelRecord(true), &layout);
  std::vector<std::pair<int64_t, int32_t>> reads;
  auto record = OpenRecord(bytes, &reads);
  const int64_t dataEnd = layout.BlockOffset(layout.BlockCount);
  for (const auto& [at, count] : reads) EXPECT_FALSE(at >= 10240 && at < dataEnd) << at;
  EXPECT_EQ(record->EcgLength(), 10000);
  EXPECT_EQ(record->EcgChannelCount(), 2);
  EXPECT_TRUE(record->HeaderIsLoad());
}

TEST(DaziRecordFileTest, RecordWithoutCueIndexOpensByReadingOnlyItsLastBlock) {
  dazi::TLayout layout;
  auto params = TwoChannelRecord(false);
  params.Conclusion = "trailer after the last block";
  const auto bytes = dazi::BuildDaziRecord(params, &layout);
  ASSERT_GE(layout.BlockCount, 4);
  std::vector<std::pair<int64_t, int32_t>> reads;
  auto record = OpenRecord(bytes, &reads);
  const int64_t lastBlock = layout.BlockOffset(layout.BlockCount - 1);
  for (const auto& [at, count] : reads) {
    if (at >= 10240 && at < layout.TagOffsets.at(48)) {
      EXPECT_GE(at, lastBlock) << at;
    }
  }
  EXPECT_EQ(record->BlocksRead(), 1);
  EXPECT_EQ(record->BlockCount(), layout.BlockCount);
  EXPECT_EQ(record->EcgLength(), 10000);
  EXPECT_EQ(record->Conclusion(), "trailer after the last block");
}

TEST(DaziRecordFileTest, EcgReadsMatchTheSignalAcrossBlocksGapsAndEnds) {
  struct Case {
    int32_t start, length;
  };
  // Block boundaries lie at multiples of 2500; the gap is 2600..2999; the record ends at 9999.
  const Case cases[] = {{9900, 300}, {0, 10},  {2400, 300}, {2700, 500},
                        {20000, 5},  {-5, 10}, {4990, 20},  {0, 10000}};
  // With a cue index, with one whose lengths are left 0, without one.
  for (int variant : {0, 1, 2}) {
    auto params = TwoChannelRecord(variant != 2);
    params.ZeroCueLengths = variant == 1;
    auto record = OpenRecord(dazi::BuildDaziRecord(params));
    for (const Case& c : cases) {
      for (int32_t ch = 0; ch < 2; ++ch) {
        const TIntegerDynArray got = record->GetEcgChannelBuf(ch, c.start, c.length);
        ASSERT_EQ(got.size(), static_cast<size_t>(c.length));
        for (int32_t i = 0; i < c.length; ++i)
          ASSERT_EQ(got[i], Expected(params, ch, int64_t{c.start} + i))
              << "variant " << variant << " start " << c.start << " ch " << ch << " i " << i;
      }
    }
    const TIntegerDynArray resp = record->GetRespChannelBuf(2595, 10);
    EXPECT_EQ(resp, (TIntegerDynArray{95, 96, 97, 98, 99, 0, 0, 0, 0, 0}));
    EXPECT_EQ(record->GetEcgChannelBuf(2, 0, 3), (TIntegerDynArray{kOut, kOut, kOut}));
  }
}

TEST(DaziRecordFileTest, EveryBlockIsReadOnceWhenReadingAFileWithoutIndexFromEndToStart) {
  const auto params = TwoChannelRecord(false);
  dazi::TLayout layout;
  auto record = OpenRecord(dazi::BuildDaziRecord(params, &layout));
  for (int32_t start = 9500; start >= 0; start -= 500) {
    const TIntegerDynArray got = record->GetEcgChannelBuf(0, start, 500);
    for (int32_t i = 0; i < 500; ++i)
      ASSERT_EQ(got[i], Expected(params, 0, start + i)) << start + i;
  }
  EXPECT_EQ(record->BlocksRead(), layout.BlockCount);
  EXPECT_TRUE(record->EcgSignalTable().IsContinuous());
}

// Without a cue index, a block that holds no ECG (only beats here) cannot define a stretch; the
// search for it ends and the ECG around it is still found.
TEST(DaziRecordFileTest, BlockWithoutEcgEndsTheSearchWithoutLosingNeighbouringBlocks) {
  TMemoryStream stream;
  dazi::THeaderParams h;
  h.ChannelCount = 1;
  dazi::TDaziWriter writer(stream, h);
  auto ecg = [&](int32_t aFrom, int16_t aValue) {
    for (int32_t t = aFrom; t < aFrom + 1000; t += 250)
      writer.AddItem(dazi::kEcg, t, std::vector<uint8_t>(500, static_cast<uint8_t>(aValue)));
    writer.EndBlock();
  };
  ecg(0, 1);
  writer.AddItem(dazi::kBeat, 4100, {0, 0, 0, 0, 70, 0});
  writer.EndBlock();
  ecg(2000, 2);
  ecg(3000, 3);
  writer.Finish(false, std::nullopt);
  std::vector<int32_t> expected;
  for (int32_t t = 0; t < 4000; ++t)
    expected.push_back(t < 1000 ? 257 : t < 2000 ? 0 : t < 3000 ? 2 * 257 : 3 * 257);
  // Start where the block estimate points at the block without ECG.
  for (int32_t first : {1500, 0, 2500}) {
    auto record = OpenRecord(stream.Bytes());
    record->GetEcgChannelBuf(0, first, 1);
    EXPECT_EQ(record->GetEcgChannelBuf(0, 0, 4000), expected) << first;
    EXPECT_EQ(record->BlocksRead(), 4);
    EXPECT_EQ(record->GetBeatChannelBuf(0, 10000), (TBeatDynArray{{4100, 70}}));
  }
}

TEST(DaziRecordFileTest, Method0ReadsTheLostSampleMarkerAsZero) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 1;
  p.Ecg = {{5, 32766, -32768, 32767, 32766}};
  p.Resp = {32766, 1, 2, 3, 4};
  p.EcgItemSamples = 5;
  auto record = OpenRecord(dazi::BuildDaziRecord(p));
  EXPECT_EQ(record->GetEcgChannelBuf(0, 0, 5), (TIntegerDynArray{5, 0, -32768, 32767, 0}));
  EXPECT_EQ(record->GetRespChannelBuf(0, 2), (TIntegerDynArray{0, 1}));
}

// Stored leads I, II, V1..V6 rebuilt to 12: III = II - I, aVR = -(I + II) div 2,
// aVL = (2I - II) div 2, aVF = (2II - I) div 2, truncated toward zero and clamped.
TEST(DaziRecordFileTest, Method1MonopolarRebuildsTwelveLeadsWithTruncationAndClamping) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 8;
  p.Header.LeadSystem = 2;
  p.Header.ReconstructionMethod = 1;
  // Sample 0: small values that truncate; sample 1: extremes that clamp; 32766 stays as stored.
  p.Ecg = {{3, -32768, 32766, 0}, {-2, 32767, 0, 0}, {10, 11, 12, 13}, {20, 21, 22, 23},
           {30, 31, 32, 33},      {40, 41, 42, 43},  {50, 51, 52, 53}, {60, 61, 62, 32766}};
  p.EcgItemSamples = 4;
  auto record = OpenRecord(dazi::BuildDaziRecord(p));
  ASSERT_EQ(record->EcgChannelCount(), 12);
  const std::vector<TIntegerDynArray> expected = {
      {3, -32768, 32766, 0},   // I
      {-2, 32767, 0, 0},       // II
      {-5, 32767, -32766, 0},  // III
      {0, 0, -16383, 0},       // aVR: -(1 div 2), -(-1 div 2), -(32766 div 2)
      {4, -32768, 32766, 0},   // aVL: 8 div 2, -98303 div 2 clamped, 65532 div 2
      {-3, 32767, -16383, 0},  // aVF: -7 div 2 = -3, 98302 div 2 clamped, -32766 div 2
      {10, 11, 12, 13},       {20, 21, 22, 23}, {30, 31, 32, 33},
      {40, 41, 42, 43},       {50, 51, 52, 53}, {60, 61, 62, 32766}};
  for (int32_t ch = 0; ch < 12; ++ch)
    EXPECT_EQ(record->GetEcgChannelBuf(ch, 0, 4), expected[ch]) << "lead " << ch;
  EXPECT_EQ(record->GetEcgChannelBuf(12, 0, 1), (TIntegerDynArray{kOut}));
}

TEST(DaziRecordFileTest, ChannelCountFollowsMethodAndLeadSystem) {
  struct Case {
    uint8_t lead, method, stored;
    int32_t delivered;
  };
  const Case cases[] = {{2, 1, 8, 12}, {2, 2, 8, 12}, {2, 0, 8, 8}, {1, 1, 8, 8}, {1, 2, 3, 3}};
  for (const Case& c : cases) {
    dazi::TRecordParams p;
    p.Header.LeadSystem = c.lead;
    p.Header.ReconstructionMethod = c.method;
    p.Header.ChannelCount = c.stored;
    p.Ecg.assign(c.stored, std::vector<int16_t>(4, 100));
    p.EcgItemSamples = 4;
    auto record = OpenRecord(dazi::BuildDaziRecord(p));
    EXPECT_EQ(record->EcgChannelCount(), c.delivered)
        << int(c.lead) << " " << int(c.method) << " " << int(c.stored);
    EXPECT_EQ(record->EcgLeadSystem(), c.lead == 2 ? esMonopolar : esBipolar);
  }
}

TEST(DaziRecordFileTest, Method2MonopolarRebuildsLeadsFromDecodedChannels) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 8;
  p.Header.LeadSystem = 2;
  p.Header.ReconstructionMethod = 2;
  p.Ecg.resize(8);
  for (int c = 0; c < 8; ++c) p.Ecg[c] = dazi::SineWave(2000, 90 + 10 * c, 3000, c);
  auto record = OpenRecord(dazi::BuildDaziRecord(p));
  ASSERT_EQ(record->EcgChannelCount(), 12);
  ASSERT_EQ(record->EcgLength(), 2000);
  std::vector<TIntegerDynArray> leads;
  for (int ch = 0; ch < 12; ++ch) leads.push_back(record->GetEcgChannelBuf(ch, 0, 2000));
  for (int t = 0; t < 2000; ++t) {
    // Past the first samples, where the coder is still adapting its step, it follows closely.
    const int32_t tolerance = t < 20 ? 3000 : 200;
    const int32_t lI = leads[0][t], lII = leads[1][t];
    ASSERT_EQ(leads[2][t], lII - lI);
    ASSERT_EQ(leads[3][t], -((lI + lII) / 2));
    ASSERT_EQ(leads[4][t], (2 * lI - lII) / 2);
    ASSERT_EQ(leads[5][t], (2 * lII - lI) / 2);
    for (int v = 0; v < 6; ++v)
      ASSERT_NEAR(leads[6 + v][t], p.Ecg[2 + v][t], tolerance) << v << " " << t;
    ASSERT_NEAR(lI, p.Ecg[0][t], tolerance);
  }
}

// More beats than one page of the beat buffer holds, with a cue index (with and without lengths)
// and without one.
TEST(DaziRecordFileTest, BeatQueryBeyondOnePageReturnsEveryBeatOnce) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 1;
  p.Header.SampleRate = 100;
  p.Ecg = {std::vector<int16_t>(130000, 7)};  // 1300 s
  p.EcgItemSamples = 1000;
  for (int32_t i = 0; i < 12000; ++i) p.Beats.push_back(TBeat{i * 100 + 50, 60 + i % 50});
  // Two beats at the same time straddle the first page boundary.
  p.Beats.insert(p.Beats.begin() + 10240, TBeat{1024050, 1});
  for (int variant : {0, 1, 2}) {
    p.WithCueIndex = variant != 2;
    p.ZeroCueLengths = variant == 1;
    auto record = OpenRecord(dazi::BuildDaziRecord(p));
    const TBeatDynArray beats = record->GetBeatChannelBuf(0, 1300000);
    ASSERT_EQ(beats.size(), p.Beats.size()) << variant;
    std::multiset<std::pair<int32_t, int32_t>> want, got;
    for (const TBeat& b : p.Beats) want.insert({b.Time, b.Hr});
    for (const TBeat& b : beats) got.insert({b.Time, b.Hr});
    EXPECT_EQ(got, want);
    EXPECT_TRUE(std::is_sorted(beats.begin(), beats.end(),
                               [](const TBeat& a, const TBeat& b) { return a.Time < b.Time; }));
    // Inclusive range ends.
    const TBeatDynArray two = record->GetBeatChannelBuf(150, 100);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].Time, 150);
    EXPECT_EQ(two[1].Time, 250);
  }
}

// One button item spans 63 s through its 16-bit offsets although its cue gives it length 1.
std::vector<uint8_t> ButtonRecord(bool aWithCueIndex) {
  TMemoryStream stream;
  dazi::THeaderParams h;
  h.ChannelCount = 1;
  dazi::TDaziWriter writer(stream, h);
  auto offsets = [](std::vector<uint16_t> aValues) {
    std::vector<uint8_t> data(aValues.size() * 2);
    std::memcpy(data.data(), aValues.data(), data.size());
    return data;
  };
  for (int32_t second = 0; second < 300; ++second) {
    writer.AddItem(dazi::kEcg, second * 250, std::vector<uint8_t>(500, 1));
    if (second == 4) writer.AddItem(dazi::kButton, 1000, offsets({0, 1, 4000, 63000}));
    if (second == 200) writer.AddItem(dazi::kButton, 200000, offsets({0}));
    if (second == 299) writer.AddItem(dazi::kButton, 299996, offsets({0}));
  }
  writer.Finish(aWithCueIndex, std::nullopt);
  return stream.Bytes();
}

TEST(DaziRecordFileTest, ButtonQueriesIncludeBothEndsOfTheRange) {
  struct Case {
    int32_t from, length;
    TIntegerDynArray expected;
  };
  const Case cases[] = {
      {1000, 4000, {1000, 1001, 5000}},
      {1001, 62999, {1001, 5000, 64000}},
      {64000, 0, {64000}},
      {0, 400000, {1000, 1001, 5000, 64000, 200000, 299996}},
      {299996, 0, {299996}},
      {1002, 3997, {}},
  };
  for (bool withIndex : {true, false}) {
    const auto bytes = ButtonRecord(withIndex);
    for (const Case& c : cases) {
      // A fresh record for each query: the answer must not depend on earlier reads.
      auto record = OpenRecord(bytes);
      EXPECT_EQ(record->GetButtonChannelBuf(c.from, c.length), c.expected)
          << "index " << withIndex << " from " << c.from;
    }
  }
}

// 150 s of one channel at 250 Hz in one-second items, a beat every 500 ms, a few button events;
// about eight file blocks.
dazi::TRecordParams EventRecord(bool aWithCueIndex) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 1;
  p.Ecg = {std::vector<int16_t>(150 * 250, 3)};
  for (int32_t t = 250; t < 150000; t += 500) p.Beats.push_back({t, 60 + t / 500 % 40});
  p.ButtonsMs = {1000, 70000, 140000};
  p.WithCueIndex = aWithCueIndex;
  return p;
}

// The milliseconds whose ECG a file block holds.
std::pair<int32_t, int32_t> BlockEcgMs(const dazi::TLayout& aLayout, int32_t aBlock) {
  int32_t first = INT32_MAX, last = -1;
  for (const dazi::TCue& cue : aLayout.Cues) {
    if (cue.DataId != dazi::kEcg || cue.Block != aBlock) continue;
    first = std::min(first, cue.Time * 4);
    last = std::max(last, (cue.Time + cue.TimeLength) * 4 - 1);
  }
  return {first, last};
}

TBeatDynArray BeatsIn(const dazi::TRecordParams& aParams, int32_t aFrom, int32_t aLength) {
  TBeatDynArray beats;
  for (const TBeat& b : aParams.Beats)
    if (b.Time >= aFrom && b.Time <= int64_t{aFrom} + aLength) beats.push_back(b);
  return beats;
}

// A beat or button query whose events may lie in a part of the file that cannot be read fails
// with the reason, however often it is asked; queries elsewhere answer in full.
TEST(DaziRecordFileTest, EventQueriesFailEveryTimeWhereEventsCannotBeRead) {
  struct Query {
    int32_t from, length;
    bool fails;
  };
  struct Case {
    std::string damage;
    std::string reason;
    std::vector<Query> queries;
  };
  // Without a cue index: file block 3 damaged. Its own time and the block before it (whose
  // events may be written into block 3) fail; blocks further away answer.
  const auto noIndex = EventRecord(false);
  dazi::TLayout noIndexLayout;
  auto noIndexBytes = dazi::BuildDaziRecord(noIndex, &noIndexLayout);
  ASSERT_GE(noIndexLayout.BlockCount, 7);
  noIndexBytes[static_cast<size_t>(noIndexLayout.BlockOffset(3))] = 0;
  const auto [b1, e1] = BlockEcgMs(noIndexLayout, 1);
  const auto [b2, e2] = BlockEcgMs(noIndexLayout, 2);
  const auto [b3, e3] = BlockEcgMs(noIndexLayout, 3);
  const auto [b5, e5] = BlockEcgMs(noIndexLayout, 5);
  // With a cue index: one beat item claims more bytes than a block holds.
  const auto withIndex = EventRecord(true);
  dazi::TLayout indexLayout;
  auto indexBytes = dazi::BuildDaziRecord(withIndex, &indexLayout);
  int32_t damagedBeat = 0;
  for (const dazi::TCue& cue : indexLayout.Cues) {
    if (cue.DataId == dazi::kBeat && cue.Time >= 60000) {
      Put16(indexBytes, cue.Position + 5, 60000);
      damagedBeat = cue.Time;
      break;
    }
  }
  const std::vector<std::pair<std::vector<uint8_t>, Case>> cases = {
      {noIndexBytes,
       {"block 3",
        "Data block 3 cannot be read",
        {{b3 + 100, 1000, true},
         {e2 - 1000, 500, true},
         {b1, e1 - b1, false},
         {b5, e5 - b5, false},
         {0, 150000, true}}}},
      {indexBytes,
       {"beat item",
        "claims 60000 bytes",
        {{damagedBeat - 10, 20, true}, {0, damagedBeat - 1000, false}, {0, 150000, true}}}},
  };
  for (const auto& [bytes, c] : cases) {
    SCOPED_TRACE(c.damage);
    auto record = OpenRecord(bytes);
    for (const Query& q : c.queries) {
      SCOPED_TRACE(std::to_string(q.from) + " +" + std::to_string(q.length));
      for (int ask = 0; ask < 2; ++ask) {
        if (!q.fails) {
          EXPECT_EQ(record->GetBeatChannelBuf(q.from, q.length),
                    BeatsIn(noIndex, q.from, q.length));
          continue;
        }
        try {
          record->GetBeatChannelBuf(q.from, q.length);
          ADD_FAILURE() << "answered";
        } catch (const EReadError& e) {
          EXPECT_THAT(e.what(), testing::HasSubstr(c.reason));
        }
      }
    }
  }
  auto record = OpenRecord(noIndexBytes);
  EXPECT_THROW(record->GetButtonChannelBuf(b3, 1000), EReadError);
  EXPECT_EQ(record->GetButtonChannelBuf(0, 10000), (TIntegerDynArray{1000}));
}

// Damage at the end of a record costs what it covers, as it does anywhere else: the record opens
// with the ECG up to the last block that can be read.
TEST(DaziRecordFileTest, ARecordWhoseLastBlockCannotBeReadOpensWithTheBlocksBeforeIt) {
  const auto params = EventRecord(false);
  dazi::TLayout layout;
  const auto good = dazi::BuildDaziRecord(params, &layout);
  const int32_t last = layout.BlockCount - 1;
  const auto [lastStart, lastEnd] = BlockEcgMs(layout, last);
  ASSERT_GT(lastStart, 0);
  struct Case {
    std::string damage;
    int64_t offset;
    uint8_t value;
  };
  // The block's tag magic, and a tag version this reader does not know.
  const Case cases[] = {{"magic", 0, 0}, {"version", 2, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    auto bytes = good;
    bytes[static_cast<size_t>(layout.BlockOffset(last) + c.offset)] = c.value;
    auto record = OpenRecord(bytes);
    ASSERT_EQ(record->EcgLength(), lastStart / 4);
    EXPECT_EQ(record->GetEcgChannelBuf(0, lastStart / 4 - 2, 3), (TIntegerDynArray{3, 3, 32767}));
    EXPECT_EQ(record->GetBeatChannelBuf(0, 20000), BeatsIn(params, 0, 20000));
    EXPECT_THROW(record->GetBeatChannelBuf(lastStart - 5000, 5000), EReadError);
  }
}

// A beat offset of 2147483647 spans the whole time axis: its item's length is counted without
// overflowing, and the beat at the last millisecond there is is read.
TEST(DaziRecordFileTest, ABeatItemReachingTheEndOfTimeIsReadWithoutOverflow) {
  for (int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant);
    TMemoryStream stream;
    dazi::THeaderParams h;
    h.ChannelCount = 1;
    dazi::TDaziWriter writer(stream, h);
    writer.AddItem(dazi::kEcg, 0, std::vector<uint8_t>(500, 0));
    writer.AddItem(dazi::kBeat, 0, {5, 0, 0, 0, 60, 0, 0xFF, 0xFF, 0xFF, 0x7F, 61, 0});
    // Without a cue index, with one, with one whose lengths the reader takes from the items.
    writer.Finish(variant != 0, std::nullopt, variant == 2);
    auto record = OpenRecord(stream.Bytes());
    EXPECT_EQ(record->GetBeatChannelBuf(0, INT32_MAX), (TBeatDynArray{{5, 60}, {INT32_MAX, 61}}));
  }
}

TEST(DaziRecordFileTest, EvalEcgLengthEstimatesFromTheFileSize) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 2;
  p.Ecg.assign(2, std::vector<int16_t>(10, 0));
  auto record = OpenRecord(dazi::BuildDaziRecord(p));
  EXPECT_EQ(record->EvalEcgLength(10240 + 3 * 10240), 28500);
  EXPECT_EQ(record->EvalEcgLength(10240 + 3 * 10240 + 1), 38000);
  EXPECT_EQ(record->EvalEcgLength(100), 0);
}

TEST(DaziRecordFileTest, HeaderValuesAreTakenFromTheTags) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 1;
  p.Header.SampleRate = 500;
  p.Header.UnitsNumerator = 1000;
  p.Header.UnitsDenominator = 4;
  p.Header.CableCode = 22;
  p.Header.Flip = 0x100;
  p.Header.Comment = "  first visit ";
  p.Header.StartDateTime = EncodeDateTime(2025, 12, 31, 23, 59, 58, 999);
  p.Header.RecorderModel = "NV 300\x01";
  p.Header.Patient.Name = "Ivana Petrenko";
  p.Header.Patient.BirthYear = 2023;
  p.Header.Patient.BirthMonth = 2;
  p.Header.Patient.BirthDay = 30;  // not a date
  p.Header.Patient.Gender = 1;
  p.Resp = {1};
  p.Ecg = {{1, 2}};
  p.Conclusion = "";
  auto record = OpenRecord(dazi::BuildDaziRecord(p));
  EXPECT_EQ(record->EcgMeasFreq(), 500);
  EXPECT_FLOAT_EQ(record->OneMillivoltValue(), 250.0f);
  EXPECT_EQ(record->CableCode(), 22);
  EXPECT_TRUE(record->Flip());
  EXPECT_TRUE(record->RespEnable());
  EXPECT_EQ(record->Comment(), "first visit");
  EXPECT_EQ(record->RecorderModel(), "NV 300");
  EXPECT_DOUBLE_EQ(record->StartRecordTime(), EncodeDateTime(2025, 12, 31, 23, 59, 58, 999));
  EXPECT_EQ(record->PatientInfo().Name(), "Ivana Petrenko");
  EXPECT_DOUBLE_EQ(record->PatientInfo().BirthDate(), EncodeDate(1900, 1, 1));
  EXPECT_FALSE(record->PatientInfo().Gender());
  EXPECT_EQ(record->Conclusion(), "");
  EXPECT_EQ(record->Convert_msToTimeCount(1000), 500);

  p.Header.UnitsDenominator = 0;
  EXPECT_FLOAT_EQ(OpenRecord(dazi::BuildDaziRecord(p))->OneMillivoltValue(), 1.0f);
}

TEST(DaziRecordFileTest, ShortStreamLoadsNoHeaderAndKeepsDefaults) {
  auto record = OpenRecord(std::vector<uint8_t>(4095, 0));
  EXPECT_FALSE(record->HeaderIsLoad());
  EXPECT_EQ(record->EcgMeasFreq(), 250);
  EXPECT_FLOAT_EQ(record->OneMillivoltValue(), 0.0001f);
  EXPECT_EQ(record->EcgLeadSystem(), esMonopolar);
  EXPECT_EQ(record->EcgLength(), 0);
  EXPECT_EQ(record->GetEcgChannelBuf(0, 0, 2), (TIntegerDynArray{kOut, kOut}));
  EXPECT_TRUE(record->GetBeatChannelBuf(0, 1000).empty());
}

TEST(DaziRecordFileTest, SettingOutOfSignalReachesEveryTable) {
  auto record = OpenRecord(dazi::BuildDaziRecord(TwoChannelRecord(true)));
  record->SetOutOfSignal(-1);
  EXPECT_EQ(record->GetEcgChannelBuf(0, 10000, 2), (TIntegerDynArray{-1, -1}));
  EXPECT_EQ(record->GetBatteryChannelBuf(0, 1), (TIntegerDynArray{-1}));
}

// A recording whose real ECG (360 Hz) is stored compressed, with beats from a detector.
TEST(DaziRecordFileTest, RealEcgRecordRoundTrips) {
  const std::vector<int16_t> ecg = dazi::LoadRealEcg();
  ASSERT_EQ(ecg.size(), 108000u);
  const std::vector<int64_t> peaks = dazi::DetectBeats(ecg, 360);
  // Five minutes of this recording hold a few hundred beats.
  ASSERT_GT(peaks.size(), 300u) << peaks.size();
  ASSERT_LT(peaks.size(), 700u) << peaks.size();
  for (int method : {0, 2}) {
    dazi::TRecordParams p;
    p.Header.ChannelCount = 1;
    p.Header.SampleRate = 360;
    p.Header.ReconstructionMethod = static_cast<uint8_t>(method);
    p.Ecg = {ecg};
    p.Beats = dazi::BeatsFromPeaks(peaks, 360);
    p.WithCueIndex = method == 2;
    auto record = OpenRecord(dazi::BuildDaziRecord(p));
    ASSERT_EQ(record->EcgLength(), 108000);
    const TIntegerDynArray got = record->GetEcgChannelBuf(0, 0, 108000);
    int32_t worst = 0;
    for (size_t i = 0; i < ecg.size(); ++i) worst = std::max(worst, std::abs(got[i] - ecg[i]));
    if (method == 0)
      EXPECT_EQ(worst, 0);
    else
      EXPECT_LT(worst, 150);  // ADPCM follows the steep QRS slopes within a few steps
    EXPECT_EQ(record->GetBeatChannelBuf(0, 300000).size(), peaks.size());
  }
}

}  // namespace
