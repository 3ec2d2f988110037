#pragma once

// Builds DAZI record files for tests and benchmarks, byte by byte from the format's layout (it
// shares no code with the reader, so that the two check each other).
//
// Two levels:
// - TDaziWriter writes the header region, then data items that it packs into 10240-byte blocks,
//   then the trailer (cue index, conclusion). Use it for hand-made layouts: a block filled to the
//   last byte, items of any id and size, blocks with no ECG.
// - WriteDaziRecord / BuildDaziRecord / SaveDaziRecord turn a TDaziRecordParams (signals, events,
//   header fields) into a complete record the way a recorder lays it out: ECG items of
//   EcgItemSamples samples, each followed by the respiration, electrode-quality, battery, button
//   and beat items of the same stretch of time.
// Damaged forms: write a good record, then patch bytes at the offsets TDaziLayout reports.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Stream.h"
#include "signal/EcgSignal.h"

namespace dazi {

constexpr int32_t kBlockSize = 10240;
// Largest data size of one item in an empty block (block header 9 bytes, item header 7 bytes).
constexpr int32_t kMaxItemData = kBlockSize - 9 - 7;

// Data ids.
constexpr uint8_t kEcg = 32, kResp = 33, kBattery = 37, kButton = 38, kElQuality = 39, kBeat = 41;

struct TPatientFields {
  std::string Name, Note, IdCode, Address, Phone, Doctor, Organization, OrganizationAddress,
      OrganizationPhone, Extra, Email, OrganizationEmail;
  int BirthYear = 1970, BirthMonth = 1, BirthDay = 1;
  uint8_t Gender = 0;  // 0 male
  uint16_t Height = 0, Weight = 0;
};

struct THeaderParams {
  uint16_t SampleRate = 250;
  uint8_t ChannelCount = 3;  // stored channels
  uint8_t EncodingMethod = 0;
  uint32_t UnitsNumerator = 200, UnitsDenominator = 1;
  std::array<uint8_t, 20> ChannelCodes{};
  uint8_t LeadSystem = 1;  // 1 bipolar, 2 monopolar
  uint8_t ReconstructionMethod = 0;
  uint8_t CableCode = 0;
  // ECG, BP, respiration, SpO2, AA, PM, electrode quality, battery, Dic, buttons.
  std::array<uint8_t, 10> Presence{1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::string RecorderModel = "NV-300";
  std::string RecorderSerial = "SN0001";
  int64_t FirmwareVersion = 0x0102;
  TDateTime StartDateTime = 0;  // 0: 2024-03-05 10:20:30.450
  std::string Comment;
  uint64_t RecordId = 1;
  uint8_t StopStatus = 0;
  int32_t SpecifiedDuration = 86400;
  uint8_t RecordPriority = 0;
  std::string SenderAddress;
  float Accuracy = 0;
  double Latitude = 0, Longitude = 0;
  uint8_t StartCode = 0;
  uint16_t Flip = 0;
  TPatientFields Patient;
  uint16_t RecId = 0x1234;
};

struct TCue {
  uint8_t DataId = 0;
  int32_t Time = 0;
  int32_t TimeLength = 0;
  int64_t Position = 0;  // of the item header
  int32_t DataSize = 0;
  int32_t Block = 0;
};

// Where things ended up in the file.
struct TLayout {
  std::map<uint8_t, int64_t> TagOffsets;  // tag id -> offset (header and trailer tags)
  int32_t BlockCount = 0;
  std::vector<TCue> Cues;  // every item written, in file order
  int64_t FileSize = 0;
  int64_t BlockOffset(int32_t aBlock) const { return int64_t{kBlockSize} * (aBlock + 1); }
};

// The time length a cue index gives an item, by the format's rule for each data id.
int32_t CueTimeLength(uint8_t aDataId, const std::vector<uint8_t>& aData, int32_t aChannelCount,
                      int32_t aMethod);

class TDaziWriter {
 public:
  // Writes the header region (the first 10240 bytes) at the stream's start.
  TDaziWriter(TStream& aOut, const THeaderParams& aHeader);

  // Appends an item to the current block, or to a new block when it does not fit.
  void AddItem(uint8_t aDataId, int32_t aDataTime, const std::vector<uint8_t>& aData);
  // Pads the current block with zeros; the next item starts a new block.
  void EndBlock();
  // Ends the last block and writes the trailer. Cue lengths of 0 in the index make the reader
  // take them from the items.
  const TLayout& Finish(bool aWithCueIndex, const std::optional<std::string>& aConclusion,
                        bool aZeroCueLengths = false);
  const TLayout& Layout() const { return fLayout; }

 private:
  TStream& fOut;
  THeaderParams fHeader;
  TLayout fLayout;
  int32_t fUsed = 0;  // bytes of the current block (0: no block open)
  int64_t fMetaSeekOffset = 0;
  int64_t fClusterOffset = 0;
};

struct TRecordParams {
  THeaderParams Header;
  // ECG per stored channel (all of one length), or EcgSource for EcgSamples samples per channel.
  std::vector<std::vector<int16_t>> Ecg;
  std::function<int16_t(int32_t aChannel, int64_t aSample)> EcgSource;
  int64_t EcgSamples = 0;
  // Samples per channel of one ECG item; 0 means one second. Even for ADPCM.
  int32_t EcgItemSamples = 0;
  // Stretches [start, start + count) of samples that are not recorded (no items).
  std::vector<std::pair<int64_t, int64_t>> EcgGaps;
  std::vector<int16_t> Resp;                      // one per ECG sample
  std::vector<int16_t> Battery;                   // one per 10 s
  std::vector<std::array<uint8_t, 9>> ElQuality;  // one per second
  std::vector<int32_t> ButtonsMs;
  std::vector<TBeat> Beats;  // Time in ms
  bool WithCueIndex = true;
  bool ZeroCueLengths = false;
  std::optional<std::string> Conclusion;
  // Presence flags follow the content when true.
  bool AutoPresence = true;
};

TLayout WriteDaziRecord(TStream& aOut, const TRecordParams& aParams);
std::vector<uint8_t> BuildDaziRecord(const TRecordParams& aParams, TLayout* aLayout = nullptr);
TLayout SaveDaziRecord(const std::string& aFileName, const TRecordParams& aParams);
// A small record for transfer tests: one channel of a sine at 250 Hz (2 bytes a sample after the
// 10 KB header), started 2026-03-04 09:15, for the named patient. A millivolt of 0 units makes a
// record that reads and downloads but cannot be exported.
std::vector<uint8_t> BuildSineRecord(const std::string& aPatient, int64_t aSeconds,
                                     uint32_t aUnitsPerMillivolt = 200);

// Synthetic ECG-like test signals.
std::vector<int16_t> SineWave(int64_t aCount, double aPeriodSamples, double aAmplitude,
                              double aPhase = 0);
// Samples of the real ECG excerpt in tests/data (360 Hz, 200 units per millivolt).
std::vector<int16_t> LoadRealEcg();
// R peaks of a signal by a simple threshold-and-refractory detector: the sample indices.
std::vector<int64_t> DetectBeats(const std::vector<int16_t>& aSignal, int32_t aSampleRate);
// Beats in ms with heart rate from the R-R interval, for detected peaks.
std::vector<TBeat> BeatsFromPeaks(const std::vector<int64_t>& aPeaks, int32_t aSampleRate);

// The data of an ADPCM ECG item holding the channels' samples (an even count each). aStates holds
// each channel's encoder state (predictor, step index): written as the item's headers, then moved
// on past the item.
std::vector<uint8_t> EncodeAdpcmItem(const std::vector<std::vector<int16_t>>& aChannels,
                                     std::vector<std::pair<int32_t, int32_t>>& aStates);

}  // namespace dazi
