/*
 * Tests the signal tables that turn a cue index into time blocks. A table can be built at once
 * from a list of cues, or grown file block by file block with undefined placeholders standing for
 * blocks not yet read. Shape flattens a table into start, finish, defined and gap flags, so a
 * whole layout is checked in one assertion. The later tests build a record image with the record
 * writer and feed its cue layout to ECG, beat and button tables over a logging memory stream. They
 * check sample queries, filling outside the signal, positions no item can have, the cap on loaded
 * blocks and event items larger than the usual buffers.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "RecordTestHelpers.h"
#include "container/SignalTable.h"
#include "platform/Exceptions.h"
#include "support/DaziWriter.h"

namespace {

using TBlockShape = std::tuple<int32_t, int32_t, bool, bool>;  // start, finish, defined, gap

// Works for any table with BlockCount and Blocks(i). The tuple order matches TBlockShape.
template <typename Table>
std::vector<TBlockShape> Shape(const Table& aTable) {
  std::vector<TBlockShape> out;
  for (int32_t i = 0; i < aTable.BlockCount(); ++i) {
    const auto& b = aTable.Blocks(i);
    out.emplace_back(b.StartTimeCount(), b.FinishTimeCount(), b.Defined(), b.IsGap());
  }
  return out;
}

// Every cue here has type cDataResp and covers aLength time counts from aTime, with its data at
// aPosition in the stream.
TCuePoint Cue(int32_t aTime, int32_t aLength, int64_t aPosition) {
  TCuePoint cue;
  cue.DataType = cDataResp;
  cue.CueTime = aTime;
  cue.CueTimeLength = aLength;
  cue.CuePosition = aPosition;
  return cue;
}

TEST(SignalTableTest, BuildFromCueIndexFillsGapsBetweenItems) {
  TSignalTableD table(1, 1);
  table.BuildSignalTable({Cue(100, 50, 20000), Cue(200, 50, 30000)});
  // A cue's block ends at start + length - 1, so the cue at 100 with length 50 covers 100..149.
  // The time 0..99 before it and 150..199 between the cues become defined gap blocks.
  EXPECT_EQ(Shape(table), (std::vector<TBlockShape>{{0, 99, true, true},
                                                    {100, 149, true, false},
                                                    {150, 199, true, true},
                                                    {200, 249, true, false}}));
  EXPECT_EQ(table.StartTimeCount(), 0);
  EXPECT_EQ(table.FinishTimeCount(), 249);
  EXPECT_TRUE(table.IsContinuous());
  // Cues going back in time are left out rather than overlapping.
  table.BuildSignalTable({Cue(100, 50, 20000), Cue(120, 50, 30000), Cue(150, 10, 40000)});
  // The cue at 120 starts before 149, where the first cue ends, so it is dropped. The cue at 150
  // follows straight on and ends at 159, which gives three blocks: gap 0..99, 100..149 and
  // 150..159.
  EXPECT_EQ(table.FinishTimeCount(), 159);
  EXPECT_EQ(table.BlockCount(), 3);

  TSignalTableD unassigned(0, 0);
  // With both constructor arguments zero, building throws.
  EXPECT_THROW(unassigned.BuildSignalTable({Cue(0, 1, 20000)}), Exception);
}

TEST(SignalTableTest, GrowingBlockByBlockUsesPlaceholdersUntilBlocksAreRead) {
  TSignalTableD table(1, 1);
  // The last file block (5) first: everything before its first item is unknown.
  table.UpdateSignalTable({Cue(1000, 100, 60000), Cue(1100, 100, 61000)}, 5);
  // Block 5's two cues become defined blocks. All time before 1000 is one undefined placeholder
  // standing for file blocks 0 to 4.
  EXPECT_EQ(Shape(table),
            (std::vector<TBlockShape>{
                {0, 999, false, true}, {1000, 1099, true, false}, {1100, 1199, true, false}}));
  EXPECT_EQ(table.Blocks(0).StartBlockIndex(), 0);
  EXPECT_EQ(table.Blocks(0).EndBlockIndex(), 4);
  const auto once = Shape(table);
  // Applying the same file block a second time leaves the layout as it was.
  table.UpdateSignalTable({Cue(1000, 100, 60000), Cue(1100, 100, 61000)}, 5);
  EXPECT_EQ(Shape(table), once);

  // Block 2 splits the placeholder; block 4 ends right before block 5's first item.
  table.UpdateSignalTable({Cue(400, 100, 30000)}, 2);
  table.UpdateSignalTable({Cue(800, 150, 50000)}, 4);
  // Block 2's cue at 400 splits the placeholder into 0..399 and 500..999. Block 4's cue at 800
  // splits the later part again, which leaves 500..799 and 950..999 still undefined.
  EXPECT_EQ(Shape(table), (std::vector<TBlockShape>{{0, 399, false, true},
                                                    {400, 499, true, false},
                                                    {500, 799, false, true},
                                                    {800, 949, true, false},
                                                    {950, 999, false, true},
                                                    {1000, 1099, true, false},
                                                    {1100, 1199, true, false}}));
  // Block 2 in the list is the placeholder 500..799, and it now stands for file block 3 alone.
  EXPECT_EQ(table.Blocks(2).StartBlockIndex(), 3);
  EXPECT_EQ(table.Blocks(2).EndBlockIndex(), 3);
  // Undefined placeholders count as covered time, so 0..1199 has no hole.
  EXPECT_TRUE(table.IsContinuous());

  // From block 0 nothing can come before the first item: a known gap.
  TSignalTableD first(1, 1);
  first.UpdateSignalTable({Cue(10, 5, 10249)}, 0);
  EXPECT_EQ(Shape(first), (std::vector<TBlockShape>{{0, 9, true, true}, {10, 14, true, false}}));
}

TEST(SignalTableTest, QueriesCoverGapsAndTimeOutsideTheTable) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 1;
  p.Ecg = {std::vector<int16_t>(600)};
  for (int i = 0; i < 600; ++i) p.Ecg[0][i] = static_cast<int16_t>(i + 1);
  p.EcgItemSamples = 100;
  // Each sample holds its index plus one, so any zero read back comes from the gap.
  p.EcgGaps = {{100, 100}};
  dazi::TLayout layout;
  TReadLogStream stream(dazi::BuildDaziRecord(p, &layout));
  TEcgSignalTable table(1, 1, 0, esBipolar);
  table.SetStream(&stream);
  // Time outside every block reads as -7, which keeps it apart from the zeros of a gap.
  table.SetOutOfSignal(-7);
  TCuePointList cues;
  for (const dazi::TCue& c : layout.Cues) cues.push_back(Cue(c.Time, c.TimeLength, c.Position));
  table.BuildSignalTable(cues);

  int16_t buf[8];
  // Samples 197 to 199 lie in the gap and read 0. Samples 200 to 202 hold 201 to 203.
  EXPECT_EQ(table.GetChannelBuf(0, 197, 6, buf, 8), 6);
  EXPECT_EQ(std::vector<int16_t>(buf, buf + 6), (std::vector<int16_t>{0, 0, 0, 201, 202, 203}));
  // Time 600 is past the last sample, 599. All three values are the out-of-signal filler, and the
  // returned count is still 3.
  EXPECT_EQ(table.GetChannelBuf(0, 600, 3, buf, 8), 3);
  EXPECT_EQ(std::vector<int16_t>(buf, buf + 3), (std::vector<int16_t>{-7, -7, -7}));
  // Running off the end stores what there is.
  EXPECT_EQ(table.GetChannelBuf(0, 598, 5, buf, 8), 2);
  // Channel 1 does not exist in a one-channel table, so nothing is stored.
  EXPECT_EQ(table.GetChannelBuf(1, 0, 5, buf, 8), 0);
  int32_t wide[5];
  // ReadChannel fills all five values: 599 and 600 from samples 598 and 599, then -7 for each time
  // past the end.
  table.ReadChannel(0, 598, 5, wide);
  EXPECT_EQ(std::vector<int32_t>(wide, wide + 5), (std::vector<int32_t>{599, 600, -7, -7, -7}));
}

// A damaged cue index can give an item a position no item has (the file header's, or a negative
// one): its stretch is signal that cannot be read, never a gap of zeros or a stretch without events.
TEST(SignalTableTest, ACuePositionNoItemCanHaveIsUnreadableNotAGap) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 1;
  p.Ecg = {std::vector<int16_t>(200, 5)};
  TReadLogStream stream(dazi::BuildDaziRecord(p));
  for (const int64_t position : {int64_t{0}, int64_t{-1}}) {
    SCOPED_TRACE(position);
    TEcgSignalTable ecg(1, 1, 0, esBipolar);
    ecg.SetStream(&stream);
    ecg.SetOutOfSignal(-7);
    ecg.BuildSignalTable({Cue(100, 50, position)});
    // Block 1 is the cue's own block, after the leading gap 0..99.
    EXPECT_FALSE(ecg.Blocks(1).IsGap());
    int32_t samples[3];
    ecg.ReadChannel(0, 100, 3, samples);
    EXPECT_EQ(std::vector<int32_t>(samples, samples + 3), (std::vector<int32_t>{-7, -7, -7}));

    TBeatTable beats;
    beats.SetStream(&stream);
    beats.BuildSignalTable({Cue(100, 50, position)});
    TBeat found[4];
    // Over the same position, the beat table throws rather than reporting no beats.
    EXPECT_THROW(beats.GetChannelBuf(0, 0, 1000, found, 4), EReadError);
  }
}

TEST(SignalTableTest, AtMostAThousandBlocksHoldTheirSamples) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 1;
  // 15000 samples in items of 10 give 1500 blocks, each holding only the value 4.
  p.Ecg = {std::vector<int16_t>(1500 * 10, 4)};
  p.EcgItemSamples = 10;
  dazi::TLayout layout;
  TReadLogStream stream(dazi::BuildDaziRecord(p, &layout));
  TEcgSignalTable table(1, 1, 0, esBipolar);
  table.SetStream(&stream);
  TCuePointList cues;
  for (const dazi::TCue& c : layout.Cues) cues.push_back(Cue(c.Time, c.TimeLength, c.Position));
  table.BuildSignalTable(cues);
  std::vector<int32_t> all(15000);
  table.ReadChannel(0, 0, 15000, all.data());
  EXPECT_EQ(all, std::vector<int32_t>(15000, 4));
  // Up to one block more than cMaxLoadedBlocks may stay loaded.
  EXPECT_LE(table.LoadedBlockCount(), TEcgSignalTable::cMaxLoadedBlocks + 1);
  // The blocks released were the ones farthest from where reading went on: the first ones.
  EXPECT_FALSE(table.IsLoaded(0));
  EXPECT_TRUE(table.IsLoaded(1499));
}

TEST(SignalTableTest, EventItemsLargerThanTheUsualBuffersAreReadWhole) {
  // 1100 beats (6600 bytes) and 1500 button events (3000 bytes), each in one item.
  std::vector<uint8_t> beatData, buttonData;
  std::vector<TBeat> expectedBeats;
  std::vector<int32_t> expectedButtons;
  for (int32_t i = 0; i < 1100; ++i) {
    const int32_t offset = i * 10, hr = 60 + i % 100;
    // A beat item stores each beat as a 4-byte offset, least significant byte first, then the rate
    // in one byte and a zero byte. A beat's time is the item time plus its offset: for i = 1099,
    // offset 10990 gives time 11090 with rate 159.
    for (int b = 0; b < 4; ++b) beatData.push_back(static_cast<uint8_t>(offset >> (8 * b)));
    beatData.insert(beatData.end(), {static_cast<uint8_t>(hr), 0});
    expectedBeats.push_back({100 + offset, hr});
  }
  for (int32_t i = 0; i < 1500; ++i) {
    // A button item stores a 2-byte offset, least significant byte first. For i = 1499, offset
    // 4497 gives time 4697.
    buttonData.insert(buttonData.end(),
                      {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 3 >> 8)});
    expectedButtons.push_back(200 + i * 3);
  }
  TMemoryStream stream;
  dazi::THeaderParams h;
  h.ChannelCount = 1;
  dazi::TDaziWriter writer(stream, h);
  writer.AddItem(dazi::kBeat, 100, beatData);
  writer.AddItem(dazi::kButton, 200, buttonData);
  const dazi::TLayout layout = writer.Finish(true, std::nullopt);
  TBeatTable beats;
  beats.SetStream(&stream);
  TButtonTable buttons;
  buttons.SetStream(&stream);
  // Cue 0 is the beat item and cue 1 the button item, in the order AddItem wrote them.
  beats.BuildSignalTable({Cue(100, 0, layout.Cues[0].Position)});
  buttons.BuildSignalTable({Cue(200, 0, layout.Cues[1].Position)});
  std::vector<TBeat> foundBeats(2000);
  // The range 0..20000 covers every event, and the buffer of 2000 holds both counts. The returned
  // count trims the vector to what was found.
  foundBeats.resize(beats.GetChannelBuf(0, 0, 20000, foundBeats.data(), 2000));
  EXPECT_EQ(foundBeats, expectedBeats);
  std::vector<int32_t> foundButtons(2000);
  foundButtons.resize(buttons.GetChannelBuf(0, 0, 20000, foundButtons.data(), 2000));
  EXPECT_EQ(foundButtons, expectedButtons);
}

}  // namespace
