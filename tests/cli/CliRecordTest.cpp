/*
 * Drives the command-line program over a record made by the test's record writer and compares what
 * it prints with TDaziRecordFile's direct reads and with values derived from the generators. The
 * record has three ECG channels, respiration, battery, electrode quality, button presses and
 * beats, and is written once per suite into a per-process temporary folder. Separate records cover
 * a damaged data block and several cut or overwritten copies. Each command on those must either
 * succeed or fail with exactly one prefixed error line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "CliRunner.h"
#include "JsonReader.h"
#include "container/DaziRecordFile.h"
#include "support/DaziWriter.h"

namespace {

constexpr int64_t kSamples = 70000;  // more than one chunk of the program's reads
constexpr int32_t kRate = 250;

// Sample s of channel c is c * 1000 + s % 1000 - 500, so a value shows both channel and position.
// For example, channel 1, sample 0 gives 500, and channel 2 tops out at 2499.
int16_t EcgValue(int32_t aChannel, int64_t aSample) {
  return static_cast<int16_t>(aChannel * 1000 + aSample % 1000 - 500);
}

class CliRecord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sDir = std::filesystem::temp_directory_path() / ("nvcli-rec-" + std::to_string(getpid()));
    std::filesystem::create_directories(sDir);
    dazi::TRecordParams params;
    auto& header = params.Header;
    header.SampleRate = kRate;
    header.ChannelCount = 3;
    header.UnitsNumerator = 200;
    header.UnitsDenominator = 1;
    header.CableCode = 5;
    // The largest uint64 value checks that the record id comes out as exact decimal text.
    header.RecordId = 18446744073709551615ull;
    header.Comment = "first day";
    // Quotes, a backslash, Cyrillic letters and a newline in the note exercise JSON escaping and
    // the single-line --all output.
    header.Patient.Name = "Petrov \"P\" \\ Петров";
    header.Patient.Note = "line 1\nline 2";
    header.Patient.Height = 180;
    params.EcgSamples = kSamples;
    params.EcgSource = EcgValue;
    for (int64_t i = 0; i < kSamples; ++i) params.Resp.push_back(static_cast<int16_t>(i % 300));
    // One battery value per 10 seconds: 70000 / 250 / 10 = 28 values, falling from 3000 to 2973.
    for (int i = 0; i < kSamples / kRate / 10; ++i) params.Battery.push_back(3000 - i);
    params.Battery[5] = 32766;  // the recorder's mark of a lost sample
    // One quality array per second, 280 in all. In even seconds electrode s % 9 reads 200, and in
    // odd seconds every electrode reads 0.
    for (int s = 0; s < kSamples / kRate; ++s) {
      std::array<uint8_t, 9> quality{};
      quality[s % 9] = static_cast<uint8_t>(s % 2 == 0 ? 200 : 0);
      params.ElQuality.push_back(quality);
    }
    // Times in milliseconds. 279999 is the last millisecond of the 280-second recording.
    params.ButtonsMs = {0, 1000, 55555, 279999};
    // Beats every 800 ms from 400 up to 279600 give 350 beats. Each beat's second value is 60 + t
    // % 7.
    for (int32_t t = 400; t < kSamples * 1000 / kRate; t += 800) {
      params.Beats.push_back({t, 60 + t % 7});
    }
    params.Conclusion = "Sinus rhythm";
    sFile = (sDir / "record.bse").string();
    dazi::SaveDaziRecord(sFile, params);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(sDir); }

  static std::filesystem::path sDir;
  static std::string sFile;
};

std::filesystem::path CliRecord::sDir;
std::string CliRecord::sFile;

std::vector<std::string> ToLines(const std::vector<int32_t>& aValues) {
  std::vector<std::string> lines;
  for (const int32_t v : aValues) lines.push_back(std::to_string(v));
  return lines;
}

TEST_F(CliRecord, InfoJsonCarriesTheDescriptorAndTheRecordUnderTheirNames) {
  const TCliRun run = RunCli({"info", sFile, "--json"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  const TJsonNode doc = ParseJson(run.Out);

  // The Names vectors are compared as whole vectors, so the JSON keys must appear in exactly this
  // order.
  EXPECT_EQ(doc.Names, (std::vector<std::string>{"descriptor", "error", "record"}));
  EXPECT_TRUE(doc["error"].IsNull());

  const TJsonNode& d = doc["descriptor"];
  EXPECT_EQ(d.Names, (std::vector<std::string>{"FileName",          "FileSize",
                                               "HasError",          "EcgMeasFreq",
                                               "EcgChannelCount",   "OneMillivoltValue",
                                               "EcgLeadSystem",     "EcgLength",
                                               "StartRecordTime",   "RecorderModel",
                                               "RecorderSerialNo",  "PatientName",
                                               "PatientBirthDate",  "PatientGender",
                                               "PatientHeight",     "PatientWeight",
                                               "PatientNote",       "PatientIdCode",
                                               "PatientAddress",    "PatientPhone",
                                               "PatientEmail",      "Doctor",
                                               "Organization",      "OrganizationAddress",
                                               "OrganizationPhone", "OrganizationEmail",
                                               "RecordId",          "CableCode",
                                               "StopStatus",        "SpecifiedDuration",
                                               "StartCode",         "hasECG",
                                               "hasSpO2",           "hasBP",
                                               "hasSpiro",          "hasPM",
                                               "hasECGFunction",    "hasSpO2Function",
                                               "hasBPFunction",     "hasSpiroFunction",
                                               "hasPMFunction",     "hasAAFunction",
                                               "hasDicFunction",    "RecoderMemory",
                                               "ImgResourceName"}));
  EXPECT_EQ(d["FileName"].Text, std::filesystem::absolute(sFile).string());
  EXPECT_FALSE(d["HasError"].Bool);
  // The descriptor's EcgLength is in seconds (70000 / 250 = 280), while the record's EcgLength
  // below counts samples.
  EXPECT_EQ(d["EcgLength"].Int(), kSamples / kRate);
  EXPECT_EQ(d["EcgLeadSystem"].Text, "bipolar");
  EXPECT_EQ(d["PatientGender"].Text, "male");
  EXPECT_EQ(d["StartRecordTime"].Text, "2024-03-05T10:20:30.450");
  EXPECT_EQ(d["PatientBirthDate"].Text, "1970-01-01T00:00:00.000");
  EXPECT_EQ(d["RecordId"].Text, "18446744073709551615");
  EXPECT_EQ(d["PatientName"].Text, "Petrov \"P\" \\ Петров");
  EXPECT_EQ(d["PatientNote"].Text, "line 1\nline 2");
  EXPECT_EQ(d["RecoderMemory"].Int(), 128);
  EXPECT_EQ(d["ImgResourceName"].Text, "NV-300");

  const TJsonNode& r = doc["record"];
  EXPECT_EQ(r.Names, (std::vector<std::string>{
                         "EcgChannelCount", "EcgMeasFreq", "OneMillivoltValue", "EcgLeadSystem",
                         "ReconstructionMethod", "EcgStartTime", "EcgLength", "RespEnable", "Flip",
                         "CableCode", "Comment", "Conclusion", "HeaderIsLoad", "EvalEcgLength"}));
  // Opened directly so EvalEcgLength can be checked against the library's result for the actual
  // file size.
  TDaziRecordFile record(sFile, rfmRead);
  EXPECT_EQ(r["EcgChannelCount"].Int(), 3);
  EXPECT_EQ(r["EcgMeasFreq"].Int(), kRate);
  EXPECT_EQ(r["OneMillivoltValue"].Text, "200");
  EXPECT_EQ(r["EcgLength"].Int(), kSamples);
  EXPECT_EQ(r["EcgStartTime"].Int(), 0);
  EXPECT_TRUE(r["RespEnable"].Bool);
  EXPECT_EQ(r["CableCode"].Int(), 5);
  EXPECT_EQ(r["Comment"].Text, "first day");
  EXPECT_EQ(r["Conclusion"].Text, "Sinus rhythm");
  EXPECT_TRUE(r["HeaderIsLoad"].Bool);
  EXPECT_EQ(r["EvalEcgLength"].Int(),
            record.EvalEcgLength(static_cast<int64_t>(std::filesystem::file_size(sFile))));
}

TEST_F(CliRecord, InfoAllIsAlignedNameValueLines) {
  const TCliRun run = RunCli({"info", sFile, "--all"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto lines = Lines(run.Out);
  auto find = [&](const std::string& aPrefix) {
    for (const auto& line : lines) {
      if (line.rfind(aPrefix, 0) == 0) return line;
    }
    return std::string("<missing " + aPrefix + ">");
  };
  EXPECT_EQ(find("descriptor:"), "descriptor:");
  EXPECT_EQ(find("  PatientNote:"), "  PatientNote:         line 1 line 2");
  EXPECT_EQ(find("  StartRecordTime:"), "  StartRecordTime:     2024-03-05T10:20:30.450");
  EXPECT_EQ(find("error:"), "error:");
  EXPECT_EQ(find("  ReconstructionMethod:"), "  ReconstructionMethod: 0");
}

TEST_F(CliRecord, SamplesAreExactlyWhatTheChannelReadsReturn) {
  TDaziRecordFile record(sFile, rfmRead);
  struct Case {
    std::string Signal;
    int32_t Channel;
    int32_t From;
    int32_t Count;
    std::function<std::vector<int32_t>()> Direct;
  };
  // Ranges that start before the signal or run past its end compare the padding as well as the
  // samples.
  const std::vector<Case> cases = {
      {"ecg", 0, -3, 10, [&] { return record.GetEcgChannelBuf(0, -3, 10); }},
      {"ecg", 2, -5, kSamples + 10, [&] { return record.GetEcgChannelBuf(2, -5, kSamples + 10); }},
      {"resp", 0, kSamples - 10, 20, [&] { return record.GetRespChannelBuf(kSamples - 10, 20); }},
      {"battery", 0, 0, 30, [&] { return record.GetBatteryChannelBuf(0, 30); }},
      {"elq", 4, 0, 290, [&] { return record.GetElQualityChannelBuf(4, 0, 290); }},
      {"contact", 1, 0, 290,
       [&] {
         const auto flags = record.GetElQualityChannelBufByEcgChannel(1, 0, 290);
         // The flags are copied into an int32 vector so they print and compare like the other
         // signals.
         return std::vector<int32_t>(flags.begin(), flags.end());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Signal);
    std::vector<std::string> args = {"samples",  sFile,
                                     "--signal", c.Signal,
                                     "--from",   std::to_string(c.From),
                                     "--count",  std::to_string(c.Count)};
    // resp and battery are single signals and get no --channel option.
    if (c.Signal != "resp" && c.Signal != "battery") {
      args.insert(args.end(), {"--channel", std::to_string(c.Channel)});
    }
    const TCliRun run = RunCli(args);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const auto lines = Lines(run.Out);
    // Exactly Count lines must appear even when part of the range lies outside the signal.
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.Count));
    EXPECT_EQ(lines, ToLines(c.Direct()));
  }

  // And what those reads return is the recording: out-of-signal outside it, samples inside.
  const auto lines =
      Lines(RunCli({"samples", sFile, "--channel", "1", "--from", "-2", "--count", "4"}).Out);
  // 32767 marks samples before the start. The next two are the generated values 500 and 501 of
  // channel 1.
  EXPECT_EQ(lines, (std::vector<std::string>{"32767", "32767", std::to_string(EcgValue(1, 0)),
                                             std::to_string(EcgValue(1, 1))}));
  // Electrode quality bytes are unsigned: 200 is bad contact on electrode s % 9 in even seconds.
  // ECG channel 1 of this cable uses electrodes 0 and 3.
  std::vector<std::string> quality, contact, battery;
  for (int s = 0; s < 290; ++s) {
    const bool recorded = s < kSamples / kRate;
    // From second 280 on every quality value is 32767. Inside the recording, electrode 4 reads 200
    // only in even seconds where s % 9 == 4, for example s = 4, 22 and 40.
    quality.push_back(!recorded ? "32767" : s % 2 == 0 && s % 9 == 4 ? "200" : "0");
    // Contact is 1 in even seconds where s % 9 is 0 or 3, for example s = 0, 12 and 18. Outside
    // the recording it is 0, not 32767.
    contact.push_back(recorded && s % 2 == 0 && (s % 9 == 0 || s % 9 == 3) ? "1" : "0");
  }
  // 28 battery values exist. Index 5, written as 32766, is expected as 0, and indices 28 and 29
  // lie outside and give 32767.
  for (int i = 0; i < 30; ++i)
    battery.push_back(i >= kSamples / kRate / 10 ? "32767"
                      : i == 5                   ? "0"
                                                 : std::to_string(3000 - i));
  EXPECT_EQ(Lines(RunCli({"samples", sFile, "--signal", "elq", "--channel", "4", "--from", "0",
                          "--count", "290"})
                      .Out),
            quality);
  EXPECT_EQ(Lines(RunCli({"samples", sFile, "--signal", "contact", "--channel", "1", "--from", "0",
                          "--count", "290"})
                      .Out),
            contact);
  EXPECT_EQ(
      Lines(RunCli({"samples", sFile, "--signal", "battery", "--from", "0", "--count", "30"}).Out),
      battery);
}

TEST_F(CliRecord, EventRangesIncludeBothEnds) {
  // From 1000 with length 54555 ends exactly at 55555, and a zero length at 0 still returns the
  // press at 0, so both ends are included.
  EXPECT_EQ(RunCli({"buttons", sFile, "--from", "1000", "--length", "54555"}).Out, "1000\n55555\n");
  EXPECT_EQ(RunCli({"buttons", sFile, "--from", "0", "--length", "0"}).Out, "0\n");
  // 1200 and 2000 are both beat times (400 + k * 800), lying at the two ends of the range.
  EXPECT_EQ(
      RunCli({"beats", sFile, "--from", "1200", "--length", "800"}).Out,
      "1200 " + std::to_string(60 + 1200 % 7) + "\n2000 " + std::to_string(60 + 2000 % 7) + "\n");
  const TCliRun all = RunCli({"beats", sFile, "--from", "0", "--length", "280000"});
  ASSERT_EQ(all.Status, 0) << all.Err;
  // All 350 beats lie within 0..280000 ms.
  EXPECT_EQ(Lines(all.Out).size(), 350u);
}

// A record without a cue index whose third data block is damaged: events that may lie there are
// an error, every time they are asked for; events elsewhere are printed.
TEST_F(CliRecord, EventsThatCannotBeReadFailTheCommandWithTheReason) {
  dazi::TRecordParams params;
  params.Header.ChannelCount = 1;
  params.Ecg = {std::vector<int16_t>(120 * kRate, 1)};
  // 120 beats at 500, 1500, ..., 119500 ms, with button presses at 30 and 60 seconds.
  for (int32_t t = 500; t < 120000; t += 1000) params.Beats.push_back({t, 60});
  params.ButtonsMs = {30000, 60000};
  params.WithCueIndex = false;
  dazi::TLayout layout;
  std::vector<uint8_t> bytes = dazi::BuildDaziRecord(params, &layout);
  ASSERT_GE(layout.BlockCount, 5);
  // The layout gives block offsets. Zeroing the first byte of block 2, the third block, damages
  // it.
  bytes[static_cast<size_t>(layout.BlockOffset(2))] = 0;
  const std::string file = (sDir / "damaged-block.bse").string();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  for (const char* command : {"beats", "buttons", "beats"}) {
    SCOPED_TRACE(command);
    const TCliRun run = RunCli({command, file, "--from", "0", "--length", "120000"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    EXPECT_EQ(run.Err.rfind("nvreader-cli: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("Data block 2 cannot be read"), std::string::npos) << run.Err;
  }
  // The range up to 2000 ms does not reach the damaged block, so the beats at 500 and 1500 print
  // and the command succeeds.
  const TCliRun first = RunCli({"beats", file, "--from", "0", "--length", "2000"});
  EXPECT_EQ(first.Status, 0) << first.Err;
  EXPECT_EQ(first.Out, "500 60\n1500 60\n");
}

TEST_F(CliRecord, EcgChannelOutsideTheRecordFails) {
  // The record has channels 0 to 2, so channel 3 must fail for both ecg and contact.
  for (const char* signal : {"ecg", "contact"}) {
    const TCliRun run = RunCli(
        {"samples", sFile, "--signal", signal, "--channel", "3", "--from", "0", "--count", "1"});
    EXPECT_EQ(run.Status, 1) << signal;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("nvreader-cli: ", 0), 0u) << run.Err;
  }
}

TEST_F(CliRecord, DamagedFilesGiveAResultOrAnErrorLine) {
  std::vector<char> bytes(std::filesystem::file_size(sFile));
  std::ifstream(sFile, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Cut inside the header, the first block and the last block; the meta-seek table and the ECG
  // information overwritten with 0xFF.
  std::vector<std::vector<char>> damaged;
  for (const size_t size : {size_t{5000}, size_t{10240 + 3000}, bytes.size() - 5000}) {
    damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  }
  for (const size_t offset : {size_t{15}, size_t{200}}) {
    damaged.push_back(bytes);
    std::fill_n(damaged.back().begin() + static_cast<std::ptrdiff_t>(offset), 150, '\xFF');
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE("damaged form " + std::to_string(i));
    const std::string file = (sDir / ("damaged" + std::to_string(i) + ".bse")).string();
    std::ofstream(file, std::ios::binary)
        .write(damaged[i].data(), static_cast<std::streamsize>(damaged[i].size()));
    // Each command takes a different read path: JSON info, an ECG range overrunning both ends,
    // contact flags past the recording, and all beats and button presses.
    const std::vector<std::vector<std::string>> commands = {
        {"info", file, "--json"},
        {"samples", file, "--from", "-10", "--count", std::to_string(kSamples + 20)},
        {"samples", file, "--signal", "contact", "--from", "0", "--count", "300"},
        {"beats", file, "--from", "0", "--length", "300000"},
        {"buttons", file, "--from", "0", "--length", "300000"}};
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0]);
      const TCliRun run = RunCli(args);
      // Any other status, such as a crash, fails the test. Status 1 must come with exactly one
      // error line starting with the program prefix.
      ASSERT_TRUE(run.Status == 0 || run.Status == 1) << run.Status << " " << run.Err;
      if (run.Status == 1) {
        ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
        EXPECT_EQ(run.Err.rfind("nvreader-cli: ", 0), 0u) << run.Err;
      }
      if (args[0] == "info") {
        // Even when info fails, its standard output must parse as JSON.
        EXPECT_NO_THROW(ParseJson(run.Out));
      }
    }
  }
}

}  // namespace
