// nvreader-cli reading records from nv-virtual-recorder processes through the virtual USB library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CliReadingTest.h"
#include "DaziWriter.h"
#include "TestBytes.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class UsbReadingTest : public TCliReadingTest {
 protected:
  UsbReadingTest() : TCliReadingTest(TVirtualBus::Usb) {}

  void SetUp() override {
    TCliReadingTest::SetUp();
    setenv("NVREADER_VIRTUAL_USB", fBus.c_str(), 1);
    setenv("NVREADER_LIBUSB", NV_VIRTUAL_USB_LIBRARY, 1);
  }
};

TEST_F(UsbReadingTest, WholeReadingKeepsTheServedRecordAndExportsIt) {
  const Bytes served = Plug("files", dazi::BuildSineRecord("Anna Berg", 60), {"--model", "140"});

  const TProgramRun run = Read({"--edf"});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 4u) << run.Out;
  EXPECT_EQ(fs::path(lines[0]).extension(), ".bse");
  EXPECT_EQ(fs::path(lines[1]).extension(), ".edf");
  EXPECT_EQ(fs::path(lines[2]).extension(), ".info");
  EXPECT_EQ(lines[3], "errors: 0");

  EXPECT_TRUE(ReadFileBytes(lines[0]) == served)
      << "the downloaded record differs from the served one";
  const Bytes edf = ReadFileBytes(lines[1]);
  ASSERT_GT(edf.size(), 256u);
  EXPECT_EQ(std::string(edf.begin(), edf.begin() + 8), "0       ");
  EXPECT_EQ(std::string(edf.begin() + 192, edf.begin() + 197), "EDF+C");
  std::string card;
  std::getline(std::ifstream(lines[2]), card);
  EXPECT_EQ(card, "Name\tAnna Berg\r");
  // Nothing else is left in the output folder (no temporary files).
  EXPECT_EQ(FilesIn(fOut).size(), 3u);
}

TEST_F(UsbReadingTest, RecordersAreListedByProductAndEachIsReadAtItsOwnAddress) {
  Plug("a", dazi::BuildSineRecord("Patient A", 60), {"--product", "Holter A", "--serial", "1"});
  const Bytes servedB =
      Plug("b", dazi::BuildSineRecord("Patient B", 70), {"--product", "Holter B", "--serial", "2"});
  Plug("c", dazi::BuildSineRecord("Patient C", 60),
       {"--product", "Stranger", "--vendor-id", "1234"});
  Plug("d", dazi::BuildSineRecord("Patient D", 60),
       {"--product", "Other product", "--product-id", "0001"});

  const TProgramRun devices = Cli({"devices", "--usb"});
  ASSERT_EQ(devices.Status, 0) << devices.Err;
  const std::vector<std::string> lines = Lines(devices.Out);
  ASSERT_EQ(lines.size(), 3u) << devices.Out;  // the title line and the two recorders
  std::vector<std::vector<std::string>> entries;
  for (size_t i = 1; i < lines.size(); ++i) {
    // Columns are two or more spaces apart.
    std::vector<std::string> fields;
    const std::string& line = lines[i];
    for (size_t start = 0; start < line.size();) {
      const size_t gap = line.find("  ", start);
      fields.push_back(line.substr(start, gap - start));
      if (gap == std::string::npos) break;
      start = line.find_first_not_of(' ', gap);
    }
    ASSERT_EQ(fields.size(), 4u) << line;
    EXPECT_EQ(fields[3], "recorder") << line;
    entries.push_back(fields);
  }
  std::vector<std::string> names = {entries[0][1], entries[1][1]};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Holter A", "Holter B"}));
  EXPECT_NE(entries[0][2], entries[1][2]);

  const std::string indexOfB = entries[0][1] == "Holter B" ? entries[0][0] : entries[1][0];
  const TProgramRun run = Read({"--device", indexOfB});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_TRUE(ReadFileBytes(Lines(run.Out).at(0)) == servedB) << run.Out;
}

// The recorder lost or silent in the middle of the download. Listing the record and selecting it
// read its header and trailer first; portion 20 lies in the second of the three chunks of the copy
// of this 130 KB record.
struct TBrokenDownload {
  const char* Name;
  std::vector<std::string> RecorderArgs;
};

class BrokenDownloadTest : public UsbReadingTest,
                           public ::testing::WithParamInterface<TBrokenDownload> {};

TEST_P(BrokenDownloadTest, FailsWithoutPresentingAPartialRecord) {
  setenv("NVREADER_TEST_REPLY_TIMEOUT_MS", "300", 1);
  Plug("files", dazi::BuildSineRecord("Anna Berg", 240), GetParam().RecorderArgs);

  const auto start = std::chrono::steady_clock::now();
  const TProgramRun run = Read({"--edf"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 1u) << run.Out << run.Err;
  EXPECT_NE(lines[0], "errors: 0");
  EXPECT_EQ(lines[0].rfind("errors: ", 0), 0u) << lines[0];
  EXPECT_NE(run.Err.find("nvreader-cli: the reading failed"), std::string::npos) << run.Err;
  // The copy had got past its first chunk: the fault struck in the middle of the download.
  EXPECT_NE(run.Err.find("Read error at byte "), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("Read error at byte 0:"), std::string::npos) << run.Err;
  EXPECT_TRUE(FilesIn(fOut).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenDownloadTest,
    ::testing::Values(TBrokenDownload{"Unplugged", {"--disconnect-after", "20"}},
                      TBrokenDownload{"Silent", {"--no-reply-to-portion", "20"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UsbReadingTest, WithoutTheUsbLibraryThereAreNoDevicesAndTheProgramSaysWhy) {
  Plug("files", dazi::BuildSineRecord("Anna Berg", 60), {});
  const std::string library = (fRoot / "missing" / "libusb-0.1.so.4").string();
  setenv("NVREADER_LIBUSB", library.c_str(), 1);
  const std::string why = "nvreader-cli: cannot load the USB library " + library + " (";

  const TProgramRun devices = Cli({"devices", "--usb"});
  EXPECT_EQ(devices.Status, 0) << devices.Err;
  EXPECT_EQ(devices.Out, "");
  EXPECT_EQ(devices.Err.rfind(why, 0), 0u) << devices.Err;

  const TProgramRun run = Read();
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err.rfind(why, 0), 0u) << run.Err;
  EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
  EXPECT_TRUE(FilesIn(fOut).empty());
}

// Runs nvreader-cli with its standard error in a pipe that is full once the program has written
// aExpected there: the program then stops at its next line until the pipe is read. aWhenStopped
// runs at that moment; the run goes on to its end afterwards.
TProgramRun RunStoppedAfter(const std::vector<std::string>& aArgs, const std::string& aExpected,
                            const std::function<void(pid_t)>& aWhenStopped) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const int capacity = fcntl(err[1], F_SETPIPE_SZ, 4096);
  const std::string filler(static_cast<size_t>(capacity) - aExpected.size(), '.');
  if (write(err[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
    throw std::runtime_error("filler");
  const pid_t pid = SpawnProgram(NV_CLI_PROGRAM, aArgs, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  int waiting = 0;
  for (int waited = 0; waited < 60000; waited += 5) {
    if (ioctl(err[0], FIONREAD, &waiting) != 0 || waiting >= capacity) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (waiting >= capacity) aWhenStopped(pid);
  TProgramRun run;
  for (const auto& [fd, sink] : {std::pair{err[0], &run.Err}, std::pair{out[0], &run.Out}}) {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) sink->append(buffer, static_cast<size_t>(n));
    close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Err.erase(0, filler.size());
  return run;
}

TEST_F(UsbReadingTest, AnExportCancelledAfterTheDownloadFailsTheReadingAndKeepsTheRecord) {
  // About 130 KB: copied in three chunks of 61440 bytes at most, with a progress line at each
  // tenth of the record reached.
  const Bytes served = Plug("files", dazi::BuildSineRecord("Anna Berg", 240), {});
  std::string download;
  for (size_t copied = 0, tenth = 0; copied < served.size();) {
    copied = std::min<size_t>(copied + 61440, served.size());
    if (copied * 100 / served.size() / 10 > tenth) {
      tenth = copied * 100 / served.size() / 10;
      download += "reading " + std::to_string(tenth * 10) + "%\n";
    }
  }
  ASSERT_EQ(std::count(download.begin(), download.end(), '\n'), 3) << download;
  // Interrupted once the download is over and before the export's first line.
  const TProgramRun run = RunStoppedAfter({"read", "--usb", "--out", fOut.string(), "--edf"},
                                          download, [](pid_t aPid) { kill(aPid, SIGINT); });
  EXPECT_EQ(run.Err.substr(0, download.size()), download) << run.Err;
  EXPECT_EQ(run.Status, 1) << run.Out << run.Err;
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  EXPECT_EQ(fs::path(lines[0]).extension(), ".bse");
  EXPECT_EQ(lines[1], "errors: 1");
  EXPECT_TRUE(ReadFileBytes(lines[0]) == served);
  EXPECT_NE(run.Err.find("The EDF+ export was cancelled"), std::string::npos) << run.Err;
  EXPECT_EQ(FilesIn(fOut), std::vector<fs::path>{lines[0]});
}

TEST_F(UsbReadingTest, AFailedReReadingKeepsTheEarlierFiles) {
  Plug("files", dazi::BuildSineRecord("Anna Berg", 60), {});
  const TProgramRun first = Read({"--edf"});
  ASSERT_EQ(first.Status, 0) << first.Out << first.Err;
  std::map<fs::path, Bytes> earlier;
  for (const fs::path& file : FilesIn(fOut)) earlier[file] = ReadFileBytes(file);
  ASSERT_EQ(earlier.size(), 3u);

  // The same record (patient and start) again, now with a scale that its export refuses.
  fRecorders.clear();
  Plug("files", dazi::BuildSineRecord("Anna Berg", 60, 0), {});
  const TProgramRun again = Read({"--edf", "--replace"});
  EXPECT_EQ(again.Status, 1) << again.Out << again.Err;
  EXPECT_EQ(Lines(again.Out), std::vector<std::string>{"errors: 1"});
  std::map<fs::path, Bytes> after;
  for (const fs::path& file : FilesIn(fOut)) after[file] = ReadFileBytes(file);
  EXPECT_TRUE(after == earlier) << "the earlier reading's files changed";
}

}  // namespace
