// The USB reader control against a recorder plugged into the virtual USB bus by the test, for what
// the command line cannot reach: recorders with several files, and the copy itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
#include "readers/NV2ATCSeriesDefs.h"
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

// A recorder event during a download makes the communicator read the recorder information and
// its file list again; the download goes on undisturbed, and the records are listed again only
// when the files changed, once the download is over.
struct TEventCase {
  const char* Name;
  bool FilesChange;
};

class EventDuringDownloadTest : public UsbReaderControlTest,
                                public ::testing::WithParamInterface<TEventCase> {};

TEST_P(EventDuringDownloadTest, TheDownloadCompletesAndTheListFollowsOnlyAfterIt) {
  const fs::path files = fRoot / "files";
  fs::create_directories(files);
  const Bytes record = dazi::BuildSineRecord("Anna Berg", 240);
  std::ofstream(files / "R1.bse", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()),
             static_cast<std::streamsize>(record.size()));
  fModel.SetFolder(files.string());
  SelectRecorder();
  int listings = 0;
  fControl->SetOnInvListUpdated([&](TObject*) { ++listings; });
  fControl->UpdateInvList();
  ASSERT_TRUE(fLoop.RunUntil([&] { return listings == 1 && fControl->WorkersIdle(); }, 20000));
  fControl->SetSelectedInvInd(0);

  // A file that comes first on the recorder, so that a new list names it.
  if (GetParam().FilesChange) {
    const Bytes other = dazi::BuildSineRecord("Carl Dunn", 30);
    std::ofstream(files / "R0.bse", std::ios::binary)
        .write(reinterpret_cast<const char*>(other.data()),
               static_cast<std::streamsize>(other.size()));
  }
  const auto portions = [&] {
    int count = 0;
    for (const TRequestRecord& r : fModel.Requests())
      count += r.Kind == TRequestKind::rkGetFilePortion;
    return count;
  };
  TRecorderFaults faults;
  faults.EventBeforePortion = portions() + 4;
  faults.EventCode = 2;
  fModel.SetFaults(faults);
  int listingsAtEnd = -1;
  fControl->SetOnProgress([&](TObject*, TProgressEventMode aMode, int32_t, bool&) {
    if (aMode == pmEnd) {
      fEnded = true;
      listingsAtEnd = listings;
    }
  });

  // The main loop keeps running to the end: a listing after the download hands its end to it.
  fControl->SetOriginalFilePath(fOut.string() + "/");
  const fs::path written = fControl->ProcessFile("Record.bse", false);
  ASSERT_TRUE(fLoop.RunUntil([&] { return fEnded && fControl->WorkersIdle(); }, 30000));
  EXPECT_EQ(fControl->ErrorCount(), 0) << fControl->ErrorMessage();
  EXPECT_TRUE(ReadFileBytes(written) == record) << "the downloaded record differs";
  // The recorder information was read again during the download.
  const auto kinds = fModel.RequestKinds();
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), TRequestKind::rkGetRecInfo), kinds.end());
  EXPECT_EQ(listingsAtEnd, 1) << "the records were listed again during the download";
  if (GetParam().FilesChange) {
    ASSERT_TRUE(fLoop.RunUntil([&] { return listings == 2 && fControl->WorkersIdle(); }, 20000));
    ASSERT_EQ(fControl->InvCount(), 1);
    EXPECT_EQ(fControl->GetInvList(0).PatientName, "Carl Dunn");
  } else {
    fLoop.RunFor(200);
    EXPECT_EQ(listings, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Recorders, EventDuringDownloadTest,
                         ::testing::Values(TEventCase{"SameFiles", false},
                                           TEventCase{"NewFile", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Close from an event handler while a download runs: the reading ends at once, the port closes
// without waiting on the main thread's behalf, and nothing is left under the record's name.
struct TCloseCase {
  const char* Name;
  bool Unplug;  // closed from OnDeviceError after the recorder is pulled out; else from OnProgress
};

class CloseDuringDownloadTest : public UsbReaderControlTest,
                                public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(CloseDuringDownloadTest, EndsTheReadingWithoutHangingOrLeavingAFile) {
  SelectRecorder();
  ListFiles({{"R1.bse", dazi::BuildSineRecord("Anna Berg", 600)}});
  fControl->SetSelectedInvInd(0);
  bool closed = false;
  if (GetParam().Unplug) {
    TRecorderFaults faults;
    faults.DisconnectAfterPortions = 10;
    fModel.SetFaults(faults);
    fControl->SetOnDeviceError([&](TObject*) {
      fControl->Close();
      closed = true;
    });
  } else {
    fControl->SetOnProgress([&](TObject*, TProgressEventMode aMode, int32_t, bool&) {
      if (aMode == pmProgress && !closed) {
        fControl->Close();
        closed = true;
      }
    });
  }
  fControl->SetOriginalFilePath(fOut.string() + "/");
  const std::string written = fControl->ProcessFile("Record.bse", false);
  ASSERT_TRUE(fLoop.RunUntil([&] { return closed && fControl->WorkersIdle(); }, 30000));
  fLoop.RunFor(100);
  EXPECT_NE(fControl->ErrorCount(), 0);
  EXPECT_FALSE(fs::exists(written));
  for (const auto& e : fs::directory_iterator(fOut)) ADD_FAILURE() << "left: " << e.path();

  // The control is closed, not broken: the recorder is found and opened again.
  fServer->Unplug();
  fModel.SetFaults({});
  fServer->Plug();
  SelectRecorder();
}

INSTANTIATE_TEST_SUITE_P(Handlers, CloseDuringDownloadTest,
                         ::testing::Values(TCloseCase{"DeviceErrorAfterUnplug", true},
                                           TCloseCase{"Progress", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The device list of the USB control: recorders first, then the archive folders, which the list
// edits, and a folder selected as a device lists its record files.
TEST_F(UsbReaderControlTest, ArchiveFoldersFollowTheRecordersAndAreListedInFileMode) {
  TnvArchiveDefList& archives = nvArchiveDefList();
  archives.Clear();
  const std::string a = (fRoot / "a").string() + "/";
  const std::string b = (fRoot / "b").string() + "/";
  const std::string c = (fRoot / "c").string() + "/";
  for (const std::string& folder : {a, b, c}) fs::create_directories(folder);
  for (const char* name : {"10.bse", "2.bse"}) {
    const Bytes record = dazi::BuildSineRecord(std::string("Patient ") + name, 20);
    std::ofstream(c + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(record.data()),
               static_cast<std::streamsize>(record.size()));
  }

  fControl->ArchNew(a);
  fControl->ArchNew(b);
  ASSERT_EQ(fControl->DeviceCount(), 3);
  EXPECT_EQ(fControl->PureDeviceCount(), 1);
  const std::vector<std::pair<std::string, int32_t>> entries = {
      {fControl->GetDeviceItem(0).path, fControl->GetDeviceItem(0).archIndex},
      {fControl->GetDeviceItem(1).path, fControl->GetDeviceItem(1).archIndex},
      {fControl->GetDeviceItem(2).path, fControl->GetDeviceItem(2).archIndex}};
  EXPECT_EQ(entries[0].second, -1);
  EXPECT_EQ(entries[0].first[0], '\\');
  EXPECT_EQ(entries[1], std::make_pair(a, 0));
  EXPECT_EQ(entries[2], std::make_pair(b, 1));

  fControl->ArchEdit(2, c);
  fControl->ArchDel(1);
  ASSERT_EQ(fControl->DeviceCount(), 2);
  EXPECT_EQ(fControl->GetDeviceItem(1).path, c);
  EXPECT_EQ(fControl->GetDeviceItem(1).archIndex, 0);
  TnvArchiveDefList stored;
  stored.LoadFromRegistry();
  ASSERT_EQ(stored.Count(), 1);
  EXPECT_EQ(stored.GetItem(0)->Path(), c);

  int listings = 0;
  fControl->SetOnInvListUpdated([&](TObject*) { ++listings; });
  fControl->SetSelectedDevice(1);
  EXPECT_TRUE(fControl->FileMode());
  EXPECT_EQ(listings, 1);
  ASSERT_EQ(fControl->InvCount(), 2);
  EXPECT_EQ(fControl->GetInvList(0).FileName, c + "2.bse");
  EXPECT_EQ(fControl->GetInvList(1).PatientName, "Patient 10.bse");
  fControl->SetSelectedInvInd(1);
  EXPECT_EQ(fControl->EcgSignal().EcgMeasFreq(), 250);

  // Selecting the recorder again leaves file mode.
  fControl->SetSelectedDevice(0);
  EXPECT_FALSE(fControl->FileMode());
  archives.Clear();
}

}  // namespace
