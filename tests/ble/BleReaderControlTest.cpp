// The Bluetooth LE reader control against virtual recorders on the virtual bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "BleTestBus.h"
#include "DaziWriter.h"
#include "TestBytes.h"
#include "platform/DateTime.h"
#include "readers/BleComReaderControl.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// This is the recorder-side timestamp given to every file the tests add.
constexpr TDateTimeRec kFileTime{4, 3, 2026, 9, 15, 0};

class BleReaderControlTest : public BleTestBus {
 protected:
  // The base SetUp runs first because it creates fBus. The output folder lies inside fBus, so the
  // base TearDown's remove_all removes it too.
  void SetUp() override {
    BleTestBus::SetUp();
    fOut = fs::path(fBus) / "out";
    fs::create_directories(fOut);
    fControl = std::make_unique<TBleComReaderControl>();
    fControl->SetOnDeviceListUpdated([this](TObject*) { ++fDeviceListUpdates; });
    fControl->SetOnInvListUpdated([this](TObject*) { ++fListed; });
    fControl->SetOnDeviceError([this](TObject*) { ++fDeviceErrors; });
    // Every progress event is recorded as a mode/value pair. The bool reference is left untouched.
    fControl->SetOnProgress([this](TObject*, TProgressEventMode aMode, int32_t aValue, bool&) {
      fProgress.emplace_back(aMode, aValue);
    });
  }

  // The control is destroyed before the base TearDown clears the virtual recorders.
  void TearDown() override {
    fControl.reset();
    BleTestBus::TearDown();
  }

  // Discovers the one recorder, selects it and waits for its record list.
  void SelectAndList() {
    // The wait needs a non-empty name as well as one entry, because discovery can list a recorder
    // before its name is known.
    fControl->UpdateDeviceList();
    ASSERT_TRUE(RunUntil(
        [&] { return fControl->DeviceCount() == 1 && !fControl->GetDeviceItem(0).name.empty(); }));
    fControl->SetSelectedDevice(0);
    fControl->UpdateInvList();
    // This waits for the first list event, so callers that reuse the fixture set fListed back to 0
    // before calling.
    ListAgain(0);
  }

  // Waits for the record list after aListed lists.
  void ListAgain(int aListed) {
    ASSERT_TRUE(RunUntil([&] { return fListed > aListed; }));
  }

  // Reads the selected record into the output folder and waits for its end.
  std::string Read() {
    // The trailing slash matters because the written path is expected to be this folder followed
    // by the file name.
    fControl->SetOriginalFilePath(fOut.string() + "/");
    const std::string written = fControl->ProcessFile("record.bse", false);
    EXPECT_TRUE(RunUntil([&] {
      // The call returns only after pmEnd and idle workers, so the output folder is final when the
      // caller looks at it.
      return !fProgress.empty() && fProgress.back().first == pmEnd && fControl->WorkersIdle();
    }));
    return written;
  }

  // The directory iteration order is unspecified, so callers only count the files or test whether
  // there are none.
  std::vector<fs::path> OutputFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fOut)) files.push_back(entry.path());
    return files;
  }

  fs::path fOut;
  std::unique_ptr<TBleComReaderControl> fControl;
  int fDeviceListUpdates = 0;
  int fListed = 0;
  int fDeviceErrors = 0;
  std::vector<std::pair<TProgressEventMode, int32_t>> fProgress;
};

// The test checks when the device list is reported. A discovery that finds nothing is not
// reported. Going from 0 to 1 and from 1 to 2 entries is reported. Relisting the second recorder
// with its name keeps 2 entries, so that is not reported.
TEST_F(BleReaderControlTest, DeviceListIsReportedWhenItsLengthChanges) {
  fControl->UpdateDeviceList();
  fLoop.RunFor(300);
  EXPECT_EQ(fControl->DeviceCount(), 0) << "a discovery that finds nothing lists nothing";
  EXPECT_EQ(fDeviceListUpdates, 0);

  AddRecorder({.Identifier = "F4-12-FA-00-00-01", .Name = "NV Holter 1", .Paired = false});
  ASSERT_TRUE(RunUntil([&] { return fDeviceListUpdates == 1; }));
  EXPECT_EQ(fControl->DeviceCount(), 1);

  // The second recorder is listed first without a name, then with it: the same number of
  // entries again, which replaces the entries but is not reported.
  TVirtualBleLink late;
  late.NameDelay = 800ms;
  AddRecorder({.Identifier = "F4-12-FA-00-00-02", .Name = "NV Holter 2", .Paired = true}, late);
  ASSERT_TRUE(RunUntil([&] { return fDeviceListUpdates == 2; }));
  ASSERT_TRUE(RunUntil([&] {
    return fControl->DeviceCount() == 2 && fControl->GetDeviceItem(1).name == "NV Holter 2";
  }));
  // Running 200 ms more gives a late third report time to arrive before the count is checked.
  fLoop.RunFor(200);
  EXPECT_EQ(fDeviceListUpdates, 2);
  const std::vector<TDeviceInfo> devices = fControl->DeviceList();
  EXPECT_EQ(devices[0].path, "F4-12-FA-00-00-01");
  EXPECT_EQ(devices[1].path, "F4-12-FA-00-00-02");
  EXPECT_EQ(devices[1].archIndex, -1);
  EXPECT_EQ(fControl->PureDeviceCount(), 2);
}

TEST_F(BleReaderControlTest, RecordListIsBuiltFromThePreviewOfTheRecord) {
  Recorder& recorder = AddRecorder();
  const Bytes record = dazi::BuildSineRecord("Ivanova A.", 60);
  recorder.Model.AddFile("R0001.bse", record, kFileTime);
  SelectAndList();

  ASSERT_EQ(fControl->InvCount(), 1);
  const TInvInfo info = fControl->GetInvList(0);
  EXPECT_FALSE(info.HasError);
  EXPECT_EQ(info.FileName, "R0001.bse");
  EXPECT_EQ(info.FileSize, static_cast<int64_t>(record.size()));
  EXPECT_EQ(info.PatientName, "Ivanova A.");
  EXPECT_EQ(info.EcgMeasFreq, 250);
  EXPECT_GT(info.EcgLength, 0);
  // The recorder fields are the connected recorder's, not the record's.
  EXPECT_EQ(info.RecorderModel, "NV Holter");
  EXPECT_EQ(info.RecorderSerialNo, "100234");
  EXPECT_EQ(info.RecoderMemory, 4096);
  EXPECT_TRUE(fControl->hasRecord(0));
  EXPECT_FALSE(fControl->PreviewEnabled());

  // The preview is the first 6144 bytes, in portions of 2048.
  std::vector<std::pair<uint32_t, uint32_t>> portions;
  // Only the portion requests are kept, with their position and byte count, so the preview's
  // reading pattern can be compared.
  for (const TRequestRecord& request : recorder.Model.Requests())
    if (request.Kind == TRequestKind::rkGetFilePortion)
      portions.emplace_back(request.Position, request.Count);
  // Three portions of 2048 bytes starting at 0, 2048 and 4096 make up the 6144-byte preview.
  EXPECT_EQ(portions,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2048}, {2048, 2048}, {4096, 2048}}));

  fControl->SetSelectedInvInd(0);
  EXPECT_EQ(fControl->SelectedInvInd(), 0);
  // Index 1 is past the single file, so the selection becomes -1 instead of holding the value
  // passed in.
  fControl->SetSelectedInvInd(1);
  EXPECT_EQ(fControl->SelectedInvInd(), -1) << "the recorder has one file";
}

// Both a recorder with no file and one with a zero-size file produce one descriptor: size 0, no
// error, start time now, and the recorder's stated duration. No preview is read in either case.
TEST_F(BleReaderControlTest, RecorderWithoutARecordGivesOneEmptyDescriptor) {
  struct Case {
    const char* name;
    bool emptyFile;
    std::string fileName;
  };
  for (const Case& c : {Case{"no file", false, ""}, Case{"file of size 0", true, "R0001.bse"}}) {
    SCOPED_TRACE(c.name);
    Recorder& recorder = AddRecorder();
    TRecorderState state = recorder.Model.State();
    // 2147483648 bytes is 2^31, and 2^31 / 2^20 = 2048, which matches the RecoderMemory expected
    // below.
    state.FlashCapacity = 2147483648;
    state.CableCode = 22;
    state.InvDuration = 7200;
    recorder.Model.SetState(state);
    if (c.emptyFile) recorder.Model.AddFile("R0001.bse", {}, kFileTime);
    // fListed is reset because SelectAndList waits for a count above zero.
    fListed = 0;
    SelectAndList();

    ASSERT_EQ(fControl->InvCount(), 1);
    const TInvInfo info = fControl->GetInvList(0);
    EXPECT_EQ(info.FileName, c.fileName);
    EXPECT_EQ(info.FileSize, 0);
    EXPECT_FALSE(info.HasError);
    EXPECT_EQ(info.EcgLength, 0);
    // The tolerance is one minute written as a fraction of a day: 1/24/60.
    EXPECT_NEAR(info.StartRecordTime, Now(), 1.0 / 24 / 60);
    EXPECT_EQ(info.SpecifiedDuration, 7200);
    // Recorder cable 22: three bipolar leads.
    EXPECT_EQ(info.EcgChannelCount, 3);
    EXPECT_EQ(fControl->RegCom()->EcgLeadSystem(), esBipolar);
    EXPECT_EQ(info.RecoderMemory, 2048);
    EXPECT_FALSE(fControl->hasRecord(0));
    EXPECT_EQ(recorder.Model.RequestKinds().back(), TRequestKind::rkGetBatteryInfo)
        << "no preview is read";
    // Closing the control and dropping the recorders means the next case discovers only its own
    // new recorder.
    fControl->Close();
    fPeers.clear();
  }
}

// The recorder starts in operation mode 3 with start code 1, which reads as outside Holter mode,
// and its file is not listed. SetHolterOperationMode then makes it report Holter mode and
// recording, still with no record. StopRecording brings mode 5 and the record.
TEST_F(BleReaderControlTest, QuestionsAboutModeAndRecordingAreAnsweredFromAWorker) {
  Recorder& recorder = AddRecorder();
  TRecorderState state = recorder.Model.State();
  state.OperationMode = 3;
  state.StartCode = 1;
  recorder.Model.SetState(state);
  recorder.Model.AddFile("R0001.bse", dazi::BuildSineRecord("Petrov", 60), kFileTime);
  SelectAndList();
  EXPECT_FALSE(fControl->IsHolterOperationMode());
  EXPECT_FALSE(fControl->hasRecord(0)) << "the file list is not read outside Holter mode";

  // As the wizard does: the answer runs on a worker task, then the list is read again.
  const auto onWorker = [&](std::function<void()> aStep) {
    // The count is read before the thread starts, so a list event that arrives quickly is still
    // seen as new.
    int listed = fListed;
    std::thread task([&] {
      aStep();
      fControl->UpdateInvList();
    });
    ListAgain(listed);
    task.join();
  };
  onWorker([&] { fControl->SetHolterOperationMode(false); });
  EXPECT_TRUE(fControl->IsHolterOperationMode());
  EXPECT_TRUE(fControl->InRecording());
  EXPECT_FALSE(fControl->hasRecord(0)) << "nor while recording";

  onWorker([&] { fControl->StopRecording(); });
  EXPECT_FALSE(fControl->InRecording());
  EXPECT_TRUE(fControl->hasRecord(0));
  EXPECT_EQ(recorder.Model.State().OperationMode, 5);
  EXPECT_EQ(fDeviceErrors, 0);
}

TEST_F(BleReaderControlTest, DownloadReportsProgressAndEndsOnce) {
  Recorder& recorder = AddRecorder();
  // i * 7 is taken modulo 256. Since 7 is odd, the 200 bytes are all different, and a misplaced
  // portion would change the comparison.
  Bytes served(200);
  for (size_t i = 0; i < served.size(); ++i) served[i] = static_cast<uint8_t>(i * 7);
  recorder.Model.AddFile("R0001.bse", served, kFileTime);
  TRecorderFaults faults;
  // 200 bytes in portions of at most 50 bytes give four portions. Progress is reported before each
  // one: 0, 50, 100 and 150 bytes of 200, which are 0, 25, 50 and 75 percent.
  faults.MaxPortionBytes = 50;
  recorder.Model.SetFaults(faults);
  SelectAndList();
  fControl->SetSelectedInvInd(0);

  const std::string written = Read();
  using P = std::pair<TProgressEventMode, int32_t>;
  EXPECT_EQ(fProgress, (std::vector<P>{{pmStart, 0},
                                       {pmProgress, 0},
                                       {pmProgress, 25},
                                       {pmProgress, 50},
                                       {pmProgress, 75},
                                       {pmEnd, 0}}));
  EXPECT_EQ(written, fOut.string() + "/record.bse");
  EXPECT_EQ(ReadFileBytes(written), served);
  EXPECT_EQ(OutputFiles().size(), 1u);
  EXPECT_EQ(fControl->ErrorCount(), 0);
}

TEST_F(BleReaderControlTest, DownloadThatFailsLeavesNoRecordFile) {
  struct Case {
    const char* name;
    TRecorderFaults faults;
  };
  TRecorderFaults silent;
  silent.NoReplyToPortion = 5;
  TRecorderFaults lost;
  lost.DisconnectAfterPortions = 6;
  // Two faults on the portion exchange, the recorder falling silent and the link being lost, must
  // each raise the error count. Each must end the transfer once and leave no output file at all.
  for (const Case& c : {Case{"recorder stops answering", silent}, Case{"link lost", lost}}) {
    SCOPED_TRACE(c.name);
    Recorder& recorder = AddRecorder();
    recorder.Model.AddFile("R0001.bse", dazi::BuildSineRecord("Sidorov", 60), kFileTime);
    fListed = 0;
    fProgress.clear();
    SelectAndList();
    // A 500 ms command timeout shortens the wait on a recorder that no longer answers.
    fControl->RegCom()->RecCom().SetCommandTimeOut(500);
    fControl->SetSelectedInvInd(0);
    // The faults are set after listing, so the preview reads succeed and only the download meets
    // them.
    recorder.Model.SetFaults(c.faults);
    const int errorsBefore = fControl->ErrorCount();

    Read();
    EXPECT_GT(fControl->ErrorCount(), errorsBefore);
    // Exactly one pmEnd is expected even when the transfer fails.
    EXPECT_EQ(std::count_if(fProgress.begin(), fProgress.end(),
                            [](const auto& p) { return p.first == pmEnd; }),
              1);
    EXPECT_TRUE(OutputFiles().empty()) << "neither the record nor a part of it";
    fControl->Close();
    fPeers.clear();
  }
}

}  // namespace
