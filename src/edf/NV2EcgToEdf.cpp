#include "edf/NV2EcgToEdf.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "container/DaziRecordFile.h"
#include "edf/EcgChunkReader.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// Beats are read in spans of this many milliseconds.
constexpr int64_t kBeatSpanMs = 3600000;

int64_t SampleToMs(int64_t aSample, int32_t aRate) {
  return aSample * 1000 / aRate;
}

// A file of at least one whole data record, with a header that states the record's scale; the
// EDF+ header of a file without data records would claim a recording still in progress.
void CheckExportable(TEcgSignal& aSource, int32_t aCount) {
  const int32_t channels = aSource.EcgChannelCount();
  const int32_t rate = aSource.EcgMeasFreq();
  const TEdfPlusRecordFile::TDigitalRange range =
      TEdfPlusRecordFile::DigitalRangeAtScale(aSource.OneMillivoltValue());
  if (channels <= 0) throw EArgumentError("The record has no ECG channel to export");
  if (rate <= 0) throw EArgumentError("The record has no ECG sampling rate");
  if (range.Min >= range.Max) throw EArgumentError("The record has no valid millivolt scale");
  const int32_t duration = TEdfPlusRecordFile::EvalRecordDuration(channels, rate, 0, 0, 0, 0);
  if (duration == 0)
    throw EArgumentError(
        "The ECG needs more than 30720 bytes a second and does not fit an EDF+ data record");
  if (aCount < int64_t{duration} * rate)
    throw EArgumentError("The record holds less ECG than one EDF+ data record (" +
                         std::to_string(duration) + " seconds)");
}

// The times of the beats with aStartMs <= time < aEndMs (milliseconds from the start of the
// recording). The signal includes both ends of a range it is asked for, so each span leaves its
// end out: a beat on a boundary belongs to the later span only.
std::vector<int32_t> BeatTimes(TEcgSignal& aSource, int64_t aStartMs, int64_t aEndMs) {
  std::vector<int32_t> times;
  aStartMs = std::max<int64_t>(aStartMs, 0);
  aEndMs = std::min<int64_t>(aEndMs, INT32_MAX);
  for (int64_t from = aStartMs; from < aEndMs; from += kBeatSpanMs) {
    const int64_t to = std::min(aEndMs, from + kBeatSpanMs);
    for (const TBeat& beat :
         aSource.GetBeatChannelBuf(static_cast<int32_t>(from), static_cast<int32_t>(to - from)))
      if (beat.Time >= from && beat.Time < to) times.push_back(beat.Time);
  }
  return times;
}

// Bytes of annotations the busiest whole data record needs: its time-keeping TAL and one TAL per
// beat, beat times counted from aFirstMs.
int32_t BusiestRecordAnnotationBytes(const std::vector<int32_t>& aBeats, int64_t aFirstMs,
                                     int64_t aRecords, int32_t aDuration) {
  if (aRecords <= 0) return 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int64_t recordMs = static_cast<int64_t>(aDuration) * 1000;
  std::vector<int64_t> bytes(static_cast<size_t>(aRecords));
  for (int64_t k = 0; k < aRecords; ++k)
    bytes[static_cast<size_t>(k)] =
        static_cast<int64_t>(EncodeTal({k * recordMs / 1000.0, nan, {}}, true).size());
  const std::vector<std::string> qrs = {"QRS"};
  for (const int32_t beat : aBeats) {
    const int64_t time = beat - aFirstMs;
    const int64_t record = time / recordMs;
    if (record < aRecords)
      bytes[static_cast<size_t>(record)] +=
          static_cast<int64_t>(EncodeTal({time / 1000.0, nan, qrs}, false).size());
  }
  const int64_t busiest = *std::max_element(bytes.begin(), bytes.end());
  return static_cast<int32_t>(std::min<int64_t>(busiest, INT32_MAX));
}

void Report(const TEdfExportProgress& aProgress, int32_t aStage, bool& aCancel, int32_t aPercent) {
  if (aProgress) aProgress(nullptr, aStage, aCancel, aPercent);
}

}  // namespace

void EcgToEdfStream(TEcgSignal& aSource, const TEdfRecordInfo& aInfo, TStream& aStream,
                    int32_t aFirstSample, const TEdfExportProgress& aProgress, int32_t aCount) {
  bool cancel = false;
  Report(aProgress, 0, cancel, 0);
  if (cancel) return;
  CheckExportable(aSource, aCount);
  const int32_t rate = aSource.EcgMeasFreq();
  const int32_t channels = aSource.EcgChannelCount();
  const int64_t first = std::max(0, aFirstSample);
  const int64_t end = first + std::max(0, aCount);
  const int64_t firstMs = SampleToMs(first, rate);
  {
    TEdfPlusRecordFile writer(aStream, true);
    writer.SetEcgMeasFreq(rate);
    writer.SetOneMillivoltValue(aSource.OneMillivoltValue());
    // The file starts at the first exported sample; beat onsets count from there.
    writer.SetStartRecordTime(aInfo.StartRecordTime + static_cast<double>(firstMs) / MSecsPerDay);
    writer.SetRecorderModel(aInfo.RecorderModel);
    writer.SetRecorderSerialNo(aInfo.RecorderSerialNo);
    TEdfPatientInfo patient;
    patient.Name = aInfo.PatientName;
    patient.BirthDate = aInfo.PatientBirthDate;
    patient.Gender = aInfo.PatientGender ? gMale : gFemale;
    patient.Organization = aInfo.Organization;
    writer.SetPatientInfo(patient);
    writer.SetEcgLeadSystem(aSource.EcgLeadSystem());
    writer.SetRecordId(aInfo.RecordId);
    const int32_t duration = TEdfPlusRecordFile::EvalRecordDuration(channels, rate, 0, 0, 0, 0);
    const int64_t records = (end - first) / (static_cast<int64_t>(duration) * rate);
    // The beats are read once: their number sizes the annotation signal, then they are written.
    const std::vector<int32_t> beats = BeatTimes(aSource, firstMs, SampleToMs(end, rate));
    writer.SetAnnotationBytesPerRecord(
        BusiestRecordAnnotationBytes(beats, firstMs, records, duration));
    writer.SetEcgChannelCount(channels);
    writer.UpdateHeader();

    // The signal is decoded on the reader's thread while this one writes. The beats up to the
    // end of a chunk go to the writer before its samples, so that every data record the samples
    // complete has its beats.
    TEcgChunkReader reader(aSource, first, end, cEdfExportChunk);
    auto beat = beats.begin();
    while (std::optional<TEcgChunk> chunk = reader.Next()) {
      const int64_t p = chunk->First + chunk->Count;
      for (const int64_t until = SampleToMs(p, rate); beat != beats.end() && *beat < until; ++beat)
        writer.addBeatEvent(static_cast<int32_t>(*beat - firstMs));
      writer.AddEcgChannelData(chunk->Samples, static_cast<int32_t>(chunk->First), chunk->Count);
      Report(aProgress, 1, cancel, static_cast<int32_t>((p - first) * 100 / (end - first)));
      if (cancel) break;
    }
    if (!cancel && writer.DataRecordCount() == 0)
      throw EReadError("The record delivered less ECG than one EDF+ data record");
    writer.Flush();
  }
  Report(aProgress, 2, cancel, 100);
}

void EcgToEdfFile(TEcgSignal& aSource, const TEdfRecordInfo& aInfo, const std::string& aFileName,
                  int32_t aFirstSample, const TEdfExportProgress& aProgress, int32_t aCount) {
  CheckExportable(aSource, aCount);
  TFileStream stream(aFileName, fmCreate);
  try {
    EcgToEdfStream(aSource, aInfo, stream, aFirstSample, aProgress, aCount);
  } catch (...) {
    // A file that failed is no EDF+ file; nothing is left that could be taken for one.
    std::remove(aFileName.c_str());
    throw;
  }
}

TEdfRecordInfo EdfRecordInfoOf(const TDaziRecordFile& aRecord) {
  TEdfRecordInfo info;
  info.StartRecordTime = aRecord.StartRecordTime();
  info.RecorderModel = aRecord.RecorderModel();
  info.RecorderSerialNo = aRecord.RecorderSerialNo();
  info.RecordId = static_cast<int64_t>(aRecord.RecordId());
  const TPatientInfo& patient = aRecord.PatientInfo();
  info.PatientName = patient.Name();
  info.PatientBirthDate = patient.BirthDate();
  info.PatientGender = patient.Gender();
  info.Organization = patient.Organization();
  return info;
}

void EcgToEdfStream(TDaziRecordFile& aRecord, TStream& aStream, int32_t aFirstSample,
                    const TEdfExportProgress& aProgress, int32_t aCount) {
  EcgToEdfStream(aRecord, EdfRecordInfoOf(aRecord), aStream, aFirstSample, aProgress, aCount);
}

void EcgToEdfFile(TDaziRecordFile& aRecord, const std::string& aFileName, int32_t aFirstSample,
                  const TEdfExportProgress& aProgress, int32_t aCount) {
  EcgToEdfFile(aRecord, EdfRecordInfoOf(aRecord), aFileName, aFirstSample, aProgress, aCount);
}
