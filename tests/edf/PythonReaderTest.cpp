/*
 * Exports a synthetic two-channel ECG with EcgToEdfFile, then has a Python script dump the file as
 * JSON. Header fields, signal parameters, TALs and per-signal checksums are checked by substring
 * search. The test is skipped without python3. The temporary file is named after the process id
 * and is removed as soon as the script has run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "TestSignal.h"
#include "edf/NV2EcgToEdf.h"

namespace {

namespace fs = std::filesystem;

// Collects the command's whole standard output; the result is empty when the pipe cannot be
// opened.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

// A reader written in Python against the published EDF+ format sees the same file.
TEST(EcgToEdfPythonReader, ReadsTheExportedFile) {
  if (RunCommand("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
  TTestSignal signal;
  signal.Sample = SawtoothSample;
  signal.Channels = 2;
  signal.Rate = 200;
  signal.Millivolt = 409.6f;
  signal.Leads = esMonopolar;
  // 12017 samples at 200 Hz. With 6800 samples (34 s) per record, only one whole record fits, so
  // the 17 extra samples and everything after 6800 are left out.
  signal.Length = 2 * 30 * 200 + 17;
  // Beat times are in milliseconds (1250 shows up as onset +1.25). Beats at 59999 and 60000 lie
  // past the 34 exported seconds and produce no TAL.
  signal.Beats = {{0, 60}, {1250, 61}, {29999, 62}, {30000, 63}, {59999, 64}, {60000, 65}};
  TEdfRecordInfo info;
  info.StartRecordTime = EncodeDateTime(2023, 12, 31, 23, 59, 58, 0);
  info.PatientName = "\u0404\u0432\u0433\u0435\u043d \u0408";
  info.PatientGender = false;
  info.PatientBirthDate = EncodeDate(1990, 1, 15);
  info.RecordId = 5;
  const fs::path path =
      fs::path(testing::TempDir()) / ("python-reader-" + std::to_string(::getpid()) + ".edf");
  EcgToEdfFile(signal, info, path.string(), 0, {}, signal.Length);

  const std::string json = RunCommand("python3 " NV_EDF_PY_DUMP " '" + path.string() + "'");
  fs::remove(path);
  ASSERT_FALSE(json.empty());
  auto has = [&](const std::string& fragment) { return json.find(fragment) != std::string::npos; };
  EXPECT_TRUE(has("\"patient\": \"X F 15-JAN-1990 Yevgen_%1032\"")) << json;
  EXPECT_TRUE(has("\"recording\": \"Startdate 31-DEC-2023 5 X X\"")) << json;
  EXPECT_TRUE(has("\"start\": \"31.12.23 23.59.58\"")) << json;
  EXPECT_TRUE(has("\"reserved\": \"EDF+C\"")) << json;
  EXPECT_TRUE(has("\"duration\": 34.0")) << json;
  EXPECT_TRUE(has("\"records\": 1")) << json;
  EXPECT_TRUE(has("\"label\": [\"ECG I\", \"ECG II\", \"EDF Annotations\"]")) << json;
  EXPECT_TRUE(has("\"phys_min\": [\"-79999.9\", \"-79999.9\", \"-1\"]")) << json;
  EXPECT_TRUE(has("\"phys_max\": [\"79997.55\", \"79997.55\", \"1\"]")) << json;
  EXPECT_TRUE(has("\"dig_max\": [\"32767\", \"32767\", \"32767\"]")) << json;
  EXPECT_TRUE(has("\"samples\": [\"6800\", \"6800\", \"1020\"]")) << json;
  EXPECT_TRUE(
      has("\"tals\": [[0, \"+0\", \"\"], [0, \"+0\", \"QRS\"], [0, \"+1.25\", \"QRS\"], "
          "[0, \"+29.999\", \"QRS\"], [0, \"+30\", \"QRS\"]]"))
      << json;
  long long sums[2] = {0, 0};
  for (int c = 0; c < 2; ++c)
    for (int64_t t = 0; t < 6800; ++t) sums[c] += (t + 1) * SawtoothSample(c, t);
  EXPECT_TRUE(
      has("\"checksums\": [" + std::to_string(sums[0]) + ", " + std::to_string(sums[1]) + ", 0]"))
      << json;
}

}  // namespace
