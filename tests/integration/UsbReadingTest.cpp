// nvreader-cli reading records from nv-virtual-recorder processes through the virtual USB library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DaziWriter.h"
#include "Processes.h"
#include "TestBytes.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::vector<fs::path> FilesIn(const fs::path& aFolder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(aFolder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

// Per test: a virtual bus folder (short, for socket paths), a folder of files per recorder, an
// output folder and a settings file, all named to the programs through the environment.
class UsbReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nvint-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fRoot = pattern;
    fBus = fRoot / "bus";
    fOut = fRoot / "out";
    fs::create_directories(fBus);
    fs::create_directories(fOut);
    setenv("NVREADER_VIRTUAL_USB", fBus.c_str(), 1);
    setenv("NVREADER_LIBUSB", NV_VIRTUAL_USB_LIBRARY, 1);
    setenv("NVREADER_USER_REG", (fRoot / "user.reg").c_str(), 1);
    unsetenv("NVREADER_TEST_REPLY_TIMEOUT_MS");
  }

  void TearDown() override {
    fRecorders.clear();
    unsetenv("NVREADER_TEST_REPLY_TIMEOUT_MS");
    std::error_code error;
    fs::remove_all(fRoot, error);
  }

  // Starts a recorder serving one record file; returns the file's bytes.
  Bytes Plug(const std::string& aFolder, const Bytes& aRecord, std::vector<std::string> aArgs) {
    const fs::path files = fRoot / aFolder;
    fs::create_directories(files);
    std::ofstream(files / "R0001.bse", std::ios::binary)
        .write(reinterpret_cast<const char*>(aRecord.data()),
               static_cast<std::streamsize>(aRecord.size()));
    fRecorders.push_back(std::make_unique<TRecorderProcess>(TVirtualBus::Usb, fBus, files, aArgs));
    return aRecord;
  }

  TProgramRun Cli(std::vector<std::string> aArgs) { return RunProgram(NV_CLI_PROGRAM, aArgs); }

  TProgramRun Read(std::vector<std::string> aExtra = {}) {
    std::vector<std::string> args = {"read", "--usb", "--out", fOut.string(), "--quiet"};
    args.insert(args.end(), aExtra.begin(), aExtra.end());
    return Cli(args);
  }

  fs::path fRoot, fBus, fOut;
  std::vector<std::unique_ptr<TRecorderProcess>> fRecorders;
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
  ASSERT_EQ(lines.size(), 1u) << run.Out;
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

}  // namespace
