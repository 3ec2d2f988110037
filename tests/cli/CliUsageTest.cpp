/*
 * Checks the command-line contract of nvreader-cli by running it as a child process through
 * RunCli. Help requests must exit 0 with usage on standard output. Malformed command lines must
 * exit 2 before any file is opened. Unreadable or missing files must exit 1. ExpectFailure holds
 * the shared failure checks, and the CliUnreadableFile fixture gives each test its own temporary
 * directory holding a 20480-byte file of zero bytes, removed again after the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CliRunner.h"
#include "JsonReader.h"

namespace {

// A run that failed the way the program's contract says: the status, nothing on
// standard output unless allowed, and one line beginning with the program's
// name on standard error.
void ExpectFailure(const TCliRun& aRun, int aStatus, bool aOutputAllowed = false) {
  EXPECT_EQ(aRun.Status, aStatus) << aRun.Err;
  if (!aOutputAllowed) {
    EXPECT_EQ(aRun.Out, "");
  }
  const auto lines = Lines(aRun.Err);
  // ASSERT returns from the helper on a mismatch, so lines[0] is read only when standard error
  // holds exactly one line.
  ASSERT_EQ(lines.size(), 1u) << aRun.Err;
  // rfind searching from position 0 can only match at 0, so this tests that the line starts with
  // the prefix.
  EXPECT_EQ(lines[0].rfind("nvreader-cli: ", 0), 0u) << lines[0];
}

TEST(CliUsage, HelpOnTheProgramAndOnEveryCommand) {
  // Help placed after a file argument still wins and exits 0 without the file being needed, and -h
  // works as the short form.
  const std::vector<std::vector<std::string>> cases = {{"--help"},
                                                       {"info", "--help"},
                                                       {"samples", "--help"},
                                                       {"beats", "x.bse", "--help"},
                                                       {"buttons", "-h"}};
  for (const auto& args : cases) {
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, 0) << args[0];
    EXPECT_EQ(run.Out.rfind("Usage: nvreader-cli", 0), 0u) << run.Out;
    EXPECT_EQ(run.Err, "");
  }
  const TCliRun program = RunCli({"--help"});
  for (const char* command : {"info", "samples", "beats", "buttons"}) {
    // Each command must be listed in the program's usage on a line indented by two spaces and
    // followed by a space, for example "\n  info ".
    EXPECT_NE(program.Out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
  EXPECT_NE(RunCli({"samples", "--help"}).Out.find("--signal S"), std::string::npos);
}

TEST(CliUsage, WrongCommandLinesExitWithStatus2) {
  // The file does not exist: a usage error must be found before any file is
  // opened.
  const std::string f = "/nonexistent/record.bse";
  // Each entry is missing an argument, repeats or garbles one, or names an out-of-range value.
  // 2147483647 plus a count of 2 or a length of 1 ends past the largest 32-bit int, and
  // 99999999999 does not fit in one. Every entry must still be a usage error.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"info"},
      {"info", f, f},
      {"info", f, "--json=yes"},
      {"info", f, "--unknown"},
      {"info", f, "--log-level", "4"},
      {"samples", f, "--from", "0"},
      {"samples", f, "--from", "x", "--count", "1"},
      {"samples", f, "--from", "0", "--count", "-1"},
      {"samples", f, "--from", "0", "--count", "1", "--signal", "pulse"},
      {"samples", f, "--from", "0", "--count", "1", "--signal", "resp", "--channel", "0"},
      {"samples", f, "--from", "0", "--count", "1", "--signal", "elq", "--channel", "9"},
      {"samples", f, "--from", "0", "--count", "1", "--channel", "-1"},
      {"samples", f, "--from", "2147483647", "--count", "2"},
      {"beats", f, "--from", "0"},
      {"beats", f, "--length", "10", "--from"},
      {"buttons", f, "--from", "2147483647", "--length", "1"},
      {"buttons", f, "--from", "99999999999", "--length", "1"},
  };
  for (const auto& args : cases) {
    // All cases share one assertion site, so the trace prints the failing argument list.
    SCOPED_TRACE(::testing::PrintToString(args));
    ExpectFailure(RunCli(args), 2);
  }
}

class CliUnreadableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep concurrent test processes and separate tests
    // out of each other's directories.
    fDir = std::filesystem::temp_directory_path() /
           ("nvcli-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(fDir);
    // The temporary stream is flushed and closed at the end of this statement, before any test
    // runs the program on the file.
    std::ofstream(fDir / "zeros.bse", std::ios::binary) << std::string(20480, '\0');
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }

  std::filesystem::path fDir;
};

TEST_F(CliUnreadableFile, InfoPrintsWhatItLearnedAndExits1) {
  // missing.bse is never created, so info is tried on a file it cannot parse and on one that does
  // not exist.
  for (const std::string name : {"zeros.bse", "missing.bse"}) {
    const std::string file = (fDir / name).string();
    const TCliRun run = RunCli({"info", file, "--json"});
    // On failure info may still print its JSON report, so standard output is allowed here. The
    // status and the single error line are still checked.
    ExpectFailure(run, 1, true);
    const TJsonNode doc = ParseJson(run.Out);
    EXPECT_EQ(doc["descriptor"]["FileName"].Text, file);
    EXPECT_TRUE(doc["descriptor"]["HasError"].Bool);
    // Nothing could be read from the file, so the start time is null rather than a value.
    EXPECT_EQ(doc["descriptor"]["StartRecordTime"].Type, TJsonNode::TType::Null);
    EXPECT_EQ(doc["error"].Type, TJsonNode::TType::String);
    EXPECT_NE(doc["error"].Text, "");
    EXPECT_TRUE(doc["record"].IsNull());
  }
}

TEST_F(CliUnreadableFile, RecordReadsFailWithStatus1) {
  const std::string file = (fDir / "zeros.bse").string();
  const std::vector<std::vector<std::string>> cases = {
      {"samples", file, "--from", "0", "--count", "5"},
      {"beats", file, "--from", "0", "--length", "1000"},
      {"buttons", file, "--from", "0", "--length", "1000"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    ExpectFailure(RunCli(args), 1);
  }
}

}  // namespace
