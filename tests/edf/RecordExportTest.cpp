/*
 * Builds an in-memory container record from a real ECG excerpt, exports it with EcgToEdfFile and
 * checks the result with two independent readers. EDFlib, through TEdflibFile, checks header
 * fields, digital and physical samples and annotation onsets; MNE-Python, run as a child program,
 * checks the physical values. ReadWithMne receives one flat file of doubles, signal after signal,
 * and splits it evenly by the signal count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EdflibFile.h"
#include "container/DaziRecordFile.h"
#include "edf/NV2EcgToEdf.h"
#include "support/ChildProcess.h"
#include "support/DaziWriter.h"

namespace {

namespace fs = std::filesystem;

// The samples of every signal of an EDF+ file in microvolts, as MNE-Python reads them.
std::vector<std::vector<double>> ReadWithMne(const std::string& aPath, size_t aSignals) {
  const std::string values = aPath + ".mne";
  // The helper script gets the EDF path and the path to write the values to.
  const TProgramRun run = RunProgram(NV_MNE_PYTHON, {NV_EDF_MNE_READ, aPath, values});
  EXPECT_EQ(run.Status, 0) << "python3-mne is needed (scripts/setup installs it): " << run.Err;
  TMemoryStream stream;
  if (run.Status == 0) stream.LoadFromFile(values);
  fs::remove(values);
  // Trailing bytes short of one double are ignored. If the program failed, count is 0 and every
  // signal stays empty, so the size checks below fail.
  const size_t count = static_cast<size_t>(stream.Size()) / sizeof(double);
  std::vector<double> all(count);
  std::memcpy(all.data(), stream.Memory(), count * sizeof(double));
  std::vector<std::vector<double>> signals(aSignals);
  for (size_t s = 0; s < aSignals && count > 0; ++s)
    signals[s].assign(all.begin() + static_cast<std::ptrdiff_t>(s * count / aSignals),
                      all.begin() + static_cast<std::ptrdiff_t>((s + 1) * count / aSignals));
  return signals;
}

// A 3-channel ADPCM record of the real ECG excerpt (360 Hz, 200 units per millivolt) with the
// beats a detector finds in it, exported as the reader controls export a downloaded record. Its
// R waves reach beyond 2 mV: independent readers get every sample as it is, not clipped.
TEST(RecordExport, ExportsADaziRecordWithItsBeatsAndHeader) {
  const std::vector<int16_t> ecg = dazi::LoadRealEcg();
  ASSERT_EQ(ecg.size(), 108000u);
  dazi::TRecordParams p;
  p.Header.SampleRate = 360;
  p.Header.ChannelCount = 3;
  p.Header.ReconstructionMethod = 2;
  p.Header.StartDateTime = EncodeDateTime(2024, 3, 5, 10, 20, 30, 450);
  p.Header.RecordId = 4242;
  p.Header.Patient.Name = "\u0418\u0432\u0430\u043d \u041f\u0435\u0442\u0440\u043e\u0432";
  p.Header.Patient.BirthYear = 1960;
  p.Header.Patient.BirthMonth = 10;
  p.Header.Patient.BirthDay = 9;
  p.Header.Patient.Gender = 1;
  p.Ecg = {ecg, ecg, ecg};
  for (size_t i = 0; i < ecg.size(); ++i) {
    // Channel 1 is the excerpt negated and channel 2 is halved, so the three channels differ.
    p.Ecg[1][i] = static_cast<int16_t>(-ecg[i]);
    p.Ecg[2][i] = static_cast<int16_t>(ecg[i] / 2);
  }
  p.Beats = dazi::BeatsFromPeaks(dazi::DetectBeats(ecg, 360), 360);
  ASSERT_GT(p.Beats.size(), 300u);
  const fs::path path =
      fs::path(testing::TempDir()) / ("record-export-" + std::to_string(::getpid()) + ".edf");
  {
    auto stream = std::make_unique<TMemoryStream>();
    const std::vector<uint8_t> bytes = dazi::BuildDaziRecord(p);
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(0);
    TDaziRecordFile source(std::move(stream), rfmRead);
    ASSERT_EQ(source.EcgLength(), 108000);
    EcgToEdfFile(source, path.string(), 0, {}, source.EcgLength());

    TEdflibFile file(path.string());
    ASSERT_EQ(file.Result(), 0);
    const edf_hdr_struct& h = file.Header();
    // 3 channels at 360 Hz: 13-second data records, 23 whole ones in 300 s.
    EXPECT_EQ(h.datarecord_duration, 13 * EDFLIB_TIME_DIMENSION);
    ASSERT_EQ(h.datarecords_in_file, 23);
    EXPECT_EQ(h.signalparam[0].dig_min, -32768);
    EXPECT_EQ(h.signalparam[0].dig_max, 32767);
    // At 200 units per millivolt each unit is 5 µV, so −32768 × 5 = −163840 and 32767 × 5 =
    // 163835.
    EXPECT_EQ(h.signalparam[0].phys_min, -163840);
    EXPECT_EQ(h.signalparam[0].phys_max, 163835);
    EXPECT_STREQ(h.patient_name, "Ivan Petrov");
    EXPECT_STREQ(h.gender, "Female");
    EXPECT_EQ(h.birthdate_year, 1960);
    EXPECT_STREQ(h.equipment, "NV-300 SNSN0001");
    EXPECT_STREQ(h.admincode, "4242");
    EXPECT_EQ(h.startdate_year, 2024);
    EXPECT_EQ(h.starttime_hour, 10);
    EXPECT_EQ(h.starttime_second, 30);
    // 23 × 13 × 360 = 107640 samples per channel are exported.
    const int32_t exported = 23 * 13 * 360;
    // The excerpt's R waves: over 800 of its samples lie beyond plus or minus 2 mV.
    EXPECT_GT(std::count_if(ecg.begin(), ecg.end(), [](int16_t v) { return std::abs(v) > 400; }),
              800);
    const std::vector<std::vector<double>> mne = ReadWithMne(path.string(), 3);
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE("channel " + std::to_string(c));
      const TIntegerDynArray expected = source.GetEcgChannelBuf(c, 0, exported);
      const std::vector<int> digital = file.DigitalSamples(c);
      const std::vector<double> physical = file.PhysicalSamples(c);
      ASSERT_EQ(digital.size(), expected.size());
      ASSERT_EQ(physical.size(), expected.size());
      ASSERT_EQ(mne[static_cast<size_t>(c)].size(), expected.size());
      for (size_t t = 0; t < expected.size(); ++t) {
        // Units become microvolts as value × 1000 / 200. EDFlib must match that exactly; MNE only
        // within 1e-6.
        const double microvolts = expected[t] * 1000.0 / 200;
        ASSERT_EQ(digital[t], expected[t]) << t;
        ASSERT_EQ(physical[t], microvolts) << t;
        ASSERT_NEAR(mne[static_cast<size_t>(c)][t], microvolts, 1e-6) << t;
      }
    }
    std::vector<long long> expected;
    for (const TBeat& b : p.Beats)
      if (b.Time < 23 * 13000) expected.push_back(b.Time * (EDFLIB_TIME_DIMENSION / 1000));
    std::vector<long long> onsets;
    for (const auto& a : file.Annotations()) onsets.push_back(a.Onset);
    EXPECT_EQ(onsets, expected);
  }
  fs::remove(path);
}

}  // namespace
