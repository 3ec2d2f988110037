/*
 * These tests check how the container loader handles generated records. Most tests build a record
 * with the writer helper, often taking its layout to find tag and block offsets. They then patch
 * bytes and either open the whole record with OpenRecord or read one tag from a TReadLogStream
 * positioned at an offset. A damaged signature must raise an Exception, while a damaged tag, block
 * or cue should cost only the data it covers. SmallRecord supplies the two-channel record most
 * cases share.
 */
#include <gtest/gtest.h>

#include "RecordTestHelpers.h"
#include "container/BioSignalExContainerTypes.h"
#include "platform/Exceptions.h"
#include "support/DaziWriter.h"

namespace {

// Offset of meta-seek entry i (ids in the writer's order 5, 6, 7, 8, 4, 32, 37, 48).
constexpr int64_t MetaEntry(int i) {
  // Entries are 9 bytes apart after a 23-byte lead, so entry 4 (id 4 in the listed order) starts
  // at 15 + 8 + 36 = 59.
  return 15 + 8 + 9 * i;
}

// The units 400 / 2 give the 200 units per millivolt checked later, and the padded conclusion is
// expected back trimmed.
dazi::TRecordParams SmallRecord() {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 2;
  p.Header.SampleRate = 300;
  p.Header.UnitsNumerator = 400;
  p.Header.UnitsDenominator = 2;
  p.Header.Patient.Name = "Olena";
  p.Ecg.assign(2, std::vector<int16_t>(3000, 5));
  p.Beats = {{100, 70}, {900, 71}};
  p.Conclusion = "  sinus rhythm  ";
  return p;
}

TEST(ContainerTest, LoadsTheTagsTheMetaSeekTableListsAndIgnoresUnknownIds) {
  dazi::TLayout layout;
  auto bytes = dazi::BuildDaziRecord(SmallRecord(), &layout);
  bytes[MetaEntry(4)] = 99;  // the data presence entry now names an unknown tag
  TReadLogStream stream(bytes);
  TContainer container;
  container.Load(stream);
  EXPECT_TRUE(container.HeaderIsLoad());
  // No tag is built for the rewritten entry, and id 99 yields no tag either, so the loader skips
  // it instead of failing.
  EXPECT_EQ(container.FindTag(cTagDataPresence), nullptr);
  auto* ecg = static_cast<TEcgInfo*>(container.FindTag(cTagEcgInfo));
  ASSERT_NE(ecg, nullptr);
  EXPECT_EQ(ecg->SampleRate(), 300);
  // Position is the offset the tag was read from, which must equal the writer's recorded offset
  // for id 5.
  EXPECT_EQ(ecg->Position(), layout.TagOffsets.at(5));
  auto* conclusion = static_cast<TAdditionalInfo*>(container.FindTag(cTagAdditionalInfo));
  ASSERT_NE(conclusion, nullptr);
  EXPECT_EQ(conclusion->Conclusion(), "sinus rhythm");
  auto* index = static_cast<TCueingData*>(container.FindTag(cTagCueingData));
  ASSERT_NE(index, nullptr);
  ASSERT_NE(index->CuesByType(cDataBeat), nullptr);
  // With the data presence tag gone, every ECG cue is expected to carry DataSize 0.
  for (const TCuePoint& cue : index->CuesByType(cDataEcg)->CuesList()) EXPECT_EQ(cue.DataSize, 0);
  // The factory builds no tag for the meta-seek id itself.
  EXPECT_EQ(TagFactory().BuildTag(cTagMetaSeek), nullptr);
  EXPECT_EQ(container.BuildTEG(99), nullptr);
}

TEST(ContainerTest, WrongSignatureIsAnError) {
  auto bytes = dazi::BuildDaziRecord(SmallRecord());
  // Overwriting one signature byte must make opening throw with exactly this message.
  bytes[3] = 'X';
  try {
    OpenRecord(bytes);
    FAIL() << "opened";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "File Sign Corrupted");
  }
}

// A damaged header tag is lost alone; the rest of the header loads.
TEST(ContainerTest, DamagedTagHeadersLoseOnlyTheirTag) {
  struct Case {
    int64_t offsetInTag;
    uint8_t value;
    const char* message;
  };
  // Byte 0 of a tag is compared with the magic (39 against 38 here), and byte 2 is checked as the
  // version.
  const Case cases[] = {{0, 39, "HeaderRec.Magic <> cTagMagic 39!=38"},
                        {2, 2, "Current version not support"}};
  for (const Case& c : cases) {
    dazi::TLayout layout;
    auto bytes = dazi::BuildDaziRecord(SmallRecord(), &layout);
    // Id 8 is the patient tag, read below as a TPatientInfo.
    const int64_t patient = layout.TagOffsets.at(8);
    bytes[static_cast<size_t>(patient + c.offsetInTag)] = c.value;
    auto record = OpenRecord(bytes);
    // The record still opens: only the patient fields stay empty and unloaded, while the ECG tag's
    // values are intact.
    EXPECT_EQ(record->PatientInfo().Name(), "");
    EXPECT_FALSE(record->PatientInfo().Loaded());
    EXPECT_EQ(record->EcgMeasFreq(), 300);
    EXPECT_EQ(record->EcgLength(), 3000);

    // Reading the tag alone exposes the exception that opening the record swallowed.
    TReadLogStream stream(bytes);
    stream.SetPosition(patient);
    TPatientInfo tag;
    try {
      tag.ReadExternal(stream);
      FAIL() << c.message;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(ContainerTest, TagSizeShorterOrLongerThanItsRecord) {
  dazi::TLayout layout;
  auto bytes = dazi::BuildDaziRecord(SmallRecord(), &layout);
  const int64_t ecg = layout.TagOffsets.at(5);
  // SampleRate and ChannelCount only: the units stay zero, so one unit per millivolt.
  Put32(bytes, ecg + 3, 7 + 3);
  auto shortTag = OpenRecord(bytes);
  EXPECT_EQ(shortTag->EcgMeasFreq(), 300);
  EXPECT_EQ(shortTag->EcgChannelCount(), 2);
  EXPECT_FLOAT_EQ(shortTag->OneMillivoltValue(), 1.0f);

  // A size past the record's end leaves the extra bytes unread, and the tags after it (recorder
  // model, patient) still load.
  Put32(bytes, ecg + 3, 7 + 115 + 500);
  auto longTag = OpenRecord(bytes);
  EXPECT_FLOAT_EQ(longTag->OneMillivoltValue(), 200.0f);
  EXPECT_EQ(longTag->RecorderModel(), "NV-300");
  EXPECT_EQ(longTag->PatientInfo().Name(), "Olena");

  // A size below the 7-byte tag header makes the reader take the full record, so the units give
  // 200 again.
  Put32(bytes, ecg + 3, 3);  // below the header size: the whole record
  EXPECT_FLOAT_EQ(OpenRecord(bytes)->OneMillivoltValue(), 200.0f);
}

// Block 0 holds one item that ends exactly at the block's last byte.
std::vector<uint8_t> FullBlockRecord(dazi::TLayout& aLayout, bool aWithIndex) {
  TMemoryStream stream;
  dazi::THeaderParams h;
  h.ChannelCount = 1;
  dazi::TDaziWriter writer(stream, h);
  std::vector<uint8_t> full(dazi::kMaxItemData);
  // Even bytes hold i/2 and odd bytes hold zero, so sample k reads k mod 256; sample 5110 reads
  // 5110 - 4864 = 246.
  for (size_t i = 0; i < full.size(); i += 2) full[i] = static_cast<uint8_t>(i / 2);
  writer.AddItem(dazi::kEcg, 0, full);
  // This item cannot fit in block 0, so it goes into block 1; its bytes of 3 read as 3 * 257 =
  // 771.
  writer.AddItem(dazi::kEcg, dazi::kMaxItemData / 2, std::vector<uint8_t>(100, 3));
  aLayout = writer.Finish(aWithIndex, std::nullopt);
  return stream.Bytes();
}

TEST(ContainerTest, BlockFilledToItsLastByteYieldsOnlyItsOwnItems) {
  dazi::TLayout layout;
  const auto bytes = FullBlockRecord(layout, false);
  ASSERT_EQ(layout.BlockCount, 2);
  TReadLogStream stream(bytes);
  // Blocks are 10240 bytes long and data begins at the second one.
  stream.SetPosition(10240);
  TMultiDataBlockHeader block;
  block.ReadExternal(stream);
  ASSERT_EQ(block.GetCueList().size(), 1u);
  EXPECT_EQ(block.GetCueList()[0].DataSize, dazi::kMaxItemData);
  EXPECT_EQ(block.RecId(), 0x1234);
  // After reading, the stream stands at the end of the block even though the item filled it
  // exactly.
  EXPECT_EQ(stream.Position(), 2 * 10240);

  auto record = OpenRecord(bytes);
  EXPECT_EQ(record->EcgLength(), dazi::kMaxItemData / 2 + 50);
  EXPECT_EQ(record->GetEcgChannelBuf(0, 5110, 4), (TIntegerDynArray{246, 247, 3 * 257, 3 * 257}));
}

TEST(ContainerTest, BlockItemListsEndAtAZeroIdAndNeverRunPastTheBlock) {
  dazi::TLayout layout;
  auto bytes = FullBlockRecord(layout, false);
  TMultiDataBlockHeader block;
  // Only zeros after the recording identifier: no items.
  auto zeros = bytes;
  // Items begin 9 bytes into the block; an all-zero id there ends the list.
  std::fill(zeros.begin() + 10240 + 9, zeros.begin() + 20480, 0);
  TReadLogStream empty(zeros);
  empty.SetPosition(10240);
  block.ReadExternal(empty);
  EXPECT_TRUE(block.GetCueList().empty());
  // An item whose size runs past the block is not taken.
  Put16(bytes, 10240 + 9 + 5, dazi::kMaxItemData + 1);
  TReadLogStream overrun(bytes);
  overrun.SetPosition(10240);
  block.ReadExternal(overrun);
  EXPECT_TRUE(block.GetCueList().empty());
  EXPECT_EQ(overrun.Position(), 20480);
}

TEST(ContainerTest, DataBlockWithBadMagicReadsAsAGapOnlyWhereItLies) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 1;
  // 15000 samples at 5000 per block make three blocks.
  p.Ecg = {std::vector<int16_t>(250 * 60, 9)};  // 60 s, 5000 samples a block
  p.WithCueIndex = false;
  dazi::TLayout layout;
  auto bytes = dazi::BuildDaziRecord(p, &layout);
  ASSERT_GE(layout.BlockCount, 3);
  // Clearing the first byte of block 1 spoils its magic, so only that block reads as zeros.
  bytes[static_cast<size_t>(layout.BlockOffset(1))] = 0;
  auto record = OpenRecord(bytes);
  const TIntegerDynArray all = record->GetEcgChannelBuf(0, 0, 250 * 60);
  int zeros = 0;
  for (int32_t v : all) {
    ASSERT_TRUE(v == 9 || v == 0);
    zeros += v == 0;
  }
  EXPECT_GT(zeros, 0);
  EXPECT_EQ(record->GetEcgChannelBuf(0, 0, 3), (TIntegerDynArray{9, 9, 9}));
}

TEST(ContainerTest, CueIndexPointingOutsideTheFileOrBackwardsIsSafe) {
  dazi::TLayout layout;
  auto bytes = dazi::BuildDaziRecord(SmallRecord(), &layout);
  // The first cue list of the index is the ECG's (data id 32 sorts first).
  const int64_t cues = layout.TagOffsets.at(37) + 8 + 13;
  int64_t far = int64_t{1} << 40;
  // Cue 0's file position now lies far beyond the file, so its samples read as the out-of-signal
  // value 32767.
  std::memcpy(&bytes[static_cast<size_t>(cues + 8)], &far, 8);  // cue 0 outside
  // 0x7FFFFFF0 plus 0x7FFFFFFF overflows a 32-bit time, yet sample 1000 must still read 5.
  Put32(bytes, cues + 16, 0x7FFFFFF0);                          // cue 1 at the end of time
  Put32(bytes, cues + 16 + 4, 0x7FFFFFFF);                      // with an overflowing length
  auto record = OpenRecord(bytes);
  const TIntegerDynArray first = record->GetEcgChannelBuf(0, 0, 3);
  EXPECT_EQ(first, (TIntegerDynArray{32767, 32767, 32767}));
  EXPECT_EQ(record->GetEcgChannelBuf(0, 1000, 1), (TIntegerDynArray{5}));
}

// Whatever the damage, a record either fails to open with an error or reads: no crash, no hang.
TEST(ContainerTest, TruncatedAndCorruptedRecordsOpenOrFailCleanly) {
  dazi::TRecordParams p = SmallRecord();
  p.Header.ReconstructionMethod = 2;
  p.Header.LeadSystem = 2;
  p.Ecg.assign(2, std::vector<int16_t>(6000, 5));
  p.Resp.assign(6000, 3);
  p.Battery = {1, 2, 3};
  p.ElQuality.assign(20, {1, 0, 0, 0, 0, 0, 0, 0, 255});
  p.ButtonsMs = {10, 19990};
  dazi::TLayout layout;
  const auto good = dazi::BuildDaziRecord(p, &layout);
  auto exercise = [](const std::vector<uint8_t>& bytes) {
    try {
      auto record = OpenRecord(bytes);
      // The length is capped at 100000 and padded by 10, so reads start at -5, run past the end,
      // and also use one channel beyond the last.
      const int32_t length = std::min(record->EcgLength(), 100000) + 10;
      for (int32_t ch = 0; ch < record->EcgChannelCount() + 1; ++ch)
        EXPECT_EQ(record->GetEcgChannelBuf(ch, -5, length).size(), static_cast<size_t>(length));
      record->GetRespChannelBuf(0, length);
      record->GetBatteryChannelBuf(0, 100);
      for (int32_t e = 0; e < 9; ++e) record->GetElQualityChannelBuf(e, 0, 100);
      record->GetBeatChannelBuf(-1000, 1000000);
      record->GetButtonChannelBuf(0, 1000000);
    } catch (const Exception&) {
    }
  };
  // Cuts every 509 bytes truncate the record at many unaligned points.
  for (size_t cut = 0; cut < good.size(); cut += 509) exercise({good.begin(), good.begin() + cut});
  // Cuts just past each tag's start hit the tag headers.
  for (const auto& [id, offset] : layout.TagOffsets)
    for (int d : {0, 1, 3, 8, 12})
      if (offset + d < static_cast<int64_t>(good.size()))
        exercise({good.begin(), good.begin() + offset + d});
  uint32_t seed = 7;
  for (int round = 0; round < 300; ++round) {
    auto bytes = good;
    for (int k = 0; k < 4; ++k) {
      // This linear congruential step from seed 7 makes the four corrupted bytes per round
      // repeatable.
      seed = seed * 1103515245u + 12345u;
      bytes[(seed >> 8) % bytes.size()] = static_cast<uint8_t>(seed >> 24);
    }
    exercise(bytes);
  }
}

}  // namespace
