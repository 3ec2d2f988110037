// nv-demo-record: writes a record from a one-lead ECG of raw 16-bit samples (360 Hz, 200 units per
// millivolt), as a recorder would have stored it: ADPCM-coded, with the beats of a simple
// detector, a patient card, and a start time that makes the recording end now.
//
//   nv-demo-record ECG.i16 OUT.bse

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "DaziWriter.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

constexpr int32_t cSampleRate = 360;
// Reconstruction method of ADPCM-coded ECG items.
constexpr uint8_t cAdpcmCoding = 2;

std::vector<int16_t> LoadSamples(const std::string& aFileName) {
  TMemoryStream stream;
  stream.LoadFromFile(aFileName);
  if (stream.Size() < 2 * cSampleRate)
    throw Exception("fewer than one second of samples in " + aFileName);
  std::vector<int16_t> samples(static_cast<size_t>(stream.Size() / 2));
  std::memcpy(samples.data(), stream.Memory(), samples.size() * 2);
  // ADPCM items hold an even number of samples per channel.
  samples.resize(samples.size() & ~size_t{1});
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nv-demo-record ECG.i16 OUT.bse\n");
    return 2;
  }
  try {
    const std::vector<int16_t> ecg = LoadSamples(argv[1]);
    dazi::TRecordParams p;
    // The excerpt holds one lead only; the others of a 3-lead cable cannot be derived from it.
    p.Header.ChannelCount = 1;
    p.Header.SampleRate = cSampleRate;
    p.Header.ReconstructionMethod = cAdpcmCoding;
    p.Header.RecordId = 2026;
    const double seconds = static_cast<double>(ecg.size()) / cSampleRate;
    p.Header.StartDateTime = Now() - seconds / 86400.0;
    p.Header.SpecifiedDuration = static_cast<int32_t>(seconds);
    p.Header.Patient.Name = "Demo Patient";
    p.Header.Patient.BirthYear = 1956;
    p.Header.Patient.BirthMonth = 6;
    p.Header.Patient.BirthDay = 14;
    p.Header.Patient.Doctor = "Demo Doctor";
    p.Header.Patient.Height = 172;
    p.Header.Patient.Weight = 78;
    p.Ecg = {ecg};
    p.Beats = dazi::BeatsFromPeaks(dazi::DetectBeats(ecg, cSampleRate), cSampleRate);
    dazi::SaveDaziRecord(argv[2], p);
    std::printf("%s: %.0f s of ECG, %zu beats\n", argv[2], seconds, p.Beats.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nv-demo-record: %s\n", e.what());
    return 1;
  }
  return 0;
}
