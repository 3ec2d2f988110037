// nvreader-cli reading records from nv-virtual-recorder processes on the virtual Bluetooth LE bus.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliReadingTest.h"
#include "DaziWriter.h"
#include "TestBytes.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// True when aPart occurs anywhere in aText, including when aPart is empty.
bool Contains(const std::string& aText, const std::string& aPart) {
  return aText.find(aPart) != std::string::npos;
}

// Openings connect without the product's 5-second wait.
class BleReadingTest : public TCliReadingTest {
 protected:
  // The Ble bus kind makes Read pass --ble and makes Plug start recorders on the Bluetooth LE bus.
  BleReadingTest() : TCliReadingTest(TVirtualBus::Ble) {}

  void SetUp() override {
    // The base SetUp creates fBus, so it must run before the bus folder is exported below.
    TCliReadingTest::SetUp();
    // These variables are inherited by each nvreader-cli run, and the base TearDown unsets them.
    setenv("NVREADER_BLE", "virtual", 1);
    setenv("NVREADER_VIRTUAL_BLE", fBus.c_str(), 1);
    setenv("NVREADER_TEST_BLE_OPEN_DELAY_MS", "0", 1);
  }
};

TEST_F(BleReadingTest, WholeReadingKeepsTheServedRecordAndExportsIt) {
  // Plug returns the bytes it served, which are kept for the byte-by-byte comparison of the
  // download.
  const Bytes served = Plug("files", dazi::BuildSineRecord("Anna Berg", 60), {"--interval", "1"});

  const TProgramRun run = Read({"--edf"});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  const std::vector<std::string> lines = Lines(run.Out);
  // One line each for the .bse, .edf and .info paths, then the error count.
  ASSERT_EQ(lines.size(), 4u) << run.Out;
  EXPECT_EQ(fs::path(lines[0]).extension(), ".bse");
  EXPECT_EQ(fs::path(lines[1]).extension(), ".edf");
  EXPECT_EQ(fs::path(lines[2]).extension(), ".info");
  EXPECT_EQ(lines[3], "errors: 0");
  EXPECT_TRUE(ReadFileBytes(lines[0]) == served)
      << "the downloaded record differs from the served one";
  std::string card;
  // getline splits at the newline only, so the card's CRLF line ending leaves the trailing \r.
  std::getline(std::ifstream(lines[2]), card);
  EXPECT_EQ(card, "Name\tAnna Berg\r");
  // FilesIn searches recursively, so exactly three files anywhere below the output folder means
  // only the three reported ones.
  EXPECT_EQ(FilesIn(fOut).size(), 3u) << "no temporary file is left";
}

TEST_F(BleReadingTest, DevicesListsEachRecorderOnceWithItsName) {
  Plug("a", dazi::BuildSineRecord("Patient A", 60),
       {"--id", "F4-12-FA-00-00-0A", "--name", "Holter A"});
  // Recorder B gets its name only after the --name-after delay; it must still be listed once,
  // under that name.
  Plug("b", dazi::BuildSineRecord("Patient B", 60),
       {"--id", "F4-12-FA-00-00-0B", "--name", "Holter B", "--name-after", "500"});

  const TProgramRun devices = Cli({"devices", "--ble", "--wait", "2"});
  ASSERT_EQ(devices.Status, 0) << devices.Err;
  const std::vector<std::string> lines = Lines(devices.Out);
  ASSERT_EQ(lines.size(), 3u) << devices.Out;  // the title line and the two recorders
  for (const char* expected :
       {"Holter A  F4-12-FA-00-00-0A  recorder", "Holter B  F4-12-FA-00-00-0B  recorder"})
    EXPECT_TRUE(Contains(devices.Out, expected)) << devices.Out;
}

TEST_F(BleReadingTest, QuestionsStopTheReadingUnlessTheOptionsAnswerThem) {
  // Operation mode 3 and --recording make the recorder ask two questions in turn before any
  // reading.
  const Bytes served = Plug("files", dazi::BuildSineRecord("Anna Berg", 60),
                            {"--operation-mode", "3", "--recording"});

  const TProgramRun asked = Read();
  EXPECT_EQ(asked.Status, 1);
  EXPECT_TRUE(
      Contains(asked.Err, "nvreader-cli: The recorder is not in Holter mode. Select Holter mode?"))
      << asked.Err;

  // Switched to Holter mode, the recorder asks the next question: it is still recording.
  const TProgramRun switched = Read({"--holter-mode"});
  EXPECT_EQ(switched.Status, 1);
  EXPECT_TRUE(
      Contains(switched.Err, "nvreader-cli: The recorder is in recording mode. Stop recording?"))
      << switched.Err;
  // A reading stopped by a question writes nothing.
  EXPECT_TRUE(FilesIn(fOut).empty());

  // Only --stop-recording is given: the Holter mode chosen by the previous run stays set on the
  // same recorder process.
  const TProgramRun read = Read({"--stop-recording"});
  ASSERT_EQ(read.Status, 0) << read.Out << read.Err;
  EXPECT_TRUE(ReadFileBytes(Lines(read.Out).at(0)) == served);
}

TEST_F(BleReadingTest, RecorderWithoutARecordHasNothingToRead) {
  // An empty record makes Plug write no file, so the recorder serves no record.
  Plug("files", {}, {});
  const TProgramRun run = Read();
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(Contains(run.Err, "nvreader-cli: The recorder's memory does not contain a record"))
      << run.Err;
}

TEST_F(BleReadingTest, WithoutAnAdapterTheProgramSaysWhy) {
  // NVREADER_BLE is still "virtual", so the program looks for the virtual adapter and finds no
  // folder.
  unsetenv("NVREADER_VIRTUAL_BLE");
  const TProgramRun devices = Cli({"devices", "--ble", "--wait", "1"});
  EXPECT_EQ(devices.Status, 1);
  EXPECT_EQ(devices.Err,
            "nvreader-cli: Bluetooth LE is not available: No virtual Bluetooth LE adapter: "
            "NVREADER_VIRTUAL_BLE does not name a folder\n");
}

// The system's Bluetooth stack (Qt Bluetooth on BlueZ) on a computer without a Bluetooth
// adapter, which is all that can be shown without one: the program says why there is none.
TEST_F(BleReadingTest, SystemStackWithoutAnAdapterSaysWhy) {
  // Without NVREADER_BLE the program uses the system's Bluetooth stack.
  unsetenv("NVREADER_BLE");
  // Under ThreadSanitizer the program runs Qt, which ThreadSanitizer cannot follow.
  setenv("TSAN_OPTIONS",
         (fTsanOptions.value_or("") + " suppressions=" NV_QT_TSAN_SUPPRESSIONS).c_str(), 1);
  // A dbus-daemon with no services, used as a system bus on which BlueZ is absent.
  TPrivateBus busWithoutBluez;
  struct Case {
    std::string systemBus;
    std::string reason;
  };
  // The first case points at a socket path that does not exist; its expected reason ends at "("
  // because details follow that vary.
  for (const Case& c : {Case{"unix:path=" + (fRoot / "no-bus").string(),
                             "No Bluetooth adapter: the system D-Bus cannot be reached ("},
                        Case{busWithoutBluez.Address(),
                             "No Bluetooth adapter: the Bluetooth service (BlueZ) is not "
                             "running\n"}}) {
    SCOPED_TRACE(c.systemBus);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", c.systemBus.c_str(), 1);
    for (const char* command : {"devices", "read"}) {
      const TProgramRun run = Cli({command, "--ble", "--wait", "1"});
      EXPECT_EQ(run.Status, 1) << command;
      // rfind from position 0 tests that the message starts with the expected text.
      EXPECT_EQ(run.Err.rfind("nvreader-cli: Bluetooth LE is not available: " + c.reason, 0), 0u)
          << run.Err;
      EXPECT_EQ(Lines(run.Err).size(), 1u) << "Qt's own diagnostics stay out: " << run.Err;
    }
  }
}

// The recorder silent or out of reach in the middle of the download (the preview took the first
// three portions).
struct TBrokenBleDownload {
  // Used as the test name by the instantiation below.
  const char* Name;
  // Extra arguments given to the recorder through Plug, each making it fail after portion 10.
  std::vector<std::string> RecorderArgs;
};

class BrokenBleDownloadTest : public BleReadingTest,
                              public ::testing::WithParamInterface<TBrokenBleDownload> {};

TEST_P(BrokenBleDownloadTest, FailsWithoutPresentingAPartialRecord) {
  // A short reply timeout lets the silent case fail quickly; the base SetUp and TearDown clear it.
  setenv("NVREADER_TEST_REPLY_TIMEOUT_MS", "2000", 1);
  Plug("files", dazi::BuildSineRecord("Anna Berg", 60), GetParam().RecorderArgs);

  const auto start = std::chrono::steady_clock::now();
  const TProgramRun run = Read({"--edf"});
  // The run must end within 20 seconds rather than hang on the failed recorder.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 1u) << run.Out;
  // The single output line is the error count, which must be nonzero, with no record paths before
  // it.
  EXPECT_EQ(lines[0].rfind("errors: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0], "errors: 0");
  EXPECT_TRUE(Contains(run.Err, "nvreader-cli: the reading failed: portion read error from p="))
      << run.Err;
  // A failed download leaves no file at all, partial or exported, in the output folder.
  EXPECT_TRUE(FilesIn(fOut).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenBleDownloadTest,
    ::testing::Values(TBrokenBleDownload{"OutOfReach", {"--disconnect-after", "10"}},
                      TBrokenBleDownload{"Silent", {"--no-reply-to-portion", "10"}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
