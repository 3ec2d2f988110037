// The USB reader control against a recorder plugged into the virtual USB bus by the test, for what
// the command line cannot reach: recorders with several files, and the copy itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DaziWriter.h"
#include "RecorderModel.h"
#include "TestBytes.h"
#include "VirtualUsbServer.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"
#include "protocol/RcxCom.h"
#include "readers/BseComReaderControl.h"
#include "transport/libusb.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A memory stream that notes the size of every read.
class TCountingStream : public TMemoryStream {
 public:
  int32_t Read(void* buffer, int32_t count) override {
    Reads.push_back(count);
    return TMemoryStream::Read(buffer, count);
  }
  std::vector<int32_t> Reads;
};

class UsbReaderControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nvctl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fRoot = pattern;
    fOut = fRoot / "out";
    fs::create_directories(fRoot / "bus");
    fs::create_directories(fOut);
    setenv("NVREADER_VIRTUAL_USB", (fRoot / "bus").c_str(), 1);
    setenv("NVREADER_USER_REG", (fRoot / "user.reg").c_str(), 1);
    ASSERT_TRUE(libusb::Reload(NV_VIRTUAL_USB_LIBRARY)) << libusb::LoadError();
    fServer = std::make_unique<TVirtualUsbServer>(fModel, (fRoot / "bus").string());
    fServer->Plug();
    fControl = std::make_unique<TBseComReaderControl>();
    fControl->RecCom().SetCommandTimeOut(2000);
    fControl->SetOnProgress(
        [this](TObject*, TProgressEventMode aMode, int32_t aValue, bool& aCancel) {
          if (aMode == pmProgress) {
            fProgress.push_back(aValue);
            if (fCancelAtProgress) aCancel = true;
          }
          if (aMode == pmEnd) fEnded = true;
        });
  }

  void TearDown() override {
    fControl.reset();
    fServer.reset();
    libusb::Unload();
    std::error_code error;
    fs::remove_all(fRoot, error);
  }

  // Finds the recorder and opens its port.
  void SelectRecorder() {
    bool listed = false;
    fControl->SetOnDeviceListUpdated([&](TObject*) { listed = true; });
    fControl->UpdateDeviceList();
    ASSERT_TRUE(fLoop.RunUntil([&] { return listed; }, 5000));
    ASSERT_EQ(fControl->DeviceCount(), 1);
    fControl->SetSelectedDevice(0);
  }

  // Serves the files in this order and lists them as the recorder's file list would.
  void ListFiles(const std::vector<std::pair<std::string, Bytes>>& aFiles) {
    std::vector<TFileInfo> list;
    for (const auto& [name, data] : aFiles) {
      fModel.AddFile(name, data, {});
      list.push_back(TFileInfo{name, static_cast<int64_t>(data.size()), 0});
    }
    bool updated = false;
    fControl->SetOnInvListUpdated([&](TObject*) { updated = true; });
    fControl->ListRecordsOf(list);
    ASSERT_TRUE(fLoop.RunUntil([&] { return updated; }, 10000));
    fControl->WaitForWorkers();
  }

  // Downloads the selected record as Record.bse in the output folder; returns that path.
  fs::path Download() {
    fControl->SetOriginalFilePath(fOut.string() + "/");
    const std::string written = fControl->ProcessFile("Record.bse", false);
    EXPECT_TRUE(fLoop.RunUntil([&] { return fEnded; }, 20000));
    fControl->WaitForWorkers();
    return written;
  }

  TEventLoop fLoop;
  fs::path fRoot, fOut;
  TRecorderModel fModel{true};
  std::unique_ptr<TVirtualUsbServer> fServer;
  std::unique_ptr<TBseComReaderControl> fControl;
  std::vector<int32_t> fProgress;
  bool fCancelAtProgress = false;
  bool fEnded = false;
};

TEST_F(UsbReaderControlTest, DeviceListFollowsTheBus) {
  fServer->Unplug();
  int reports = 0;
  fControl->SetOnDeviceListUpdated([&](TObject*) { ++reports; });
  fControl->UpdateDeviceList();
  ASSERT_TRUE(fLoop.RunUntil([&] { return reports == 1; }, 5000));
  EXPECT_EQ(fControl->DeviceCount(), 0);

  fServer->Plug();
  ASSERT_TRUE(fLoop.RunUntil([&] { return reports == 2; }, 5000));
  ASSERT_EQ(fControl->DeviceCount(), 1);
  EXPECT_EQ(fControl->GetDeviceItem(0).name, "NV Holter");

  // Pulled out after it was listed: selecting it fails to open it.
  fServer->Unplug();
  try {
    fControl->SetSelectedDevice(0);
    FAIL() << "the recorder was opened";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Open error Dev = nil");
  }
}

// Which records a file list gives, and which file the selected record downloads.
struct TListCase {
  const char* Name;
  std::vector<std::pair<std::string, Bytes>> Files;
  std::vector<std::string> Patients;  // of the listed records, in order
  int32_t Select;
  size_t DownloadedFile;  // index into Files
};

class RecordListTest : public UsbReaderControlTest,
                       public ::testing::WithParamInterface<TListCase> {};

TEST_P(RecordListTest, ListsTheNonEmptyFilesAndDownloadsTheSelectedOne) {
  const TListCase& c = GetParam();
  SelectRecorder();
  ListFiles(c.Files);
  std::vector<std::string> patients;
  for (const TInvInfo& info : fControl->InvList()) {
    EXPECT_FALSE(info.HasError) << info.FileName;
    patients.push_back(info.PatientName);
  }
  EXPECT_EQ(patients, c.Patients);

  fControl->SetSelectedInvInd(c.Select);
  const fs::path written = Download();
  EXPECT_EQ(fControl->ErrorCount(), 0) << fControl->ErrorMessage();
  EXPECT_TRUE(ReadFileBytes(written) == c.Files[c.DownloadedFile].second);
}

INSTANTIATE_TEST_SUITE_P(
    Recorders, RecordListTest,
    ::testing::Values(
        TListCase{
            "OneRecord", {{"R1.bse", dazi::BuildSineRecord("Anna Berg", 20)}}, {"Anna Berg"}, 0, 0},
        TListCase{"TwoRecords",
                  {{"R1.bse", dazi::BuildSineRecord("Anna Berg", 20)},
                   {"R2.bse", dazi::BuildSineRecord("Carl Dunn", 30)}},
                  {"Anna Berg", "Carl Dunn"},
                  1,
                  1},
        TListCase{"EmptyFileThenRecord",
                  {{"R0.bse", {}}, {"R1.bse", dazi::BuildSineRecord("Anna Berg", 20)}},
                  {"Anna Berg"},
                  0,
                  1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UsbReaderControlTest, CopyGoesInChunksWithProgressAfterEach) {
  TCountingStream source;
  Bytes data(130000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  source.SetPosition(0);
  source.Reads.clear();
  TMemoryStream dest;

  EXPECT_TRUE(fControl->CopyStream(source, dest, 0));
  EXPECT_EQ(source.Reads, (std::vector<int32_t>{61440, 61440, 7120}));
  EXPECT_EQ(fProgress, (std::vector<int32_t>{47, 94, 100}));
  EXPECT_TRUE(dest.Bytes() == data);
}

TEST_F(UsbReaderControlTest, CancelDuringTheCopyLeavesNoRecord) {
  SelectRecorder();
  ListFiles({{"R1.bse", dazi::BuildSineRecord("Anna Berg", 240)}});
  fControl->SetSelectedInvInd(0);
  fCancelAtProgress = true;

  const fs::path written = Download();
  EXPECT_EQ(fProgress.size(), 1u);
  EXPECT_NE(fControl->ErrorCount(), 0);
  EXPECT_FALSE(fs::exists(written));
  for (const auto& e : fs::directory_iterator(fOut)) ADD_FAILURE() << "left: " << e.path();
}

}  // namespace
