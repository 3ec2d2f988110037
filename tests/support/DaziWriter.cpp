/*
 * Builds record files for tests in a little-endian, block-based format. TDaziWriter first writes a
 * first block with a signature, a seek table and the header tags. AddItem then packs data items
 * into blocks of kBlockSize, and Finish pads the last block, patches the cluster size, and appends
 * an optional cue index and conclusion whose offsets go into the seek table. WriteDaziRecord
 * drives the writer from TRecordParams, cutting the ECG into items around gaps and interleaving
 * respiration, electrode quality, battery, button and beat items for each stretch. The remaining
 * helpers make sine waves, load a stored ECG and detect beats in it.
 */
#include "DaziWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "ImaEncoder.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"

namespace dazi {

namespace {

// Little-endian byte sink for building records.
struct TBytes {
  std::vector<uint8_t> b;

  void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u64(bits);
  }
  void zeros(size_t n) { b.insert(b.end(), n, 0); }
  // A fixed-size field, cut or zero padded.
  void field(const std::vector<uint8_t>& bytes, size_t size) {
    const size_t n = std::min(bytes.size(), size);
    b.insert(b.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    zeros(size - n);
  }
  void utf16(const std::string& text, size_t size) { field(Utf8ToUtf16Be(text), size); }
  void ansi(const std::string& text, size_t size) {
    const std::string a = Utf8ToAnsi(text);
    field(std::vector<uint8_t>(a.begin(), a.end()), size);
  }
  // Writes a 7-byte tag header: byte 38, the tag id, byte 1 and a 32-bit size. Callers pass the
  // size including these 7 bytes, and the size field sits at offset 3, where the later patches
  // write.
  void tagHeader(uint8_t id, uint32_t size) {
    u8(38);
    u8(id);
    u8(1);
    u32(size);
  }
};

// Overwrites 4 bytes at an earlier offset and returns to the current position, so writing can
// continue at the end.
void Patch32(TStream& out, int64_t at, uint32_t v) {
  const int64_t keep = out.Position();
  out.SetPosition(at);
  out.WriteBuffer(&v, 4);
  out.SetPosition(keep);
}

void Patch64(TStream& out, int64_t at, int64_t v) {
  const int64_t keep = out.Position();
  out.SetPosition(at);
  out.WriteBuffer(&v, 8);
  out.SetPosition(keep);
}

// The order of entries in the seek table. Each entry takes 9 bytes (an id and a 64-bit offset), so
// 8 entries take 72 bytes.
constexpr uint8_t kMetaOrder[] = {5, 6, 7, 8, 4, 32, 37, 48};

}  // namespace

// Returns how much time an item covers, measured from its own bytes. Raw ECG uses 2 bytes per
// sample per channel, so 1500 bytes with 3 channels is 250 samples. Method 2 has a 4-byte header
// per channel and then two samples per byte, so (387 - 12) * 2 / 3 = 250. Beats use 6 bytes each,
// and the length is the last offset plus 1, clamped to INT32_MAX.
int32_t CueTimeLength(uint8_t aDataId, const std::vector<uint8_t>& aData, int32_t aChannelCount,
                      int32_t aMethod) {
  const int32_t size = static_cast<int32_t>(aData.size());
  switch (aDataId) {
    case kEcg:
      if (aChannelCount <= 0) return 0;
      return aMethod == 2 ? (size - 4 * aChannelCount) * 2 / aChannelCount
                          : size / (aChannelCount * 2);
    case kResp:
    case kBattery:
      return size / 2;
    case kButton:
      return 1;
    case kElQuality:
      return size / 9;
    case kBeat: {
      if (size < 6) return 0;
      int32_t offset;
      std::memcpy(&offset, &aData[static_cast<size_t>(size - 6)], 4);
      return static_cast<int32_t>(std::min<int64_t>(int64_t{offset} + 1, INT32_MAX));
    }
    default:
      return 0;
  }
}

TDaziWriter::TDaziWriter(TStream& aOut, const THeaderParams& aHeader)
    : fOut(aOut), fHeader(aHeader) {
  const THeaderParams& h = fHeader;
  TBytes r;
  r.b.insert(r.b.end(), {'D', 'A', 'Z', 'I'});
  r.u8(15);
  r.u16(1);
  r.u64(15);

  // Remembered so Finish can find the seek table entries again.
  fMetaSeekOffset = static_cast<int64_t>(r.b.size());
  const size_t entries = sizeof(kMetaOrder);
  r.tagHeader(2, static_cast<uint32_t>(7 + 1 + 9 * entries));
  r.u8(static_cast<uint32_t>(entries));
  // The table is left zeroed here and filled below, once every header tag's offset is known.
  const size_t tableAt = r.b.size();
  r.zeros(9 * entries);

  // Records where each tag starts and writes its header with the body size plus 7.
  auto begin = [&](uint8_t id, uint32_t body) {
    fLayout.TagOffsets[id] = static_cast<int64_t>(r.b.size());
    r.tagHeader(id, 7 + body);
  };
  begin(5, 115);
  r.u16(h.SampleRate);
  r.u8(h.ChannelCount);
  r.u8(h.EncodingMethod);
  r.u32(h.UnitsNumerator);
  r.u32(h.UnitsDenominator);
  // Twenty floats, all set to 1.0.
  for (int i = 0; i < 20; ++i) r.f32(1.0f);
  for (uint8_t code : h.ChannelCodes) r.u8(code);
  r.u8(h.LeadSystem);
  r.u8(h.ReconstructionMethod);
  r.u8(h.CableCode);

  begin(6, 172);
  r.ansi(h.RecorderModel, 82);
  r.ansi(h.RecorderSerial, 82);
  r.u64(static_cast<uint64_t>(h.FirmwareVersion));

  begin(7, 878);
  // Used when the header has no start time (StartDateTime 0).
  int year = 2024, month = 3, day = 5, hour = 10, minute = 20, second = 30, msec = 450;
  if (h.StartDateTime != 0) {
    DecodeDate(h.StartDateTime, year, month, day);
    DecodeTime(h.StartDateTime, hour, minute, second, msec);
  }
  r.u8(day);
  r.u8(month);
  r.u16(year);
  r.u8(hour);
  r.u8(minute);
  r.u8(second);
  r.u16(msec);
  r.utf16(h.Comment, 512);
  r.u64(h.RecordId);
  r.u8(h.StopStatus);
  r.u32(static_cast<uint32_t>(h.SpecifiedDuration));
  r.u8(h.RecordPriority);
  r.utf16(h.SenderAddress, 320);
  r.f32(h.Accuracy);
  r.f64(h.Latitude);
  r.f64(h.Longitude);
  r.u8(h.StartCode);
  r.u16(h.Flip);

  const TPatientFields& p = h.Patient;
  begin(8, 3653);
  r.utf16(p.Name, 320);
  r.u8(p.BirthDay);
  r.u8(p.BirthMonth);
  r.u16(p.BirthYear);
  r.u8(p.Gender);
  r.u16(p.Height);
  r.u16(p.Weight);
  r.utf16(p.Note, 1024);
  r.utf16(p.IdCode, 100);
  r.utf16(p.Address, 320);
  r.utf16(p.Phone, 60);
  r.utf16(p.Doctor, 160);
  r.utf16(p.Organization, 320);
  r.utf16(p.OrganizationAddress, 320);
  r.utf16(p.OrganizationPhone, 60);
  r.utf16(p.Extra, 320);
  r.utf16(p.Email, 320);
  r.utf16(p.OrganizationEmail, 320);

  begin(4, 10);
  for (uint8_t flag : h.Presence) r.u8(flag);

  // The cluster tag covers everything from here to the end of the data. Its 64-bit size is split
  // between the header's size field and the following u32, and Finish patches both.
  fClusterOffset = static_cast<int64_t>(r.b.size());
  fLayout.TagOffsets[32] = fClusterOffset;
  r.tagHeader(32, 0);  // size patched by Finish
  r.u32(0);

  for (size_t i = 0; i < entries; ++i) {
    const uint8_t id = kMetaOrder[i];
    const auto it = fLayout.TagOffsets.find(id);
    // Tags that are not written yet (the cue index and the conclusion) get offset 0 until Finish
    // patches them in.
    const int64_t offset = it == fLayout.TagOffsets.end() ? 0 : it->second;
    r.b[tableAt + 9 * i] = id;
    std::memcpy(&r.b[tableAt + 9 * i + 1], &offset, 8);
  }
  r.zeros(kBlockSize - r.b.size());
  // The first block always goes at offset 0, even if the stream was already written.
  fOut.SetPosition(0);
  fOut.WriteBuffer(r.b.data(), static_cast<int64_t>(r.b.size()));
}

void TDaziWriter::AddItem(uint8_t aDataId, int32_t aDataTime, const std::vector<uint8_t>& aData) {
  if (aData.size() > static_cast<size_t>(kMaxItemData))
    throw std::invalid_argument("item larger than a block");
  const int32_t size = 7 + static_cast<int32_t>(aData.size());
  // When the item does not fit in the rest of the current block, that block is padded and a new
  // one starts, so items never cross a block boundary.
  if (fUsed > 0 && fUsed + size > kBlockSize) EndBlock();
  if (fUsed == 0) {
    TBytes h;
    // The block header is a tag of size kBlockSize followed by RecId, 9 bytes in all, which is why
    // fUsed starts at 9.
    h.tagHeader(33, kBlockSize);
    h.u16(fHeader.RecId);
    fOut.WriteBuffer(h.b.data(), static_cast<int64_t>(h.b.size()));
    fUsed = 9;
    ++fLayout.BlockCount;
  }
  TCue cue;
  cue.DataId = aDataId;
  cue.Time = aDataTime;
  // The cue points at the item's own 7-byte header (id, time, size), not at its data.
  cue.Position = fOut.Position();
  cue.DataSize = static_cast<int32_t>(aData.size());
  cue.TimeLength =
      CueTimeLength(aDataId, aData, fHeader.ChannelCount, fHeader.ReconstructionMethod);
  cue.Block = fLayout.BlockCount - 1;
  fLayout.Cues.push_back(cue);
  TBytes item;
  item.u8(aDataId);
  item.u32(static_cast<uint32_t>(aDataTime));
  item.u16(static_cast<uint32_t>(aData.size()));
  item.b.insert(item.b.end(), aData.begin(), aData.end());
  fOut.WriteBuffer(item.b.data(), static_cast<int64_t>(item.b.size()));
  fUsed += size;
}

// Pads the open block to kBlockSize. Does nothing when no block is open.
void TDaziWriter::EndBlock() {
  if (fUsed == 0) return;
  const std::vector<uint8_t> pad(static_cast<size_t>(kBlockSize - fUsed), 0);
  fOut.WriteBuffer(pad.data(), static_cast<int64_t>(pad.size()));
  fUsed = 0;
}

// Called once, after the last item. Offsets written into the seek table are absolute stream
// positions.
const TLayout& TDaziWriter::Finish(bool aWithCueIndex,
                                   const std::optional<std::string>& aConclusion,
                                   bool aZeroCueLengths) {
  EndBlock();
  const int64_t dataEnd = fOut.Position();
  const uint64_t clusterSize = static_cast<uint64_t>(dataEnd - fClusterOffset);
  // The low 32 bits go into the tag's size field and the high 32 bits into the u32 after it.
  Patch32(fOut, fClusterOffset + 3, static_cast<uint32_t>(clusterSize));
  Patch32(fOut, fClusterOffset + 7, static_cast<uint32_t>(clusterSize >> 32));

  // Finds the offset field of an id's seek table entry: 7 header bytes plus 1 count byte, then 9
  // bytes per entry, plus 1 to skip the id byte. For id 37 at index 6 that is fMetaSeekOffset +
  // 63.
  auto metaEntry = [&](uint8_t id) {
    for (size_t i = 0; i < sizeof(kMetaOrder); ++i)
      if (kMetaOrder[i] == id) return fMetaSeekOffset + 8 + 9 * static_cast<int64_t>(i) + 1;
    return int64_t{0};
  };
  if (aWithCueIndex) {
    // std::map groups the cues by type and keeps the types in ascending id order.
    std::map<uint8_t, std::vector<TCue>> byType;
    for (const TCue& cue : fLayout.Cues) byType[cue.DataId].push_back(cue);
    TBytes t;
    t.tagHeader(37, 0);
    t.u8(static_cast<uint32_t>(byType.size()));
    for (const auto& [type, cues] : byType) {
      // Each group is a nested tag: byte 13, the type, a count, then 16 bytes per cue (time, time
      // length, position).
      t.tagHeader(38, static_cast<uint32_t>(7 + 6 + 16 * cues.size()));
      t.u8(13);
      t.u8(type);
      t.u32(static_cast<uint32_t>(cues.size()));
      for (const TCue& cue : cues) {
        t.u32(static_cast<uint32_t>(cue.Time));
        t.u32(aZeroCueLengths ? 0 : static_cast<uint32_t>(cue.TimeLength));
        t.u64(static_cast<uint64_t>(cue.Position));
      }
    }
    const uint32_t size = static_cast<uint32_t>(t.b.size());
    // The outer size is known only after all groups are built, so it is written into the header
    // afterwards.
    std::memcpy(&t.b[3], &size, 4);
    const int64_t at = fOut.Position();
    fLayout.TagOffsets[37] = at;
    fOut.WriteBuffer(t.b.data(), static_cast<int64_t>(t.b.size()));
    Patch64(fOut, metaEntry(37), at);
  }
  if (aConclusion) {
    const std::vector<uint8_t> text = Utf8ToUtf16Be(*aConclusion);
    TBytes t;
    t.tagHeader(48, static_cast<uint32_t>(7 + 4 + text.size()));
    // The count is in UTF-16 code units, which is half the byte length.
    t.u32(static_cast<uint32_t>(text.size() / 2));
    t.b.insert(t.b.end(), text.begin(), text.end());
    const int64_t at = fOut.Position();
    fLayout.TagOffsets[48] = at;
    fOut.WriteBuffer(t.b.data(), static_cast<int64_t>(t.b.size()));
    Patch64(fOut, metaEntry(48), at);
  }
  fLayout.FileSize = fOut.Position();
  return fLayout;
}

// Encodes one item in method 2. It starts with 4 bytes per channel: the starting predictor
// big-endian, the step index and a zero byte. Then comes one byte per channel for each pair of
// samples, with the earlier sample in the high nibble. aStates carries each channel's encoder
// state from one item to the next, and every channel must be as long as channel 0.
std::vector<uint8_t> EncodeAdpcmItem(const std::vector<std::vector<int16_t>>& aChannels,
                                     std::vector<std::pair<int32_t, int32_t>>& aStates) {
  const size_t channels = aChannels.size();
  const size_t samples = channels ? aChannels[0].size() : 0;
  if (samples % 2) throw std::invalid_argument("ADPCM items hold an even number of samples");
  std::vector<uint8_t> data(4 * channels + samples / 2 * channels);
  for (size_t c = 0; c < channels; ++c) {
    TImaEncoderState state{aStates[c].first, aStates[c].second};
    // The header stores the state before this item, so a decoder can start from it.
    const uint16_t predictor = static_cast<uint16_t>(static_cast<int16_t>(state.Predictor));
    data[4 * c] = static_cast<uint8_t>(predictor >> 8);
    data[4 * c + 1] = static_cast<uint8_t>(predictor);
    data[4 * c + 2] = static_cast<uint8_t>(state.StepIndex);
    for (size_t j = 0; j < samples / 2; ++j) {
      const uint8_t high = ImaEncodeSample(state, aChannels[c][2 * j]);
      const uint8_t low = ImaEncodeSample(state, aChannels[c][2 * j + 1]);
      data[4 * channels + j * channels + c] = static_cast<uint8_t>(high << 4 | low);
    }
    aStates[c] = {state.Predictor, state.StepIndex};
  }
  return data;
}

TLayout WriteDaziRecord(TStream& aOut, const TRecordParams& aParams) {
  THeaderParams header = aParams.Header;
  const int32_t channels = header.ChannelCount;
  // A zero rate is treated as 1, so item sizes and millisecond-to-sample conversions stay nonzero.
  const int32_t rate = header.SampleRate ? header.SampleRate : 1;
  const int32_t method = header.ReconstructionMethod;
  const int64_t total =
      aParams.Ecg.empty() ? aParams.EcgSamples : static_cast<int64_t>(aParams.Ecg[0].size());
  auto sample = [&](int32_t c, int64_t i) -> int16_t {
    return aParams.Ecg.empty() ? aParams.EcgSource(c, i) : aParams.Ecg[c][static_cast<size_t>(i)];
  };
  // Each presence flag is set from whether its stream has any data.
  if (aParams.AutoPresence) {
    header.Presence[0] = total > 0;
    header.Presence[2] = !aParams.Resp.empty();
    header.Presence[6] = !aParams.ElQuality.empty();
    header.Presence[7] = !aParams.Battery.empty();
    header.Presence[9] = !aParams.ButtonsMs.empty();
  }
  TDaziWriter writer(aOut, header);
  // The default is one second of samples per item.
  const int64_t itemSamples = aParams.EcgItemSamples ? aParams.EcgItemSamples : rate;

  std::vector<int32_t> buttons = aParams.ButtonsMs;
  std::sort(buttons.begin(), buttons.end());
  std::vector<TBeat> beats = aParams.Beats;
  // Sorting lets each event loop below move forward only. A stable sort keeps beats with equal
  // times in their given order.
  std::stable_sort(beats.begin(), beats.end(),
                   [](const TBeat& x, const TBeat& y) { return x.Time < y.Time; });
  size_t nextButton = 0, nextBeat = 0, nextSecond = 0, nextBattery = 0;
  std::vector<std::pair<int32_t, int32_t>> states(static_cast<size_t>(channels));
  // Encoding starts with each channel's first sample as the predictor and step index 0.
  for (int32_t c = 0; c < channels && total > 0; ++c) states[c] = {sample(c, 0), 0};

  // A sample is missing when it falls in any gap, taken as [start, start + count).
  auto recorded = [&](int64_t i) {
    for (const auto& [start, count] : aParams.EcgGaps)
      if (i >= start && i < start + count) return false;
    return true;
  };
  // For example, 1000 ms at 250 Hz is sample 250, so that event goes into the stretch that starts
  // there.
  auto sampleOfMs = [&](int64_t ms) { return ms * rate / 1000; };

  for (int64_t cs = 0;; cs += itemSamples) {
    const int64_t ce = std::min(cs + itemSamples, total);
    const bool last = ce >= total;
    // ECG (and respiration) items for the recorded runs of this stretch.
    for (int64_t rs = cs; rs < ce;) {
      if (!recorded(rs)) {
        ++rs;
        continue;
      }
      int64_t re = rs;
      while (re < ce && recorded(re)) ++re;
      std::vector<uint8_t> data;
      if (method == 2) {
        std::vector<std::vector<int16_t>> run(static_cast<size_t>(channels));
        for (int32_t c = 0; c < channels; ++c)
          for (int64_t i = rs; i < re; ++i) run[c].push_back(sample(c, i));
        data = EncodeAdpcmItem(run, states);
      } else {
        TBytes b;
        for (int64_t i = rs; i < re; ++i)
          for (int32_t c = 0; c < channels; ++c) b.u16(static_cast<uint16_t>(sample(c, i)));
        data = std::move(b.b);
      }
      writer.AddItem(kEcg, static_cast<int32_t>(rs), data);
      if (!aParams.Resp.empty()) {
        TBytes b;
        for (int64_t i = rs; i < re && i < static_cast<int64_t>(aParams.Resp.size()); ++i)
          b.u16(static_cast<uint16_t>(aParams.Resp[static_cast<size_t>(i)]));
        if (!b.b.empty()) writer.AddItem(kResp, static_cast<int32_t>(rs), b.b);
      }
      rs = re;
    }
    // Electrode quality: one 9-byte sample per second.
    {
      TBytes b;
      const size_t first = nextSecond;
      // Seconds whose first sample lies before the end of the stretch go here (on the last
      // stretch, all remaining seconds), at most 113 per item, since 113 * 9 = 1017 and one more
      // would pass 1024.
      while (nextSecond < aParams.ElQuality.size() &&
             (last || static_cast<int64_t>(nextSecond) * rate < ce) && b.b.size() + 9 <= 1024) {
        for (uint8_t v : aParams.ElQuality[nextSecond]) b.u8(v);
        ++nextSecond;
      }
      if (!b.b.empty()) writer.AddItem(kElQuality, static_cast<int32_t>(first), b.b);
    }
    // Battery: one sample per 10 s.
    {
      TBytes b;
      const size_t first = nextBattery;
      while (nextBattery < aParams.Battery.size() &&
             (last || static_cast<int64_t>(nextBattery) * 10 * rate < ce) && b.b.size() < 512) {
        b.u16(static_cast<uint16_t>(aParams.Battery[nextBattery]));
        ++nextBattery;
      }
      if (!b.b.empty()) writer.AddItem(kBattery, static_cast<int32_t>(first), b.b);
    }
    // Buttons: offsets from the first event of the item, 16 bits each.
    while (nextButton < buttons.size() && (last || sampleOfMs(buttons[nextButton]) < ce)) {
      TBytes b;
      const int32_t base = buttons[nextButton];
      while (nextButton < buttons.size() && (last || sampleOfMs(buttons[nextButton]) < ce) &&
             int64_t{buttons[nextButton]} - base <= 65535 && b.b.size() < 2060) {
        b.u16(static_cast<uint16_t>(buttons[nextButton] - base));
        ++nextButton;
      }
      writer.AddItem(kButton, base, b.b);
    }
    // Beats: 32-bit offsets from the first beat of the item and the heart rate.
    while (nextBeat < beats.size() && (last || sampleOfMs(beats[nextBeat].Time) < ce)) {
      TBytes b;
      const int32_t base = beats[nextBeat].Time;
      while (nextBeat < beats.size() && (last || sampleOfMs(beats[nextBeat].Time) < ce) &&
             b.b.size() < 6150) {
        b.u32(static_cast<uint32_t>(beats[nextBeat].Time - base));
        b.u16(static_cast<uint16_t>(beats[nextBeat].Hr));
        ++nextBeat;
      }
      writer.AddItem(kBeat, base, b.b);
    }
    // With no samples at all, the first stretch is already the last one: it writes no ECG but
    // flushes all events.
    if (last) break;
  }
  return writer.Finish(aParams.WithCueIndex, aParams.Conclusion, aParams.ZeroCueLengths);
}

std::vector<uint8_t> BuildDaziRecord(const TRecordParams& aParams, TLayout* aLayout) {
  TMemoryStream stream;
  TLayout layout = WriteDaziRecord(stream, aParams);
  if (aLayout) *aLayout = layout;
  return stream.Bytes();
}

TLayout SaveDaziRecord(const std::string& aFileName, const TRecordParams& aParams) {
  // fmCreate creates the file or replaces an existing one.
  TFileStream stream(aFileName, fmCreate);
  return WriteDaziRecord(stream, aParams);
}

std::vector<int16_t> SineWave(int64_t aCount, double aPeriodSamples, double aAmplitude,
                              double aPhase) {
  std::vector<int16_t> out(static_cast<size_t>(aCount));
  for (int64_t i = 0; i < aCount; ++i)
    out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(
        aAmplitude * std::sin(2 * M_PI * static_cast<double>(i) / aPeriodSamples + aPhase)));
  return out;
}

std::vector<int16_t> LoadRealEcg() {
  TMemoryStream stream;
  stream.LoadFromFile(std::string(NV_TEST_DATA_DIR) + "/ecg-360hz-200upmv.i16");
  // The file is read as 16-bit samples in host byte order. An odd trailing byte is ignored.
  std::vector<int16_t> out(static_cast<size_t>(stream.Size() / 2));
  std::memcpy(out.data(), stream.Memory(), out.size() * 2);
  return out;
}

std::vector<int64_t> DetectBeats(const std::vector<int16_t>& aSignal, int32_t aSampleRate) {
  // Slope energy over a 150 ms window; a beat is the signal's largest deflection in a window that
  // rises above 30 % of the energy's 99th percentile (robust against single artefacts), at least
  // 250 ms after the previous beat.
  const size_t n = aSignal.size();
  if (n < 3) return {};
  std::vector<double> energy(n, 0);
  // 150 ms in samples, for example 54 at 360 Hz. energy[i] sums the squared differences of the
  // last window steps.
  const size_t window = static_cast<size_t>(aSampleRate * 15 / 100);
  double sum = 0;
  for (size_t i = 1; i < n; ++i) {
    const double d = aSignal[i] - aSignal[i - 1];
    sum += d * d;
    if (i > window) {
      const double old = aSignal[i - window] - aSignal[i - window - 1];
      sum -= old * old;
    }
    energy[i] = sum;
  }
  std::vector<double> sorted = energy;
  // nth_element places the value at index n * 99 / 100 without a full sort.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(n * 99 / 100),
                   sorted.end());
  const double peak = sorted[n * 99 / 100];
  std::vector<int64_t> peaks;
  const double threshold = 0.3 * peak;
  // A quarter second in samples, for example 90 at 360 Hz.
  const int64_t refractory = aSampleRate / 4;
  for (size_t i = 1; i < n;) {
    if (energy[i] < threshold) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && energy[end] >= threshold) ++end;
    // The search starts one window before the run, because the energy rises only after the
    // deflection that caused it. A flat signal gives a zero threshold, one run covering
    // everything, and one beat at sample 0.
    const size_t from = i > window ? i - window : 0;
    size_t best = from;
    for (size_t j = from; j < end; ++j)
      if (std::abs(aSignal[j]) > std::abs(aSignal[best])) best = j;
    if (peaks.empty() || static_cast<int64_t>(best) - peaks.back() >= refractory)
      peaks.push_back(static_cast<int64_t>(best));
    i = end;
  }
  return peaks;
}

std::vector<TBeat> BeatsFromPeaks(const std::vector<int64_t>& aPeaks, int32_t aSampleRate) {
  std::vector<TBeat> beats;
  for (size_t i = 0; i < aPeaks.size(); ++i) {
    const int64_t rr = i > 0 ? aPeaks[i] - aPeaks[i - 1] : 0;
    // The time is in milliseconds and the rate in beats per minute; the first beat gets rate 0. At
    // 250 Hz, peaks 250 and 450 become 1000 ms and 1800 ms, and rr = 200 gives 60 * 250 / 200 =
    // 75.
    beats.push_back(TBeat{static_cast<int32_t>(aPeaks[i] * 1000 / aSampleRate),
                          rr > 0 ? static_cast<int32_t>(60 * aSampleRate / rr) : 0});
  }
  return beats;
}

std::vector<uint8_t> BuildSineRecord(const std::string& aPatient, int64_t aSeconds,
                                     uint32_t aUnitsPerMillivolt) {
  TRecordParams p;
  p.Header.ChannelCount = 1;
  p.Header.SampleRate = 250;
  p.Header.UnitsNumerator = aUnitsPerMillivolt;
  p.Header.StartDateTime = EncodeDateTime(2026, 3, 4, 9, 15, 0, 0);
  p.Header.Patient.Name = aPatient;
  // One channel at 250 Hz with a one-second period and amplitude 300 units.
  p.Ecg = {SineWave(aSeconds * 250, 250, 300)};
  return BuildDaziRecord(p);
}

}  // namespace dazi
