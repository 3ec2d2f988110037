#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "RecordTestHelpers.h"
#include "container/AdpcmDecoder.h"
#include "support/DaziWriter.h"

namespace {

constexpr int32_t kItemSamples = 504;

// One channel of an ADPCM ECG item as a block of a WAV IMA ADPCM file: the same predictor and
// step index (little-endian there), then the channel's code bytes with the nibbles swapped, as
// that format takes the low nibble first.
void AppendWavBlock(std::vector<uint8_t>& aOut, const uint8_t* aItem, int32_t aChannels,
                    int32_t aChannel) {
  const uint8_t* header = aItem + 4 * aChannel;
  aOut.insert(aOut.end(), {header[1], header[0], header[2], 0});
  for (int32_t j = 0; j < kItemSamples / 2; ++j) {
    const uint8_t b = aItem[4 * aChannels + j * aChannels + aChannel];
    aOut.push_back(static_cast<uint8_t>((b << 4) | (b >> 4)));
  }
}

void WriteWav(const std::string& aPath, const std::vector<uint8_t>& aBlocks) {
  const uint32_t blockAlign = 4 + kItemSamples / 2;
  const uint32_t blocks = static_cast<uint32_t>(aBlocks.size() / blockAlign);
  std::vector<uint8_t> f;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { f.insert(f.end(), t, t + 4); };
  tag("RIFF");
  put(4 + 8 + 20 + 8 + 4 + 8 + static_cast<uint32_t>(aBlocks.size()), 4);
  tag("WAVE");
  tag("fmt ");
  put(20, 4);
  put(0x11, 2);  // IMA ADPCM
  put(1, 2);
  put(8000, 4);
  put(8000 * blockAlign / (kItemSamples + 1), 4);
  put(blockAlign, 2);
  put(4, 2);
  put(2, 2);
  put(kItemSamples + 1, 2);
  tag("fact");
  put(4, 4);
  put(blocks * (kItemSamples + 1), 4);
  tag("data");
  put(static_cast<uint32_t>(aBlocks.size()), 4);
  f.insert(f.end(), aBlocks.begin(), aBlocks.end());
  std::ofstream(aPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

std::vector<int16_t> ReadRaw(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary | std::ios::ate);
  std::vector<int16_t> out(static_cast<size_t>(in.tellg()) / 2);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * 2));
  return out;
}

// The record's ADPCM channels decode to exactly what an independent IMA decoder (sox) makes of
// the same codes: the layout (big-endian predictor, interleaved bytes, high nibble first) and
// the arithmetic (rounding, clamping of predictor and step index) both match.
TEST(AdpcmDecoderTest, DecodesBitExactlyLikeAnIndependentImaDecoder) {
  if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::vector<int16_t> real = dazi::LoadRealEcg();
  const int32_t n = kItemSamples * 40;
  dazi::TRecordParams p;
  p.Header.ChannelCount = 3;
  p.Header.SampleRate = 360;
  p.Header.ReconstructionMethod = 2;
  p.EcgItemSamples = kItemSamples;
  p.Ecg.assign(3, std::vector<int16_t>(n));
  uint32_t noise = 12345;
  for (int32_t i = 0; i < n; ++i) {
    p.Ecg[0][i] = real[i];
    // Full-scale jumps drive the predictor into its limits and the step index to 88.
    p.Ecg[1][i] = (i / 37) % 2 ? 32767 : -32768;
    noise = noise * 1103515245u + 12345u;
    p.Ecg[2][i] = static_cast<int16_t>(noise >> 16);
  }
  dazi::TLayout layout;
  const std::vector<uint8_t> bytes = dazi::BuildDaziRecord(p, &layout);
  auto record = OpenRecord(bytes);
  ASSERT_EQ(record->EcgLength(), n);

  const std::string dir = testing::TempDir();
  for (int32_t c = 0; c < 3; ++c) {
    std::vector<uint8_t> blocks;
    for (const dazi::TCue& cue : layout.Cues) {
      if (cue.DataId != dazi::kEcg) continue;
      ASSERT_EQ(cue.DataSize, 12 + kItemSamples / 2 * 3);
      AppendWavBlock(blocks, &bytes[static_cast<size_t>(cue.Position + 7)], 3, c);
    }
    const std::string wav = dir + "/adpcm_ch" + std::to_string(c) + ".wav";
    const std::string raw = dir + "/adpcm_ch" + std::to_string(c) + ".raw";
    WriteWav(wav, blocks);
    ASSERT_EQ(std::system(("sox " + wav + " -t raw -e signed -b 16 " + raw).c_str()), 0);
    const std::vector<int16_t> reference = ReadRaw(raw);
    ASSERT_EQ(reference.size(), static_cast<size_t>(n / kItemSamples * (kItemSamples + 1)));
    const TIntegerDynArray decoded = record->GetEcgChannelBuf(c, 0, n);
    for (int32_t i = 0; i < n; ++i) {
      // Each block of the reference starts with its header's predictor, which is no sample here.
      const size_t at =
          static_cast<size_t>(i / kItemSamples * (kItemSamples + 1) + i % kItemSamples + 1);
      ASSERT_EQ(decoded[i], reference[at]) << "channel " << c << " sample " << i;
    }
    std::remove(wav.c_str());
    std::remove(raw.c_str());
  }
}

// Codes worked through by hand with the published IMA step, in the item layout: two channels,
// big-endian predictors, code bytes interleaved, high nibble first.
TEST(AdpcmDecoderTest, DecodesAHandComputedItem) {
  const uint8_t item[] = {
      0x00, 0x00, 0,    0,  // channel 0: predictor 0, step index 0
      0x80, 0x44, 88,   0,  // channel 1: predictor -32700, step index 88
      0x77, 0xC1, 0x08, 0x00, 0xF3, 0x00,
  };
  // Channel 0, step 7 then 16, 34, 31, 28, 60:
  //   7: +(0 + 1 + 3 + 7) = 11; 7: +(2 + 4 + 8 + 16) = 41; 0: +4 = 45; 8: -3 = 42;
  //   F: -(3 + 7 + 14 + 28) = -10; 3: +(7 + 15 + 30) = 42.
  // Channel 1, step 32767 then 32767, 29794, 27086, 24623, 22385:
  //   C: -(4095 + 32767) clamps to -32768; 1: +(4095 + 8191) = -20482; then 0s add step / 8.
  const std::vector<std::vector<int16_t>> expected = {
      {11, 41, 45, 42, -10, 42}, {-32768, -20482, -16758, -13373, -10296, -7498}};
  for (int32_t c = 0; c < 2; ++c) {
    std::vector<int16_t> out(6);
    ASSERT_EQ(TAdpcmDecoder::DecodeChannel(item, sizeof(item), 2, c, out.data(), 6), 6);
    EXPECT_EQ(out, expected[static_cast<size_t>(c)]) << "channel " << c;
  }
  std::vector<std::vector<int16_t>> both(2, std::vector<int16_t>(6));
  int16_t* out[] = {both[0].data(), both[1].data()};
  ASSERT_EQ(TAdpcmDecoder::DecodeItem(item, sizeof(item), 2, out, 6), 6);
  EXPECT_EQ(both, expected);
}

// Decoding all channels at once gives each channel what decoding it alone gives, for every
// channel count, an odd number of samples and items that end inside a row of code bytes.
TEST(AdpcmDecoderTest, DecodingAllChannelsAtOnceMatchesDecodingEachAlone) {
  uint32_t noise = 99;
  for (int32_t channels = 1; channels <= 12; ++channels) {
    for (const int32_t samples : {0, 1, 7, 500}) {
      for (const size_t cut : {size_t{0}, size_t{1}, static_cast<size_t>(channels + 1)}) {
        SCOPED_TRACE(testing::Message() << channels << " channels, " << samples << " samples, "
                                        << cut << " bytes short");
        std::vector<uint8_t> item(4 * channels + (samples + 1) / 2 * channels);
        for (uint8_t& b : item) {
          noise = noise * 1103515245u + 12345u;
          b = static_cast<uint8_t>(noise >> 16);
        }
        const size_t size = item.size() > cut ? item.size() - cut : 0;
        std::vector<std::vector<int16_t>> alone(channels, std::vector<int16_t>(samples, 0x5555));
        std::vector<std::vector<int16_t>> atOnce = alone;
        std::vector<int16_t*> out;
        int32_t fewest = samples;
        for (int32_t c = 0; c < channels; ++c) {
          fewest = std::min(fewest, TAdpcmDecoder::DecodeChannel(item.data(), size, channels, c,
                                                                 alone[c].data(), samples));
          out.push_back(atOnce[c].data());
        }
        EXPECT_EQ(TAdpcmDecoder::DecodeItem(item.data(), size, channels, out.data(), samples),
                  fewest);
        EXPECT_EQ(atOnce, alone);
      }
    }
  }
}

TEST(AdpcmDecoderTest, OutOfRangeHeaderAndShortItemsStayInBounds) {
  // Step index 200 in the header acts as 88; a code byte beyond the item is not read.
  const uint8_t item[] = {0x7F, 0xFF, 200, 0, 0x77};
  int16_t out[4] = {1, 1, 1, 1};
  EXPECT_EQ(TAdpcmDecoder::DecodeChannel(item, sizeof(item), 1, 0, out, 4), 2);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(TAdpcmDecoder::DecodeChannel(item, 3, 1, 0, out, 4), 0);
  EXPECT_EQ(TAdpcmDecoder::DecodeChannel(item, sizeof(item), 1, 1, out, 4), 0);
}

}  // namespace
