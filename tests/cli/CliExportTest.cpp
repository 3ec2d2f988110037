/*
 * Runs the command-line export on records made by the test's own record writer and checks the
 * files it leaves. The fixture gives each test its own temporary folder holding three identical
 * one-channel records and an empty out folder, and removes the folder afterwards. The tests cover
 * parallel jobs, refusing to overwrite, a damaged input among good ones, and a record too short
 * for one data record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CliRunner.h"
#include "support/DaziWriter.h"

namespace fs = std::filesystem;

namespace {

class CliExport : public ::testing::Test {
 protected:
  CliExport() {
    // The process id and the test name keep concurrent runs and separate tests apart. remove_all
    // first clears leftovers of an earlier aborted run.
    dir =
        fs::temp_directory_path() / ("nvcli-export-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    dazi::TRecordParams params;
    params.Header.SampleRate = 250;
    params.Header.ChannelCount = 1;
    params.Header.Patient.Name = "Test Patient";
    params.Ecg = {dazi::SineWave(250 * 60, 250, 300)};  // one 51-second data record
    params.Beats = {{1000, 60}, {2000, 60}};
    for (const char* name : {"a.bse", "b.bse", "c.bse"})
      dazi::SaveDaziRecord((dir / name).string(), params);
  }
  ~CliExport() override { fs::remove_all(dir); }

  std::string At(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

}  // namespace

TEST_F(CliExport, WritesEdfAndPatientCardForEveryRecordWithSeveralJobs) {
  const TCliRun run = RunCli({"export", At("a.bse"), At("b.bse"), At("c.bse"), "--out", At("out"),
                              "--jobs", "2", "--quiet"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Even with --quiet, six lines on standard output are expected for the three records.
  EXPECT_EQ(Lines(run.Out).size(), 6u);
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_GT(fs::file_size(dir / "out" / (std::string(name) + ".edf")), 256u) << name;
    EXPECT_TRUE(fs::exists(dir / "out" / (std::string(name) + ".info"))) << name;
    // The source records must still exist after export.
    EXPECT_TRUE(fs::exists(dir / (std::string(name) + ".bse"))) << name;  // never touched
  }
  // No name containing .part may remain in the output folder once the command ends.
  for (const auto& entry : fs::directory_iterator(dir / "out"))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos);
}

TEST_F(CliExport, RefusesToReplaceAnExistingEdfOrInfoUnlessAsked) {
  // Each pass leaves only one of the two outputs in place, so refusal is checked for the .edf and
  // for the .info alone. Without --out, both outputs land beside the record.
  for (const char* existing : {"a.edf", "a.info"}) {
    SCOPED_TRACE(existing);
    fs::remove(dir / "a.edf");
    fs::remove(dir / "a.info");
    std::ofstream(dir / existing) << "keep me";
    const TCliRun refused = RunCli({"export", At("a.bse"), "--quiet"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(Lines(refused.Err).size(), 1u);
    // "keep me" is 7 bytes, so an unchanged size shows the file was not rewritten.
    EXPECT_EQ(fs::file_size(dir / existing), 7u);  // untouched

    const TCliRun replaced = RunCli({"export", At("a.bse"), "--replace", "--quiet"});
    EXPECT_EQ(replaced.Status, 0) << replaced.Err;
    EXPECT_GT(fs::file_size(dir / existing), 7u);
  }
}

TEST_F(CliExport, ReportsADamagedRecordAndStillExportsTheOthers) {
  // Only b.bse is overwritten with text. The run must report one error line and status 1, yet
  // still write a.edf and c.edf, and leave no b output.
  std::ofstream(dir / "b.bse", std::ios::trunc) << "not a record";
  const TCliRun run = RunCli({"export", At("a.bse"), At("b.bse"), At("c.bse"), "--quiet"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(Lines(run.Err).size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "a.edf"));
  EXPECT_FALSE(fs::exists(dir / "b.edf"));
  EXPECT_FALSE(fs::exists(dir / "b.info"));
  EXPECT_TRUE(fs::exists(dir / "c.edf"));
}

TEST_F(CliExport, RefusesARecordWithLessEcgThanOneDataRecordAndLeavesNoFile) {
  dazi::TRecordParams params;
  params.Header.ChannelCount = 1;
  // Only 250 * 50 samples, against the fixture's 250 * 60 that fill one 51-second data record. The
  // command must fail and the out folder must stay empty.
  params.Ecg = {dazi::SineWave(250 * 50, 250, 300)};
  dazi::SaveDaziRecord(At("short.bse"), params);
  const TCliRun run = RunCli({"export", At("short.bse"), "--out", At("out"), "--quiet"});
  EXPECT_EQ(run.Status, 1);
  ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
  EXPECT_NE(run.Err.find("less ECG than one EDF+ data record"), std::string::npos) << run.Err;
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}
