/*
 * Tests exporting a synthetic ECG signal to an EDF+ file. Each test sets up a sawtooth TTestSignal
 * and writes it with EcgToEdfFile into a per-test temporary directory. The file is then read back
 * three ways: through the edflib wrapper, as raw header bytes, and through TEDFplusDoc. The checks
 * cover the header fields, the data record layout, every sample, QRS annotations at odd rates and
 * on boundaries, progress and cancel, and the refusal or failure of sources that are too short,
 * break off or cannot be expressed. No failed export may leave a file behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EdflibFile.h"
#include "TestSignal.h"
#include "edf/EDFplus.h"
#include "edf/NV2EcgToEdf.h"
#include "platform/Exceptions.h"

namespace {

namespace fs = std::filesystem;

// Samples that differ at every time and channel, 1 mV = 1000 units: the file's microvolts are the
// samples themselves.
struct TExportSignal : TTestSignal {
  // With 1000 units per millivolt, one unit is one microvolt, so the physical values equal the
  // digital ones.
  TExportSignal() {
    Sample = SawtoothSample;
    Millivolt = 1000;
  }
};

class EcgToEdf : public testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id and the test name, so tests running at the same time
    // never share a directory. TearDown removes it.
    fDir = fs::path(testing::TempDir()) /
           ("edf-export-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fDir);
    fInfo.StartRecordTime = EncodeDateTime(2024, 3, 7, 9, 5, 59, 0);
    fInfo.RecorderModel = "NV-200";
    fInfo.RecorderSerialNo = "12345";
    fInfo.RecordId = 77;
    fInfo.PatientName = "Test Patient";
    fInfo.PatientBirthDate = EncodeDate(1951, 5, 2);
    fInfo.PatientGender = true;
  }
  void TearDown() override { fs::remove_all(fDir); }

  // Exports from sample 0 for the signal's whole length, always to record.edf, so each call
  // overwrites the previous file.
  std::string Export(TEcgSignal& signal, const TEdfExportProgress& progress = {}) {
    const std::string path = (fDir / "record.edf").string();
    EcgToEdfFile(signal, fInfo, path, 0, progress, signal.EcgLength());
    return path;
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Every annotation must read QRS. Onsets are in edflib's time units.
  static std::vector<long long> Onsets(TEdflibFile& file) {
    std::vector<long long> onsets;
    for (const auto& a : file.Annotations()) {
      EXPECT_EQ(a.Text, "QRS");
      onsets.push_back(a.Onset);
    }
    return onsets;
  }

  fs::path fDir;
  TEdfRecordInfo fInfo;
};

// EDFLIB_TIME_DIMENSION is ticks per second, so this converts beat times given in milliseconds.
constexpr long long kTicksPerMs = EDFLIB_TIME_DIMENSION / 1000;

TEST_F(EcgToEdf, ThreeChannelsAt250HzGiveTheStandardLayout) {
  TExportSignal signal;
  // At 250 Hz a 19-second data record holds 4750 samples. 10500 samples make two whole records,
  // and the 1000 samples left over are not written.
  signal.Length = 2 * 4750 + 1000;  // two whole data records and a part of a third
  // The beat at 19.000 s opens the second record; the one at 38.5 s lies in the data record left
  // out.
  signal.Beats = {{500, 60}, {18999, 60}, {19000, 60}, {37996, 60}, {38500, 60}};
  const std::string path = Export(signal);

  TEdflibFile file(path);
  ASSERT_EQ(file.Result(), 0);
  const edf_hdr_struct& h = file.Header();
  EXPECT_EQ(h.filetype, EDFLIB_FILETYPE_EDFPLUS);
  EXPECT_EQ(h.edfsignals, 3);
  EXPECT_EQ(h.datarecord_duration, 19 * EDFLIB_TIME_DIMENSION);
  EXPECT_EQ(h.datarecords_in_file, 2);
  for (int i = 0; i < 3; ++i) {
    const edf_param_struct& p = h.signalparam[i];
    // Labels are padded to 16 characters: "ECG Ch1" has 7 characters, followed by 9 spaces.
    EXPECT_EQ(p.label, "ECG Ch" + std::to_string(i + 1) + std::string(16 - 7, ' '));
    EXPECT_EQ(p.smp_in_datarecord, 4750);
    EXPECT_EQ(p.dig_min, -32768);
    EXPECT_EQ(p.dig_max, 32767);
    EXPECT_EQ(p.phys_min, -32768);
    EXPECT_EQ(p.phys_max, 32767);
    EXPECT_STREQ(p.physdimension, "uV      ");
    const std::vector<int> samples = file.DigitalSamples(i);
    ASSERT_EQ(samples.size(), 9500u);
    for (size_t t = 0; t < samples.size(); ++t)
      ASSERT_EQ(samples[t], SawtoothSample(i, static_cast<int64_t>(t))) << i << " " << t;
  }
  // The beat at 38500 ms is missing because the file ends at 38000 ms.
  EXPECT_EQ(Onsets(file), (std::vector<long long>{500 * kTicksPerMs, 18999 * kTicksPerMs,
                                                  19000 * kTicksPerMs, 37996 * kTicksPerMs}));
  EXPECT_EQ(h.startdate_year, 2024);
  EXPECT_EQ(h.startdate_month, 3);
  EXPECT_EQ(h.startdate_day, 7);
  EXPECT_EQ(h.starttime_hour, 9);
  EXPECT_EQ(h.starttime_minute, 5);
  EXPECT_EQ(h.starttime_second, 59);

  const std::string bytes = ReadAll(path);
  // There is one 256-byte header block for the file and one per signal: 5 blocks for 3 ECG signals
  // plus the annotation signal. Each record holds 3 × 4750 two-byte samples and 570 two-byte
  // annotation samples, so the size is 1280 + 2 × 29640 = 60560.
  EXPECT_EQ(bytes.size(), 5u * 256 + 2 * (3 * 4750 * 2 + 570 * 2));
  // The patient field gives the gender code, the birth date and the name with its space turned
  // into an underscore, padded to 80 characters.
  EXPECT_EQ(bytes.substr(8, 80), "X M 02-MAY-1951 Test_Patient" + std::string(52, ' '));
  // The recording field gives the start date, the record id, X, and the recorder model joined to
  // its serial number by _SN.
  EXPECT_EQ(bytes.substr(88, 80),
            "Startdate 07-MAR-2024 77 X NV-200_SN12345" + std::string(39, ' '));
  // Header bytes 236..243 hold the number of data records.
  EXPECT_EQ(bytes.substr(236, 8), "2       ");
  TEDFplusDoc doc;
  doc.SetLocalPatID("");
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  doc.ReadFromStream(stream);
  // Signal 3, after the three ECG signals, is the annotation signal, with 570 samples per record.
  EXPECT_EQ(doc.SignalLabel(3), "EDF Annotations");
  EXPECT_EQ(doc.iNumOfSamples(3), 570);
  EXPECT_EQ(doc.RecordingType(), EDF_C);
  // Record 1 starts at 19 s. It holds three annotation entries, among them the beats at 19000 and
  // 37996 ms, and entry 1 has onset 19.
  EXPECT_EQ(doc.RecordStart(1), 19);
  ASSERT_EQ(doc.AnnotationCount(1), 3);
  EXPECT_EQ(doc.Annotation(1, 1).onset, 19);
}

// An export that starts later in the record starts the file there, with beat onsets from it.
TEST_F(EcgToEdf, AnExportFromALaterSampleStartsTheFileThere) {
  TExportSignal signal;
  signal.Length = 3 * 4750;
  signal.Beats = {{18999, 60}, {19000, 60}, {20500, 60}, {37999, 60}, {38000, 60}};
  const std::string path = (fDir / "later.edf").string();
  // The export starts at sample 4750, which is 19 s in, so the start time moves from 9:05:59 to
  // 9:06:18. Onsets shift by 19000 ms: the beat at 18999 falls before the start, 19000 becomes 0,
  // and 38000 becomes 19000.
  EcgToEdfFile(signal, fInfo, path, 4750, {}, 2 * 4750);
  TEdflibFile file(path);
  ASSERT_EQ(file.Result(), 0);
  EXPECT_EQ(file.Header().datarecords_in_file, 2);
  EXPECT_EQ(file.Header().starttime_minute, 6);
  EXPECT_EQ(file.Header().starttime_second, 18);
  EXPECT_EQ(Onsets(file), (std::vector<long long>{0, 1500 * kTicksPerMs, 18999 * kTicksPerMs,
                                                  19000 * kTicksPerMs}));
  // The file's first sample is source sample 4750.
  EXPECT_EQ(file.DigitalSamples(0).front(), SawtoothSample(0, 4750));
}

TEST_F(EcgToEdf, LeadLabelsFollowTheLeadSystem) {
  struct Case {
    TEcgLeadSystem leads;
    std::vector<std::string> labels;
  };
  const Case cases[] = {{esBipolar, {"ECG Ch1", "ECG Ch2", "ECG Ch3"}},
                        {esMonopolar, {"ECG I", "ECG II", "ECG III"}}};
  for (const Case& c : cases) {
    TExportSignal signal;
    signal.Leads = c.leads;
    signal.Length = 4750;
    TEdflibFile file(Export(signal));
    ASSERT_EQ(file.Result(), 0);
    for (int i = 0; i < 3; ++i) {
      std::string label = file.Header().signalparam[i].label;
      // Trailing padding is trimmed before comparing.
      EXPECT_EQ(label.substr(0, label.find_last_not_of(' ') + 1), c.labels[static_cast<size_t>(i)]);
    }
  }
}

TEST_F(EcgToEdf, PatientNamesBecomePrintableAsciiThatFitsTheField) {
  struct Case {
    std::string name;
    std::string field;
  };
  // Names are turned into printable ASCII. Spaces and tabs become underscores, an empty name
  // becomes X, and characters with no mapping appear as a percent sign followed by a number. The
  // name part is cut to 64 characters, so with the 16-character prefix it fills the 80-character
  // field exactly.
  const Case cases[] = {
      {"\u0401\u043b\u043a\u0430 \u0429\u0443\u043a\u0438\u043d\u0430",
       "X M 02-MAY-1951 Yolka_Shchukina"},
      {"\u0490\u0430\u043d\u043d\u0430 "
       "\u0407\u0436\u0430\u043a-\u0404\u0433\u043e\u0440\u0456\u0432 "
       "\u0491\u0457\u0454",
       "X M 02-MAY-1951 Ganna_Yizhak-Yegoriv_gyiye"},
      {"", "X M 02-MAY-1951 X"},
      {"Zo\u00eb \u03a9\tB", "X M 02-MAY-1951 Zo%235_%937_B"},
      {std::string(100, 'a'), "X M 02-MAY-1951 " + std::string(64, 'a')},
  };
  TExportSignal signal;
  signal.Length = 4750;
  for (const Case& c : cases) {
    fInfo.PatientName = c.name;
    const std::string path = Export(signal);
    const std::string bytes = ReadAll(path);
    // The field is padded with spaces to 80 characters.
    EXPECT_EQ(bytes.substr(8, 80), c.field + std::string(80 - c.field.size(), ' ')) << c.name;
    TEdflibFile file(path);
    EXPECT_EQ(file.Result(), 0) << c.name;
  }
}

TEST_F(EcgToEdf, EveryBeatIsWrittenOnceAtAnyRate) {
  // 257 Hz: a 10000-sample chunk ends at 38910.5 ms and a 50 s data record at 12850 samples, so
  // both boundaries fall between whole milliseconds.
  TExportSignal signal;
  signal.Channels = 1;
  signal.Rate = 257;
  signal.Length = 3 * 12850;
  std::vector<long long> expected;
  // Beats lie on and around the chunk ends at 38910.5 and 77821 ms (twice that) and the record
  // boundaries at 50000 and 100000 ms. Each must appear exactly once.
  for (int32_t t :
       {0, 38909, 38910, 38911, 49999, 50000, 50001, 77821, 77822, 99999, 100000, 149999}) {
    signal.Beats.push_back({t, 70});
    expected.push_back(t * kTicksPerMs);
  }
  TEdflibFile file(Export(signal));
  ASSERT_EQ(file.Result(), 0);
  // At 257 Hz the data record lasts 50 seconds instead of 19.
  EXPECT_EQ(file.Header().datarecord_duration, 50 * EDFLIB_TIME_DIMENSION);
  EXPECT_EQ(Onsets(file), expected);
}

// Records are gathered and written a megabyte at a time: a file of several such pieces holds
// every sample and beat in its place.
TEST_F(EcgToEdf, ALongExportHoldsEverySampleAndBeat) {
  TExportSignal signal;
  signal.Length = 80 * 4750 + 1234;
  std::vector<long long> expected;
  // A beat every 1100 ms from 300 ms, up to the 1520000 ms covered by 80 records of 19 s.
  for (int32_t t = 300; t < 80 * 19000; t += 1100) {
    signal.Beats.push_back({t, 70});
    expected.push_back(t * kTicksPerMs);
  }
  const std::string path = Export(signal);
  // 2u << 20 is 2 MiB, so the file spans several megabyte pieces.
  EXPECT_GT(fs::file_size(path), 2u << 20);
  TEdflibFile file(path);
  ASSERT_EQ(file.Result(), 0);
  ASSERT_EQ(file.Header().datarecords_in_file, 80);
  for (int c = 0; c < 3; ++c) {
    const std::vector<int> samples = file.DigitalSamples(c);
    ASSERT_EQ(samples.size(), 80u * 4750);
    for (size_t t = 0; t < samples.size(); ++t)
      ASSERT_EQ(samples[t], SawtoothSample(c, static_cast<int64_t>(t))) << c << " " << t;
  }
  EXPECT_EQ(Onsets(file), expected);
}

TEST_F(EcgToEdf, BusyRecordsGetALargerAnnotationSignalInsteadOfLosingBeats) {
  TExportSignal signal;
  signal.Channels = 1;
  signal.Length = 2 * 51 * 250;
  std::vector<long long> expected;
  // A beat every 40 ms, 25 a second, in two records of 51 s.
  for (int32_t t = 0; t < 2 * 51000; t += 40) {
    signal.Beats.push_back({t, 1500});
    expected.push_back(t * kTicksPerMs);
  }
  const std::string path = Export(signal);
  TEdflibFile file(path);
  ASSERT_EQ(file.Result(), 0);
  EXPECT_EQ(Onsets(file), expected);
  TEDFplusDoc doc;
  TMemoryStream stream;
  const std::string bytes = ReadAll(path);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  doc.ReadFromStream(stream);
  // The annotation signal must be given more than 30 samples per second of record so that none of
  // the beats are lost.
  EXPECT_GT(doc.iNumOfSamples(1), 51 * 30);
}

TEST_F(EcgToEdf, ProgressRunsFromStartToEndAndCancelKeepsAValidFile) {
  TExportSignal signal;
  signal.Length = 10 * 4750;
  std::vector<std::pair<int, int>> reports;
  // The callback receives the stage, a cancel flag it may set, and the percent done.
  Export(signal, [&](TObject*, int32_t stage, bool&, int32_t percent) {
    reports.emplace_back(stage, percent);
  });
  ASSERT_GE(reports.size(), 3u);
  // Reporting starts at stage 0 with 0%, stage 1 reaches 100% just before the end, and the last
  // report is stage 2.
  EXPECT_EQ(reports.front(), std::make_pair(0, 0));
  EXPECT_EQ(reports[reports.size() - 2], std::make_pair(1, 100));
  EXPECT_EQ(reports.back().first, 2);

  reports.clear();
  const std::string path =
      Export(signal, [&](TObject*, int32_t stage, bool& cancel, int32_t percent) {
        reports.emplace_back(stage, percent);
        // Cancelling once stage 1 reaches 40% still leaves a readable file that holds only whole
        // records: more than none and fewer than 10.
        if (stage == 1 && percent >= 40) cancel = true;
      });
  EXPECT_EQ(reports.back().first, 2);
  TEdflibFile file(path);
  ASSERT_EQ(file.Result(), 0);
  EXPECT_GT(file.Header().datarecords_in_file, 0);
  EXPECT_LT(file.Header().datarecords_in_file, 10);
  // The size matches the record count in the header, so no partial record was written.
  EXPECT_EQ(static_cast<long long>(ReadAll(path).size()),
            5 * 256 + file.Header().datarecords_in_file * (3 * 4750 * 2 + 570 * 2));
}

TEST_F(EcgToEdf, CancelAtTheStartLeavesAnEmptyFile) {
  TExportSignal signal;
  signal.Length = 4750;
  const std::string path = Export(signal, [](TObject*, int32_t stage, bool& cancel, int32_t) {
    // Cancelling at stage 0 leaves an existing but empty file.
    if (stage == 0) cancel = true;
  });
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

// A source that yields less than it promised ends the export with the whole data records it gave;
// when that is not even one, the export fails and leaves no file.
TEST_F(EcgToEdf, ASourceThatRunsDryEndsTheExport) {
  TExportSignal signal;
  signal.Length = 4 * 4750;
  // The source delivers 6750 samples, so one whole record of 4750 is written. Delivering 4749 is
  // less than one record, so the export throws and no file is left.
  signal.DeliverUntil = 4750 + 2000;
  TEdflibFile file(Export(signal));
  ASSERT_EQ(file.Result(), 0);
  EXPECT_EQ(file.Header().datarecords_in_file, 1);

  signal.DeliverUntil = 4749;
  EXPECT_THROW(Export(signal), EReadError);
  EXPECT_FALSE(fs::exists(fDir / "record.edf"));
}

// Beats that cannot be read fail the export with the reason, and no file is left.
TEST_F(EcgToEdf, BeatsThatCannotBeReadFailTheExport) {
  // Beats are read an hour at a time: the first hour, or the second.
  for (const int32_t failing : {1, 2}) {
    SCOPED_TRACE(failing);
    TExportSignal signal;
    signal.Channels = 1;
    signal.Length = 2 * 3600 * 250;
    // The signal runs for two hours at 250 Hz. FailingBeatQuery picks which hour's beat query
    // fails, and the reason must be the same either way.
    signal.FailingBeatQuery = failing;
    try {
      Export(signal);
      ADD_FAILURE() << "exported";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Data block 7 cannot be read");
    }
    EXPECT_FALSE(fs::exists(fDir / "record.edf"));
  }
}

TEST_F(EcgToEdf, SignalsThatCannotMakeAValidFileAreRefusedBeforeWriting) {
  struct Case {
    int32_t channels, rate;
    float millivolt;
    int32_t length;
    std::string reason;
  };
  // 12 channels at 2000 Hz with 2 bytes per sample come to 48000 bytes a second, above 30720. A
  // length of 4749 is below 19 s × 250 = 4750.
  const Case cases[] = {
      {12, 2000, 1000, 100000, "more than 30720 bytes a second"},
      {0, 250, 1000, 10000, "no ECG channel"},
      {3, 0, 1000, 10000, "no ECG sampling rate"},
      {3, 250, 0, 10000, "no valid millivolt scale"},
      {3, 250, 0.00001f, 10000, "no valid millivolt scale"},
      {3, 250, 1000, 4749, "less ECG than one EDF+ data record (19 seconds)"},
      {3, 250, 1000, 0, "less ECG than one EDF+ data record (19 seconds)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason + " " + std::to_string(c.length));
    TExportSignal signal;
    signal.Channels = c.channels;
    signal.Rate = c.rate;
    signal.Millivolt = c.millivolt;
    signal.Length = c.length;
    try {
      Export(signal);
      ADD_FAILURE() << "exported";
    } catch (const EArgumentError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(c.reason));
    }
    EXPECT_FALSE(fs::exists(fDir / "record.edf"));
  }
}

// Scales below about 3.3 units per millivolt narrow the digital range, so that the physical
// limits in microvolts still fit their 8 characters; every other scale keeps all 16 bits.
TEST_F(EcgToEdf, TheDigitalRangeIsTheWholeSampleRangeWhereverTheHeaderCanStateIt) {
  struct Case {
    float millivolt;
    int dig_min, dig_max;
    long long phys_min, phys_max;
  };
  // Physical limits are the digital ones times 1000 divided by the scale. At scale 200 that is ×
  // 5: -163840 and 163835. At scale 4 it is × 250: -8192000 and 8191750, both 8 characters. At
  // scale 2, -32768 × 500 = -16384000 would need 9 characters, so dig_min is raised to -19999,
  // which gives -9999500. The maximum, 16383500, fits in 8 characters.
  const Case cases[] = {{200, -32768, 32767, -163840, 163835},
                        {4, -32768, 32767, -8192000, 8191750},
                        {2, -19999, 32767, -9999500, 16383500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.millivolt);
    TExportSignal signal;
    signal.Channels = 1;
    signal.Millivolt = c.millivolt;
    signal.Length = 51 * 250;
    TEdflibFile file(Export(signal));
    ASSERT_EQ(file.Result(), 0);
    const edf_param_struct& p = file.Header().signalparam[0];
    EXPECT_EQ(p.dig_min, c.dig_min);
    EXPECT_EQ(p.dig_max, c.dig_max);
    EXPECT_EQ(p.phys_min, c.phys_min);
    EXPECT_EQ(p.phys_max, c.phys_max);
  }
}

}  // namespace
