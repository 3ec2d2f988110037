/*
 * Writes live ECG, respiration and SpO2 samples into an EDF+ file through TEDFplusDocEx. Setters
 * of frequencies, channel counts and scale recompute the record duration and the signal layout:
 * ECG channels first, then respiration, SpO2, and the annotation signal last. Incoming samples go
 * into one ring FIFO per signal. Whenever every FIFO holds a whole record's block, StoreDataRecord
 * moves the blocks into record 0, adds a time-keeping TAL and the beats inside the record, and
 * encodes it into fOutput. WriteOutput appends fOutput to the stream. Flush also writes the record
 * count into the header; the destructor flushes when output is pending.
 */
#include "edf/EdfPlusRecordFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/CodePage.h"
#include "platform/DebugOutput.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// Latin forms of the lower-case letters а (U+0430) to я (U+044F).
const char* const kCyrillicBasic[32] = {
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "'", "y", "'", "e", "yu", "ya"};

struct TExtraLetter {
  char32_t Lower;
  char32_t Upper;
  const char* Latin;
};

const TExtraLetter kCyrillicExtra[] = {
    {U'\u0451', U'\u0401', "yo"}, {U'\u0456', U'\u0406', "i"}, {U'\u0457', U'\u0407', "yi"},
    {U'\u0454', U'\u0404', "ye"}, {U'\u0491', U'\u0490', "g"}, {U'\u045E', U'\u040E', "u"},
};

const char* const kMonopolarLeads[] = {"I",  "II", "III", "aVR", "aVL", "aVF",
                                       "V1", "V2", "V3",  "V4",  "V5",  "V6"};

constexpr const char* kAnnotationLabel = "EDF Annotations";
// What the 8 characters of a physical minimum and maximum can state.
constexpr double kMinPhysical = -9999999;
constexpr double kMaxPhysical = 99999999;
constexpr size_t kIdentificationWidth = 80;
constexpr size_t kMaxNameLength = 68;

std::string Capitalized(const char* latin) {
  std::string result = latin;
  if (!result.empty())
    result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
  return result;
}

// Values outside the int16 range become -32768 or 32767.
int16_t SaturatedSample(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

// Cuts samples to 16 bits, eight at a time with the processor's saturating pack where it has one.
void SaturateSamples(const int32_t* aIn, int16_t* aOut, int64_t aCount) {
  int64_t k = 0;
#if defined(__SSE2__)
  // _mm_packs_epi32 packs 4 + 4 int32 values into 8 int16 with signed saturation, the same result
  // as SaturatedSample. The tail loop handles what is left over.
  for (; k + 8 <= aCount; k += 8) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aIn + k));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aIn + k + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aOut + k), _mm_packs_epi32(low, high));
  }
#endif
  for (; k < aCount; ++k) aOut[k] = SaturatedSample(aIn[k]);
}

}  // namespace

// Works on code points. Cyrillic lower-case letters index kCyrillicBasic from U+0430, and
// upper-case ones use the same entry capitalized. The extra letters come from kCyrillicExtra,
// control characters become "_", and any other code point above 126 becomes "%" with its decimal
// number, so "é" (U+00E9) gives "%233".
std::string TransliterateToEdf(const std::string& aText) {
  std::string result;
  for (char32_t c : Utf8ToCodePoints(aText)) {
    if (c >= U'\u0430' && c <= U'\u044F') {
      result += kCyrillicBasic[c - U'\u0430'];
      continue;
    }
    if (c >= U'\u0410' && c <= U'\u042F') {
      result += Capitalized(kCyrillicBasic[c - U'\u0410']);
      continue;
    }
    const auto extra =
        std::find_if(std::begin(kCyrillicExtra), std::end(kCyrillicExtra),
                     [c](const TExtraLetter& l) { return l.Lower == c || l.Upper == c; });
    if (extra != std::end(kCyrillicExtra)) {
      result += c == extra->Lower ? std::string(extra->Latin) : Capitalized(extra->Latin);
    } else if (c < 32) {
      result += '_';
    } else if (c > 126) {
      result += '%' + std::to_string(static_cast<uint32_t>(c));
    } else {
      result += static_cast<char>(c);
    }
  }
  return result;
}

// Monopolar indexes 0 to 11 take the lead names; any other index or lead system gives "Ch" with
// the 1-based number, so index 12 gives "Ch13".
std::string EcgLeadName(TEcgLeadSystem aLeadSystem, int32_t aIndex) {
  if (aLeadSystem == esMonopolar && aIndex >= 0 &&
      aIndex < static_cast<int32_t>(std::size(kMonopolarLeads)))
    return kMonopolarLeads[aIndex];
  // Channels beyond the named leads keep a numbered name, so that every label stays distinct.
  return "Ch" + std::to_string(aIndex + 1);
}

void TEdfPlusRecordFile::TFifo::Put(const void* aData, int32_t aCount) {
  // The ring is created on the first write with the capacity set by then.
  if (!Ring) Ring = std::make_unique<TnvCircularStreamEx>(Capacity);
  Ring->SetMode(csWrite);
  Ring->WriteBuffer(aData, aCount);
  Written += aCount;
}

void TEdfPlusRecordFile::TFifo::Take(void* aData, int32_t aCount) {
  Ring->SetMode(csRead);
  Ring->ReadBuffer(aData, aCount);
  Taken += aCount;
}

TEdfPlusRecordFile::TEdfPlusRecordFile(TStream& aStream, bool aWrite) {
  fEdfPlusDoc = std::make_unique<TEDFplusDocEx>(aStream, aWrite);
  Init(aWrite);
}

TEdfPlusRecordFile::TEdfPlusRecordFile(const std::string& aFileName, bool aWrite) {
  fOwnedStream = std::make_unique<TFileStream>(aFileName, aWrite ? fmCreate : fmOpenRead);
  fEdfPlusDoc = std::make_unique<TEDFplusDocEx>(*fOwnedStream, aWrite);
  Init(aWrite);
}

// Nothing was buffered, so there is nothing to flush.
TEdfPlusRecordFile::~TEdfPlusRecordFile() {
  if (fOutputLength == 0) return;
  try {
    Flush();
  } catch (const Exception& e) {
    DebugOutput("TEdfPlusRecordFile " + e.Message());
  }
}

void TEdfPlusRecordFile::Init(bool aWrite) {
  // A document opened for reading keeps FIFO capacities of 0 and no beat buffer, so the Add
  // methods ignore input.
  if (!aWrite) return;
  fEdfPlusDoc->SetRecordingType(EDF_C);
  fRespCircularBuffer.Capacity = fSpo2CircularBuffer.Capacity = cFifoSize;
  fValuesBuff.resize(cValuesBuffSize);
  fBeatCircularBuffer = std::make_unique<TCircularBuffer>(cBeatBufferSize);
  // "X" marks the unknown birth date, start date and investigator until setters supply them.
  fLocalPat.sBirthDate = "X";
  fLocalRec.sStartDate = "X";
  fLocalRec.InvestigatorID = "X";
  UpdateIdentification();
}

TEdfPlusRecordFile::TDigitalRange TEdfPlusRecordFile::DigitalRangeAtScale(
    double aUnitsPerMillivolt) {
  // A scale that is not a positive finite number gives the default range.
  if (!(aUnitsPerMillivolt > 0) || !std::isfinite(aUnitsPerMillivolt)) return {};
  // Maps the physical limits the 8-character fields can state into digital units, clamped to 16
  // bits. 1000 units per mV gives 1 unit per µV, so -32768..32767. 0.001 units per mV gives
  // ceil(-9.999999) = -9 and floor(99.999999) = 99.
  const double unitsPerMicrovolt = aUnitsPerMillivolt / 1000;
  return {static_cast<int32_t>(std::max(-32768.0, std::ceil(kMinPhysical * unitsPerMicrovolt))),
          static_cast<int32_t>(std::min(32767.0, std::floor(kMaxPhysical * unitsPerMicrovolt)))};
}

int32_t TEdfPlusRecordFile::EvalRecordDuration(int64_t aEcgChannelCount, int64_t aEcgMeasFreq,
                                               int64_t aRespChannelCount, int64_t aRespMeasFreq,
                                               int64_t aSpo2ChannelCount, int64_t aSpo2MeasFreq) {
  // Any count or frequency that is negative or beyond int32 gives duration 0, so no record is ever
  // stored.
  for (int64_t v : {aEcgChannelCount, aEcgMeasFreq, aRespChannelCount, aRespMeasFreq,
                    aSpo2ChannelCount, aSpo2MeasFreq})
    if (v < 0 || v > INT32_MAX) return 0;
  // Bytes per second of all sample signals, plus 100 for annotations.
  const int64_t bytesPerSecond = aEcgChannelCount * aEcgMeasFreq * 2 +
                                 aRespChannelCount * aRespMeasFreq * 2 +
                                 aSpo2ChannelCount * aSpo2MeasFreq * 2 + 100;
  // Whole seconds, with integer division. Three ECG channels at 500 Hz give 3100 bytes per second,
  // so 61440 / 3100 = 19 and 19 / 2 = 9 seconds. Above 30720 bytes per second the result is 0.
  return static_cast<int32_t>(61440 / bytesPerSecond / 2);
}

void TEdfPlusRecordFile::UpdateRecordDuration() {
  fDuration = EvalRecordDuration(fEcgChannelCount, fEcgMeasFreq, fRespChannelCount, fRespMeasFreq,
                                 fSpo2ChannelCount, fSpo2MeasFreq);
  fEdfPlusDoc->SetiDurationOfData(fDuration);
}

void TEdfPlusRecordFile::SetEcgMeasFreq(int32_t Value) {
  fEcgMeasFreq = Value;
  UpdateRecordDuration();
}

void TEdfPlusRecordFile::SetRespMeasFreq(int32_t Value) {
  fRespMeasFreq = Value;
  UpdateRecordDuration();
}

void TEdfPlusRecordFile::SetSpo2MeasFreq(int32_t Value) {
  fSpo2MeasFreq = Value;
  UpdateRecordDuration();
}

void TEdfPlusRecordFile::SetEcgChannelCount(int32_t Value) {
  // Negative counts become 0. Replacing the FIFOs drops any samples they held.
  fEcgChannelCount = std::max(0, Value);
  // The channels share what one FIFO of all of them would hold.
  fEcgCircularBuffer = std::vector<TFifo>(static_cast<size_t>(fEcgChannelCount));
  // Runs only when at least one channel exists, so the division never sees 0.
  for (TFifo& fifo : fEcgCircularBuffer) fifo.Capacity = cFifoSize / fEcgChannelCount;
  UpdateRecordDuration();
  UpdateSignalLayout();
}

void TEdfPlusRecordFile::SetHasRespChannel(bool Value) {
  fRespChannelCount = Value ? 1 : 0;
  UpdateRecordDuration();
  UpdateSignalLayout();
}

void TEdfPlusRecordFile::SetHasSpo2Channel(bool Value) {
  fSpo2ChannelCount = Value ? 1 : 0;
  UpdateRecordDuration();
  UpdateSignalLayout();
}

void TEdfPlusRecordFile::SetOneMillivoltValue(float Value) {
  fOneMillivoltValue = Value;
  UpdateSignalLayout();
}

void TEdfPlusRecordFile::SetEcgLeadSystem(TEcgLeadSystem Value) {
  fEcgLeadSystem = Value;
  UpdateSignalLayout();
}

void TEdfPlusRecordFile::SetAnnotationBytesPerRecord(int32_t Value) {
  fAnnotationBytesPerRecord = std::max(0, Value);
  UpdateSignalLayout();
}

void TEdfPlusRecordFile::UpdateSignalLayout() {
  // The layout waits until a scale is set; a later SetOneMillivoltValue builds it.
  if (fOneMillivoltValue == 0) return;
  TEDFplusDocEx& doc = *fEdfPlusDoc;
  const int32_t signals = fEcgChannelCount + fRespChannelCount + fSpo2ChannelCount + 1;
  doc.SetiNumOfSignals(signals);
  fRespChannelInd = fEcgChannelCount;
  fSpo2ChannelInd = fRespChannelInd + fRespChannelCount;
  const double mv = fOneMillivoltValue;
  auto setRange = [&](int32_t signal, int64_t digMin, int64_t digMax, double physMin,
                      double physMax) {
    doc.SetidigMin(signal, digMin);
    doc.SetidigMax(signal, digMax);
    doc.SetePhysMin(signal, physMin);
    doc.SetePhysMax(signal, physMax);
    doc.SetTransducer(signal, "");
    doc.SetPrefilter(signal, "");
  };
  const TDigitalRange range = DigitalRangeAtScale(mv);
  auto setScaled = [&](int32_t signal) {
    // The physical range is in µV: digital × 1000 / units per mV. At 1000 units per mV, digital
    // -32768..32767 maps to the same µV numbers. Respiration shares the ECG scale.
    setRange(signal, range.Min, range.Max, range.Min * 1000.0 / mv, range.Max * 1000.0 / mv);
  };
  for (int32_t i = 0; i < fEcgChannelCount; ++i) {
    // Samples per record = seconds × frequency: 9 s at 500 Hz gives 4500.
    doc.SetiNumOfSamples(i, static_cast<int64_t>(fDuration) * fEcgMeasFreq);
    doc.SetPhysDim(i, "uV");
    setScaled(i);
    doc.SetSignalLabel(i, "ECG " + EcgLeadName(fEcgLeadSystem, i));
  }
  if (fRespChannelCount > 0) {
    doc.SetiNumOfSamples(fRespChannelInd, static_cast<int64_t>(fDuration) * fRespMeasFreq);
    doc.SetPhysDim(fRespChannelInd, "");
    setScaled(fRespChannelInd);
    doc.SetSignalLabel(fRespChannelInd, "Resp");
  }
  if (fSpo2ChannelCount > 0) {
    doc.SetiNumOfSamples(fSpo2ChannelInd, static_cast<int64_t>(fDuration) * fSpo2MeasFreq);
    doc.SetPhysDim(fSpo2ChannelInd, "");
    // SpO2 keeps a fixed digital range of -100..100, scaled like the others.
    setRange(fSpo2ChannelInd, -100, 100, -100 * 1000.0 / mv, 100 * 1000.0 / mv);
    doc.SetSignalLabel(fSpo2ChannelInd, "SaO2");
  }
  // Block sizes are in bytes, 2 per sample, across all channels of each kind.
  fEcgBlockSize = fDuration * fEcgChannelCount * fEcgMeasFreq * 2;
  fRespBlockSize = fDuration * fRespChannelCount * fRespMeasFreq * 2;
  fSpO2BlockSize = fDuration * fSpo2ChannelCount * fSpo2MeasFreq * 2;
  const int32_t annotation = signals - 1;
  // The larger of the per-second allowance and the requested bytes rounded up to whole samples:
  // 101 requested bytes give 51 samples.
  const int64_t annotationSamples =
      std::max<int64_t>(static_cast<int64_t>(fDuration) * cAnnotationBytesPerSecond / 2,
                        (static_cast<int64_t>(fAnnotationBytesPerRecord) + 1) / 2);
  doc.SetiNumOfSamples(annotation, annotationSamples);
  doc.SetSignalLabel(annotation, kAnnotationLabel);
  doc.SetPhysDim(annotation, "");
  setRange(annotation, -32768, 32767, -1, 1);
}

void TEdfPlusRecordFile::SetStartRecordTime(TDateTime Value) {
  fStartRecordTime = Value;
  // The start time goes both into the header's date and time fields and into the recording
  // identification's date.
  fEdfPlusDoc->SetdStartDate(Value);
  fEdfPlusDoc->SetdStartTime(Value);
  fLocalRec.dStartDate = Value;
  fLocalRec.UseDateTime = true;
  UpdateIdentification();
}

void TEdfPlusRecordFile::SetRecorderModel(const std::string& Value) {
  fRecorderModel = Value;
  UpdateIdentification();
}

void TEdfPlusRecordFile::SetRecorderSerialNo(const std::string& Value) {
  fRecorderSerialNo = Value;
  UpdateIdentification();
}

void TEdfPlusRecordFile::SetRecordId(int64_t Value) {
  fRecordId = Value;
  fLocalRec.HospitalAdminCode = std::to_string(Value);
  UpdateIdentification();
}

void TEdfPlusRecordFile::SetPatientInfo(const TEdfPatientInfo& Value) {
  fPatientInfo = Value;
  fLocalPat.HospitalCode = "X";
  // Any gender other than female is written as "M".
  fLocalPat.Sex = Value.Gender == gFemale ? 'F' : 'M';
  fLocalPat.dBirthDate = Value.BirthDate;
  fLocalPat.UseDateTime = true;
  // Cut to 68 characters after transliteration; UpdateIdentification may cut it further.
  const std::string name = TransliterateToEdf(Value.Name).substr(0, kMaxNameLength);
  fLocalPat.Name = name.empty() ? "X" : name;
  fLocalRec.InvestigatorID = "X";
  fLocalRec.UseDateTime = true;
  UpdateIdentification();
}

// Writes both identifications. The patient name and the equipment text are cut so that each
// identification fits its 80 characters.
void TEdfPlusRecordFile::UpdateIdentification() {
  TEDFplusDocEx& doc = *fEdfPlusDoc;
  // Equipment is rebuilt only once a model or serial number is known, joined by "_SN".
  if (!fRecorderModel.empty() || !fRecorderSerialNo.empty())
    fLocalRec.Equipment =
        TransliterateToEdf(fRecorderModel) + "_SN" + TransliterateToEdf(fRecorderSerialNo);
  // Writes once with the subfield set to "X" to measure the rest of the text. The rest is the
  // length minus 1 for that "X", and the subfield is then cut to the width left. Example: a
  // 40-character text with "X" leaves 80 - 39 = 41 characters. An empty text, meaning the write
  // was too long even with "X", gives a width of 0 and so "X".
  auto fit = [](std::string& subfield, auto&& write) {
    const std::string full = subfield;
    subfield = "X";
    const std::string text = write();
    const size_t rest = text.empty() ? kIdentificationWidth : text.size() - 1;
    subfield = full.substr(0, kIdentificationWidth > rest ? kIdentificationWidth - rest : 0);
    if (subfield.empty()) subfield = "X";
  };
  TLocalPatRecord pat = fLocalPat;
  fit(pat.Name, [&] {
    doc.SetdLocalPatID(pat);
    return doc.LocalPatID();
  });
  // The stored members keep the full texts; only the written copies are cut.
  doc.SetdLocalPatID(pat);
  TLocalRecRecord rec = fLocalRec;
  fit(rec.Equipment, [&] {
    doc.SetdLocalRecID(rec);
    // The added space makes the measured rest one character longer, so the equipment gets one
    // character less.
    return doc.LocalRecID() + " ";
  });
  doc.SetdLocalRecID(rec);
}

void TEdfPlusRecordFile::UpdateHeader() {
  fEdfPlusDoc->UpdateHeader();
}

// Buffered records go out first, then the header is rewritten at the stream's start with the count
// of stored records.
void TEdfPlusRecordFile::Flush() {
  WriteOutput();
  fEdfPlusDoc->SetiNumOfDataRecs(fDataRecordCount);
  UpdateHeader();
}

void TEdfPlusRecordFile::WriteOutput() {
  if (fOutputLength == 0) return;
  TStream& stream = fEdfPlusDoc->Stream();
  stream.Seek(0, TSeekOrigin::soEnd);
  const int64_t length = fOutputLength;
  // Zeroed before writing, so a failing write is not repeated by the destructor.
  fOutputLength = 0;
  stream.WriteBuffer(fOutput.data(), length);
}

void TEdfPlusRecordFile::AddEcgChannelData(const std::vector<TIntegerDynArray>& aDataList,
                                           int32_t aTime, int32_t aLength) {
  // A list whose channel count differs from the layout, or a layout without ECG channels, is
  // ignored.
  if (static_cast<int32_t>(aDataList.size()) != fEcgChannelCount || fEcgChannelCount == 0) return;
  // Only as many samples as the shortest channel holds are taken.
  int64_t length = std::max(0, aLength);
  for (const auto& channel : aDataList)
    length = std::min<int64_t>(length, static_cast<int64_t>(channel.size()));
  for (int64_t done = 0; done < length;) {
    // A portion every channel's FIFO has room for; whole data records are stored after each, so
    // that a ring never overwrites samples not yet written.
    int64_t room = static_cast<int64_t>(fValuesBuff.size());
    // Room in samples: free bytes / 2 in the fullest FIFO, at most the size of the conversion
    // buffer.
    for (const TFifo& fifo : fEcgCircularBuffer) room = std::min(room, fifo.Free() / 2);
    // A full FIFO that still gives no whole record means another signal of the record lags behind.
    if (room == 0)
      throw EInvalidOperation(
          "EDF+ sample buffer full: the other signals of the data record are missing");
    const int64_t n = std::min(room, length - done);
    for (size_t c = 0; c < fEcgCircularBuffer.size(); ++c) {
      SaturateSamples(aDataList[c].data() + done, fValuesBuff.data(), n);
      fEcgCircularBuffer[c].Put(fValuesBuff.data(), static_cast<int32_t>(n * 2));
    }
    done += n;
    StoreDataRecords();
  }
}

void TEdfPlusRecordFile::AddRespChannelData(const std::vector<int16_t>& aData, int32_t aTime,
                                            int32_t aLength) {
  // The length is clamped to 0..aData.size().
  AddSamples(fRespCircularBuffer, aData.data(),
             std::min<int64_t>(std::max(0, aLength), static_cast<int64_t>(aData.size())));
}

void TEdfPlusRecordFile::AddSpo2ChannelData(const std::vector<int16_t>& aData, int32_t aTime,
                                            int32_t aLength) {
  AddSamples(fSpo2CircularBuffer, aData.data(),
             std::min<int64_t>(std::max(0, aLength), static_cast<int64_t>(aData.size())));
}

// Adds samples in pieces that fit the FIFO, storing whole data records after each piece, so that
// the ring never overwrites samples not yet written.
void TEdfPlusRecordFile::AddSamples(TFifo& aFifo, const int16_t* aData, int64_t aCount) {
  // Capacity 0 means the file was opened for reading.
  if (aFifo.Capacity == 0) return;
  while (aCount > 0) {
    const int64_t room = aFifo.Free() / 2;
    if (room == 0)
      throw EInvalidOperation(
          "EDF+ sample buffer full: the other signals of the data record are missing");
    const int64_t n = std::min(room, aCount);
    aFifo.Put(aData, static_cast<int32_t>(n * 2));
    aData += n;
    aCount -= n;
    StoreDataRecords();
  }
}

void TEdfPlusRecordFile::addBeatEvent(int32_t aTime) {
  // Only files opened for writing have a beat buffer.
  if (!fBeatCircularBuffer) return;
  TCircularBuffer& beats = *fBeatCircularBuffer;
  // A full buffer whose oldest beat is still waiting for its data record grows instead of
  // dropping that beat.
  if (beats.IsFull() && beats.StartIndex() >= fFirstPendingBeat) {
    auto larger = std::make_unique<TCircularBuffer>(beats.Capacity() * 2);
    for (int32_t i = beats.StartIndex(); i <= beats.EndIndex(); ++i) larger->Add(beats.Items(i));
    fFirstPendingBeat = 0;
    fBeatCircularBuffer = std::move(larger);
  }
  fBeatCircularBuffer->Add(aTime);
}

bool TEdfPlusRecordFile::HasWholeRecord() const {
  // Duration 0 or no ECG data means no record is ever stored, even when other signals have
  // samples.
  if (fDuration <= 0 || fEcgBlockSize <= 0) return false;
  // fEcgBlockSize spans all ECG channels; each FIFO holds one channel's share.
  const int64_t channelBlock = fEcgBlockSize / fEcgChannelCount;
  return std::all_of(fEcgCircularBuffer.begin(), fEcgCircularBuffer.end(),
                     [&](const TFifo& fifo) { return fifo.Held() >= channelBlock; }) &&
         (fRespChannelCount == 0 || fRespCircularBuffer.Held() >= fRespBlockSize) &&
         (fSpo2ChannelCount == 0 || fSpo2CircularBuffer.Held() >= fSpO2BlockSize);
}

void TEdfPlusRecordFile::StoreDataRecords() {
  while (HasWholeRecord()) StoreDataRecord();
}

void TEdfPlusRecordFile::StoreDataRecord() {
  TEDFplusDocEx& doc = *fEdfPlusDoc;
  TRawDataRecord& data = doc.RawDataRecord();
  // Resizes the signal's samples to the block and reads its bytes straight into them.
  auto take = [&](TFifo& fifo, int32_t bytes, int32_t signal) {
    auto& samples = data[0][static_cast<size_t>(signal)];
    samples.resize(static_cast<size_t>(bytes / 2));
    fifo.Take(samples.data(), bytes);
  };
  for (int32_t c = 0; c < fEcgChannelCount; ++c)
    take(fEcgCircularBuffer[static_cast<size_t>(c)], fEcgBlockSize / fEcgChannelCount, c);
  if (fRespChannelCount > 0) take(fRespCircularBuffer, fRespBlockSize, fRespChannelInd);
  if (fSpo2ChannelCount > 0) take(fSpo2CircularBuffer, fSpO2BlockSize, fSpo2ChannelInd);

  ++fDataRecordCount;
  // Record times in whole milliseconds, so that no rounding accumulates over a long record.
  const int64_t startMs = (fDataRecordCount - 1) * fDuration * 1000;
  // Clearing first makes the record's start the first TAL, which carries the time-keeping empty
  // text.
  doc.ClearAnnotation(0);
  doc.AddAnnotation(0, {startMs / 1000.0, std::numeric_limits<double>::quiet_NaN(), {}});
  // Beats in [start, end) of this record, in the same milliseconds.
  AddRecordBeats(startMs, startMs + static_cast<int64_t>(fDuration) * 1000);
  const int64_t bytes = doc.DataRecordBytes();
  // A record that would not fit flushes the buffered bytes first. The buffer then grows to at
  // least one record.
  if (fOutputLength + bytes > static_cast<int64_t>(fOutput.size())) {
    WriteOutput();
    fOutput.resize(static_cast<size_t>(std::max(bytes, cOutputBufferSize)));
  }
  doc.EncodeDataRecord(fOutput.data() + fOutputLength);
  fOutputLength += bytes;
}

void TEdfPlusRecordFile::AddRecordBeats(int64_t aStartMs, int64_t aEndMs) {
  if (!fBeatCircularBuffer) return;
  TCircularBuffer& beats = *fBeatCircularBuffer;
  TEDFplusDocEx& doc = *fEdfPlusDoc;
  const std::vector<std::string> qrs = {"QRS"};
  // Starts at the first beat not yet placed, or the oldest held one when the ring has moved past
  // it.
  for (int32_t i = std::max(fFirstPendingBeat, beats.StartIndex()); i <= beats.EndIndex(); ++i) {
    const int64_t time = beats.Items(i);
    // Earlier beats lie before the file's first record and are not written.
    if (time >= aStartMs && time < aEndMs)
      doc.AddAnnotation(
          0, {static_cast<double>(time) / 1000.0, std::numeric_limits<double>::quiet_NaN(), qrs});
  }
  // Beats up to the end of this record are placed (or lie before the file); later records need not
  // look at them again.
  while (fFirstPendingBeat <= beats.EndIndex() &&
         (fFirstPendingBeat < beats.StartIndex() || beats.Items(fFirstPendingBeat) < aEndMs))
    ++fFirstPendingBeat;
}
