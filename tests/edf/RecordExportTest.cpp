#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "EdflibFile.h"
#include "container/DaziRecordFile.h"
#include "edf/NV2EcgToEdf.h"
#include "support/DaziWriter.h"

namespace {

namespace fs = std::filesystem;

// A 3-channel ADPCM record of the real ECG excerpt (360 Hz, 200 units per millivolt) with the
// beats a detector finds in it, exported as the reader controls export a downloaded record.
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
    EXPECT_EQ(h.signalparam[0].dig_max, 400);
    EXPECT_EQ(h.signalparam[0].phys_max, 2000);
    EXPECT_STREQ(h.patient_name, "Ivan Petrov");
    EXPECT_STREQ(h.gender, "Female");
    EXPECT_EQ(h.birthdate_year, 1960);
    EXPECT_STREQ(h.equipment, "NV-300 SNSN0001");
    EXPECT_STREQ(h.admincode, "4242");
    EXPECT_EQ(h.startdate_year, 2024);
    EXPECT_EQ(h.starttime_hour, 10);
    EXPECT_EQ(h.starttime_second, 30);
    const int32_t exported = 23 * 13 * 360;
    for (int c = 0; c < 3; ++c) {
      const TIntegerDynArray expected = source.GetEcgChannelBuf(c, 0, exported);
      const std::vector<int> samples = file.DigitalSamples(c);
      ASSERT_EQ(samples.size(), expected.size());
      // EDFlib clips values beyond the digital range of plus and minus 2 mV, as EDF readers do.
      for (size_t t = 0; t < samples.size(); ++t)
        ASSERT_EQ(samples[t], std::clamp(expected[t], -400, 400)) << c << " " << t;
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
