/*
 * Tests TRCXCommunicator against a recorder model through an in-process link, with no USB
 * involved. Rig routes every communicator callback into vectors and counters, locking the data
 * that arrives on the worker thread. WaitIdle turns the event loop until a condition holds and the
 * communicator's Mode() is back to 0. The model records each request it receives, so tests compare
 * request kinds, positions and counts with their expectations. The cases cover the
 * recorder-information sequence per model and state, wrong or missing replies, download portions
 * of 2048 bytes, range reads of at most 8192 bytes, and 6144-byte previews.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "InProcessLink.h"
#include "RecorderModel.h"
#include "platform/MainThread.h"
#include "protocol/RcxCom.h"
#include "protocol/RcxPortLink.h"

namespace {

using Bytes = std::vector<uint8_t>;
using K = TRequestKind;

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  // Byte i is (i*31 + i/256) & 0xFF. The i/256 term shifts each 256-byte block: byte 1 is 31 but
  // byte 257 is 7968 & 0xFF = 32, so data misplaced by a whole block is caught.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + i / 256) & 0xFF);
  return bytes;
}

// A (position, count) pair shared by progress events, range events and the model's portion
// requests; the defaulted == lets EXPECT_EQ compare whole vectors.
struct Progress {
  int64_t pos;
  int64_t count;
  bool operator==(const Progress&) const = default;
};

// A communicator joined to a recorder model, with everything it reports collected. The reply
// timeout is shorter than the product's, to keep the tests of lost replies quick, but long enough
// for a loaded machine.
struct Rig {
  TEventLoop loop;
  TRecorderModel model;
  TRCXCommunicator com;
  TInProcessLink port{model};
  // Held by pointer so it can be made after every handler is set, and reset in the destructor
  // before com and port are destroyed.
  std::unique_ptr<TRcxPortLink> link;

  std::vector<std::string> logs;
  std::vector<std::pair<TRcxComError, std::string>> errors;
  std::vector<std::string> fileErrors;
  std::vector<Progress> progress;
  std::mutex rangeLock;
  // rangeEvents, rangeData and fileErrors are guarded by rangeLock; recInfoEvents is atomic.
  std::vector<Progress> rangeEvents;
  Bytes rangeData;
  std::atomic<int> recInfoEvents{0};
  int fileListEvents = 0;
  int completedOperations = 0;

  explicit Rig(bool zeroCrc = true) : model(zeroCrc) {
    com.SetCommandTimeOut(1000);
    com.SetOnLog([this](TObject*, const std::string& line) { logs.push_back(line); });
    com.SetOnError([this](TObject*, TRcxComError kind, const std::string& message) {
      errors.emplace_back(kind, message);
    });
    com.OnRecInfoEvent = [this](TObject*) { ++recInfoEvents; };
    com.OnFileListEvent = [this](TObject*) { ++fileListEvents; };
    com.OnCompleteOperation = [this](TObject*) { ++completedOperations; };
    com.SetOnFileDataErrorEvent([this](TObject*, const std::string& message) {
      std::lock_guard guard(rangeLock);
      fileErrors.push_back(message);
    });
    com.SetOnFileDataEvent([this](TObject*, const void* data, int64_t pos, int64_t count) {
      if (data == nullptr) {  // whole-file download progress, on the main thread
        progress.push_back({pos, count});
        return;
      }
      std::lock_guard guard(rangeLock);  // range read, on the worker
      rangeEvents.push_back({pos, count});
      const auto* p = static_cast<const uint8_t*>(data);
      rangeData.insert(rangeData.end(), p, p + count);
    });
    // Made last, once every handler above is in place.
    link = std::make_unique<TRcxPortLink>(port, com);
  }
  ~Rig() { link.reset(); }

  void WaitIdle(const std::function<bool()>& done) {
    // Requires the condition together with Mode() 0 for up to 10 s, then runs 20 ms more so that
    // trailing events are delivered.
    ASSERT_TRUE(loop.RunUntil([&] { return done() && com.Mode() == 0; }, 10000));
    loop.RunFor(20);
  }
  void ReadRecInfo() {
    // The target is taken before the request, so an event from an earlier reading cannot satisfy
    // the wait.
    const int target = recInfoEvents + 1;
    com.GetRecInfo();
    WaitIdle([&] { return recInfoEvents >= target; });
  }
  bool Logged(const std::string& text) const {
    return std::any_of(logs.begin(), logs.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // Keeps only the model's portion requests, as (position, count).
  std::vector<Progress> PortionRequests() const {
    std::vector<Progress> out;
    for (const auto& r : model.Requests())
      if (r.Kind == K::rkGetFilePortion) out.push_back({r.Position, r.Count});
    return out;
  }
  std::vector<std::string> FileErrors() {
    std::lock_guard guard(rangeLock);
    return fileErrors;
  }
};

TFileInfo InfoOf(const std::string& name, int64_t size) {
  return TFileInfo{name, size, 0};
}

TEST(CommunicatorWithRecorder, RecorderInformationAsksWhatTheModelAndStateAllow) {
  struct Case {
    const char* name;
    uint16_t model;
    uint8_t operationMode;
    uint8_t startCode;
    std::vector<K> requests;
    size_t listed;
  };
  const std::vector<K> kHolterStart = {K::rkGetRecInfo, K::rkGetOperationMode, K::rkGetEcgParams,
                                       K::rkGetRecordingState, K::rkGetFileSystemInfo};
  // Appends the requests that follow the common five-request start.
  auto with = [&](std::vector<K> tail) {
    std::vector<K> all = kHolterStart;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  const std::vector<Case> cases = {
      {"Holter mode, not recording", 134, 5, 0,
       with({K::rkGetHolterParams, K::rkGetHolterFileList, K::rkGetBatteryInfo}), 1},
      {"another operation mode", 160, 2, 0, with({K::rkGetBatteryInfo}), 0},
      {"recording", 170, 5, 1, with({K::rkGetBatteryInfo}), 0},
      {"no capability", 99, 5, 0, {K::rkGetRecInfo, K::rkGetBatteryInfo}, 1},
  };
  // A Holter in mode 5 that is not recording also gets parameters and the file list. Another mode,
  // or a running recording, asks only the battery and empties the list. Model 99 asks just
  // recorder information and battery, and its earlier list stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.model.AddFile("inv.bse", Pattern(3000), TDateTimeRec{2, 3, 2025, 10, 20, 30});
    // A listing first, so that a skipped list is seen to be emptied.
    rig.com.GetHolterFileList();
    rig.WaitIdle([&] { return rig.fileListEvents == 1; });
    ASSERT_EQ(rig.com.DevFileList().size(), 1u);
    // Clears the listing's own requests, so only the recorder-information reading is compared.
    rig.model.ClearRequests();

    TRecorderState state;
    state.Name = "Holter X";
    state.Model = c.model;
    state.OperationMode = c.operationMode;
    state.StartCode = c.startCode;
    state.CableCode = 22;
    rig.model.SetState(state);
    rig.ReadRecInfo();

    EXPECT_EQ(rig.model.RequestKinds(), c.requests);
    EXPECT_EQ(rig.com.DevFileList().size(), c.listed);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.com.RecorderModel(), "Holter X");
    EXPECT_EQ(rig.com.Battery().rCharged, state.BatteryCharged);
    // Model 99's reading never asks for mode, ECG parameters or recording state, so those values
    // are not checked for it.
    if (c.model != 99) {
      EXPECT_EQ(rig.com.RecorderOperationMode(), c.operationMode);
      EXPECT_EQ(rig.com.CableType(), 22);
      EXPECT_EQ(rig.com.RecordingState().rStartCode, c.startCode);
    }
    if (c.listed == 1 && c.model == 134) {
      const TFileInfo listed = rig.com.DevFileList()[0];
      EXPECT_EQ(listed.rName, "inv.bse");
      EXPECT_EQ(listed.rFileSize, 3000);
      EXPECT_DOUBLE_EQ(listed.rFileTime, EncodeDateTime(2025, 3, 2, 10, 20, 30, 0));
    }
  }
}

// A reading that fails part way empties DevFileList; fileListEvents stays at 1, so the emptying
// fires no list event.
TEST(CommunicatorWithRecorder, RecorderInformationThatFailsEmptiesTheFileList) {
  struct Case {
    const char* name;
    TRecorderFaults faults;
  };
  TRecorderFaults silent;
  silent.NoReplyTo = {K::rkGetRecInfo};
  TRecorderFaults wrongType;
  wrongType.WrongRecordType = {K::rkGetHolterParams};
  for (const Case& c : {Case{"no recorder information", silent},
                        Case{"a wrong reply just before the list", wrongType}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.model.AddFile("inv.bse", Pattern(3000), TDateTimeRec{2, 3, 2025, 10, 20, 30});
    rig.ReadRecInfo();
    ASSERT_EQ(rig.com.DevFileList().size(), 1u);
    ASSERT_EQ(rig.fileListEvents, 1);

    rig.model.SetFaults(c.faults);
    rig.com.GetRecInfo();
    rig.WaitIdle([&] { return !rig.errors.empty(); });
    EXPECT_TRUE(rig.com.DevFileList().empty());
    EXPECT_EQ(rig.fileListEvents, 1);
  }
}

TEST(CommunicatorWithRecorder, ListOfARecorderWithoutARecordIsEmptyWithoutError) {
  Rig rig;
  rig.com.GetHolterFileList();
  rig.WaitIdle([&] { return rig.fileListEvents == 1; });
  EXPECT_TRUE(rig.com.DevFileList().empty());
  EXPECT_TRUE(rig.errors.empty());
}

TEST(CommunicatorWithRecorder, ReplyOfAnotherRecordTypeIsReportedWithItsMessage) {
  struct Case {
    K kind;
    const char* message;  // nullptr: ignored silently
  };
  // The message expected when each reply carries a foreign record type; a recording-state reply of
  // the wrong type is dropped without an error and leaves that state zeroed.
  const std::vector<Case> cases = {
      {K::rkGetRecInfo, "RecType != cRecInfoRecType"},
      {K::rkGetOperationMode, "RecType != cRecInfoRecType"},
      {K::rkGetEcgParams, "RecType != cRecInfoRecType"},
      {K::rkGetFileSystemInfo, "RecType != cRecInfoRecType"},
      {K::rkGetHolterParams, "RecType != cRecInfoRecType"},
      {K::rkGetBatteryInfo, "RecType != cTypeBatteryInfo"},
      {K::rkGetRecordingState, nullptr},
      {K::rkSetOperationMode, "RecType != cTypeResCodeRs"},
      {K::rkStopRecording, "RecType != cTypeResCodeRs"},
      {K::rkGetFilePortion, "RecType != cTypeData(0xAE)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(RequestKindName(c.kind));
    Rig rig;
    rig.model.AddFile("inv.bse", Pattern(100), TDateTimeRec{1, 1, 2025, 0, 0, 0});
    rig.ReadRecInfo();  // learns the model's capabilities
    ASSERT_TRUE(rig.errors.empty());
    TRecorderFaults faults;
    faults.WrongRecordType = {c.kind};
    rig.model.SetFaults(faults);

    // Setting the mode and range reads have their own entry points. A stop gives no reliable error
    // to wait for, so it just runs 50 ms, and a range read reports through the file-error handler.
    if (c.kind == K::rkSetOperationMode) {
      rig.com.SetRecorderOperationMode(5);
      rig.WaitIdle([&] { return !rig.errors.empty(); });
    } else if (c.kind == K::rkStopRecording) {
      rig.com.StopHolterInv(false);
      rig.loop.RunFor(50);
    } else if (c.kind == K::rkGetFilePortion) {
      rig.com.GetFilePortion("inv.bse", 0, 100);
      rig.WaitIdle([&] { return !rig.FileErrors().empty(); });
    } else {
      rig.com.GetRecInfo();
      rig.WaitIdle([&] { return !rig.errors.empty() || rig.recInfoEvents == 2; });
    }
    if (c.message == nullptr) {
      EXPECT_TRUE(rig.errors.empty());
      EXPECT_EQ(rig.com.RecordingState().rStartCode, 0);
      // Unary + promotes the year field to int for the comparison and its printout.
      EXPECT_EQ(+rig.com.RecordingState().rStartTime.year, 0);
    } else {
      // After the first failure the rest of the reading fails fast; a reply that arrives late
      // may be taken for the next request's and reported too, so only the first error counts.
      ASSERT_FALSE(rig.errors.empty());
      EXPECT_EQ(rig.errors[0].first, rcErrorUnknown);
      EXPECT_EQ(rig.errors[0].second, c.message);
    }
    // In no case does a wrong reply count as a completed operation.
    EXPECT_EQ(rig.completedOperations, 0);
  }
}

TEST(CommunicatorWithRecorder, OperationModeAndStopReachTheRecorderOnlyWhenSupported) {
  Rig rig;
  TRecorderState state;
  state.Model = 99;
  state.OperationMode = 2;
  state.StartCode = 1;
  rig.model.SetState(state);
  rig.ReadRecInfo();
  rig.model.ClearRequests();
  rig.com.SetRecorderOperationMode(5);
  rig.com.SetSyncRecoderOperationMode(5);
  // Model 99 cannot save parameters, so neither setter sends anything; the refusal only appears in
  // the log.
  rig.loop.RunFor(100);
  EXPECT_TRUE(rig.model.RequestKinds().empty());
  EXPECT_TRUE(rig.Logged("Error set operation mode: recoder is not support save params"));

  state.Model = 134;
  rig.model.SetState(state);
  rig.ReadRecInfo();
  rig.model.ClearRequests();
  rig.com.SetRecorderOperationMode(5);
  rig.WaitIdle([&] { return rig.completedOperations == 1; });
  rig.com.StopHolterInv(false);
  rig.WaitIdle([&] { return rig.completedOperations == 2; });
  // Once model 134 is read, both requests reach the recorder, which switches to mode 5 and stops
  // recording.
  EXPECT_EQ(rig.model.RequestKinds(), (std::vector<K>{K::rkSetOperationMode, K::rkStopRecording}));
  EXPECT_EQ(rig.model.State().OperationMode, 5);
  EXPECT_EQ(rig.model.State().StartCode, 0);
  EXPECT_TRUE(rig.errors.empty());
}

class Download : public testing::Test {
 protected:
  // The file name combines the test name and process id; it is removed before the test and again
  // after it.
  void SetUp() override {
    // Unique per process, so that builds running the same test side by side do not collide.
    fDest = std::filesystem::path(testing::TempDir()) /
            (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(::getpid()) + ".bse");
    std::filesystem::remove(fDest);
  }
  void TearDown() override { std::filesystem::remove(fDest); }

  // Downloads a file of the given size and waits for the final progress event.
  void Run(Rig& rig, const Bytes& data) {
    rig.model.AddFile("inv.bse", data, TDateTimeRec{1, 1, 2025, 0, 0, 0});
    rig.com.GetFile(InfoOf("inv.bse", static_cast<int64_t>(data.size())), fDest.string());
    const auto size = static_cast<int64_t>(data.size());
    // The final progress event has pos equal to the size, which marks the end of the download.
    rig.WaitIdle([&] { return !rig.progress.empty() && rig.progress.back().pos >= size; });
  }
  Bytes Written() const {
    std::ifstream in(fDest, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path fDest;
};

TEST_F(Download, FileIsReadInPortionsWithProgressAtEachStart) {
  Rig rig;
  const Bytes data = Pattern(2049);
  Run(rig, data);
  // 2049 bytes need two portions; the second still asks for 2048 although only 1 byte is left.
  // Progress comes at each portion's start (0, 2048) and once at the end (2049).
  EXPECT_EQ(rig.PortionRequests(), (std::vector<Progress>{{0, 2048}, {2048, 2048}}));
  EXPECT_EQ(rig.progress, (std::vector<Progress>{{0, 2049}, {2048, 2049}, {2049, 2049}}));
  EXPECT_EQ(Written(), data);
  EXPECT_TRUE(rig.FileErrors().empty());
  EXPECT_EQ(rig.com.ErrorCount(), 0);
}

TEST_F(Download, SurvivesEventsNoiseAndPiecesOnAnyLink) {
  for (bool ble : {false, true}) {
    SCOPED_TRACE(ble ? "Bluetooth LE, real CRC" : "USB, zero CRC");
    // The model runs with zero CRC only on the USB pass; the Bluetooth LE pass uses the real CRC.
    Rig rig(!ble);
    TRecorderFaults faults;
    faults.EventBeforePortion = 1;
    faults.EventCode = 2;  // asks the reader to read the recorder information again
    faults.GarbageBytes = 37;
    faults.SplitFrameBytes = 300;
    rig.model.SetFaults(faults);
    const Bytes data = Pattern(3 * 2048 + 5);
    // 3*2048+5 = 6149 bytes, so four portions.
    Run(rig, data);
    EXPECT_EQ(Written(), data);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_TRUE(rig.Logged("Event Occured 2"));
    // The event queued a new reading of the recorder information after the download.
    rig.WaitIdle([&] { return rig.recInfoEvents == 1; });
    const auto kinds = rig.model.RequestKinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), K::rkGetFilePortion), 4);
    // The first four requests are the portions, so index 4 is the recorder-information reading
    // queued by the event.
    EXPECT_EQ(kinds[4], K::rkGetRecInfo);
    std::filesystem::remove(fDest);
  }
}

TEST_F(Download, LostReplyOrLinkEndsTheDownloadWithAReadError) {
  struct Case {
    const char* name;
    int noReplyToPortion;
    int disconnectAfter;
    const char* message;
  };
  // Portions count from 0. No reply to portion 1 fails at p=2048, and a disconnect after three
  // portions fails at 3*2048 = 6144; both surface as rcErrorTimeout.
  const std::vector<Case> cases = {
      {"timeout during a portion", 1, -1, "portion read error from p=2048"},
      {"disconnect after three portions", -1, 3, "portion read error from p=6144"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    TRecorderFaults faults;
    faults.NoReplyToPortion = c.noReplyToPortion;
    faults.DisconnectAfterPortions = c.disconnectAfter;
    rig.model.SetFaults(faults);
    Run(rig, Pattern(5 * 2048));
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(rig.errors[0], std::make_pair(rcErrorTimeout, std::string("ErrorTimeout")));
    EXPECT_EQ(rig.FileErrors(), std::vector<std::string>{c.message});
    // Even a failed download ends with a final progress at the full size, 5*2048 = 10240.
    EXPECT_EQ(rig.progress.back(), (Progress{5 * 2048, 5 * 2048}));
    std::filesystem::remove(fDest);
  }
}

// A reader waits for the end of a download; it comes, after the file error, also when the
// download could not start.
TEST_F(Download, DownloadThatCannotStartStillEnds) {
  struct Case {
    const char* name;
    int64_t size;
    std::string destination;
    Progress end;
  };
  const std::string noFolder = (fDest.parent_path() / "no such folder" / "inv.bse").string();
  // An empty record ends at {0,0}; an uncreatable destination ends at the full size. Each gives
  // one file error, no portion request and no file.
  for (const auto& c :
       std::vector<Case>{{"empty record", 0, fDest.string(), {0, 0}},
                         {"destination cannot be made", 4096, noFolder, {4096, 4096}}}) {
    SCOPED_TRACE(c.name);
    Rig rig(false);
    rig.model.AddFile("inv.bse", Pattern(4096), TDateTimeRec{1, 1, 2025, 0, 0, 0});
    rig.com.GetFile(InfoOf("inv.bse", c.size), c.destination);
    rig.WaitIdle([&] { return !rig.progress.empty(); });
    EXPECT_EQ(rig.progress, std::vector<Progress>{c.end});
    EXPECT_EQ(rig.FileErrors().size(), 1u);
    EXPECT_TRUE(rig.PortionRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(c.destination));
  }
}

TEST_F(Download, DamagedRepliesAreReportedAndEndTheDownload) {
  struct Case {
    const char* name;
    TRecorderFaults faults;
    TRcxComError kind;
  };
  TRecorderFaults badCrc;
  badCrc.BadCrc = true;
  TRecorderFaults classMode;
  classMode.WrongClassMode = true;
  for (const auto& c : std::vector<Case>{{"bad CRC", badCrc, rcErrorCrc},
                                         {"wrong class mode", classMode, rcErrorClassMode}}) {
    SCOPED_TRACE(c.name);
    Rig rig(false);
    rig.model.SetFaults(c.faults);
    Run(rig, Pattern(4096));
    ASSERT_FALSE(rig.errors.empty());
    // The first error names the damage. Both damages stop the download at its first portion, p=0.
    EXPECT_EQ(rig.errors[0].first, c.kind);
    EXPECT_EQ(rig.FileErrors(), std::vector<std::string>{"portion read error from p=0"});
    std::filesystem::remove(fDest);
  }
}

TEST(CommunicatorWithRecorder, RangeReadAsksForAtMost8192BytesARequest) {
  Rig rig;
  const Bytes data = Pattern(30000);
  rig.model.AddFile("inv.bse", data, TDateTimeRec{1, 1, 2025, 0, 0, 0});
  rig.com.GetFilePortion("inv.bse", 100, 20000);
  rig.WaitIdle([&] {
    std::lock_guard guard(rig.rangeLock);
    return rig.rangeData.size() >= 20000;
  });
  // 20000 bytes from 100 are split into 8192 + 8192 + 3616: positions 100, 100+8192 = 8292 and
  // 8292+8192 = 16484, with the last 20000 - 16384 = 3616.
  const std::vector<Progress> expected = {{100, 8192}, {8292, 8192}, {16484, 3616}};
  EXPECT_EQ(rig.PortionRequests(), expected);
  EXPECT_EQ(rig.rangeEvents, expected);
  EXPECT_EQ(rig.rangeData, Bytes(data.begin() + 100, data.begin() + 20100));

  // Past the end of the file the recorder answers with a result code: a failed portion.
  rig.com.GetFilePortion("inv.bse", 29990, 100);
  rig.WaitIdle([&] { return !rig.FileErrors().empty(); });
  EXPECT_EQ(rig.FileErrors(), std::vector<std::string>{"empty portion recv"});
  // The first request, 100 bytes at 29990, gets only the last 10. The rest, 90 bytes at 30000,
  // gets a result code instead of data.
  EXPECT_EQ(rig.PortionRequests().back(), (Progress{30000, 90}));
}

TEST(CommunicatorWithRecorder, RangeReadOfAGoneSubscriberAsksTheRecorderNothing) {
  Rig rig;
  rig.model.AddFile("inv.bse", Pattern(3000), TDateTimeRec{1, 1, 2025, 0, 0, 0});
  TRecorderFaults faults;
  // The 300 ms latency keeps the first read waiting, so the second is still queued when the
  // subscription is dropped.
  faults.LatencyMs = 300;
  rig.model.SetFaults(faults);
  std::atomic<int> delivered{0};
  const auto subscription = rig.com.SubscribePortions(
      [&](const void*, int64_t, int64_t) { ++delivered; }, [](const std::string&) {});
  rig.com.RequestPortion(subscription, "inv.bse", 0, 100);
  rig.com.RequestPortion(subscription, "inv.bse", 1000, 100);
  // The first read waits for its slow reply; the second waits behind it.
  rig.com.UnsubscribePortions(subscription);
  // A read from another caller, used to see that the queue has drained.
  rig.com.GetFilePortion("inv.bse", 2000, 10);
  rig.WaitIdle([&] {
    std::lock_guard guard(rig.rangeLock);
    return !rig.rangeEvents.empty();
  });
  // The queued read at 1000 is never sent, and the reply to the read at 0 is not delivered to the
  // gone subscriber.
  for (const Progress& request : rig.PortionRequests()) EXPECT_NE(request.pos, 1000);
  EXPECT_EQ(delivered, 0);
}

TEST_F(Download, QueuedRequestsRunWithTheirOwnArguments) {
  Rig rig;
  const Bytes first = Pattern(30000);
  Bytes second(7000);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(255 - i % 251);
  rig.model.AddFile("first.bse", first, TDateTimeRec{1, 1, 2025, 0, 0, 0});
  rig.model.AddFile("second.bse", second, TDateTimeRec{1, 1, 2025, 0, 0, 0});
  TRecorderFaults slow;
  // A 50 ms latency keeps the worker busy while the rest is queued.
  slow.LatencyMs = 50;
  rig.model.SetFaults(slow);

  // The worker is busy with a range read while two more are queued behind it, then a download
  // is queued and a preview of another file asked for before the download starts.
  rig.com.GetFilePortion("first.bse", 0, 16384);
  rig.com.GetFilePortion("first.bse", 100, 50);
  rig.com.GetFilePortion("second.bse", 5000, 70);
  rig.com.GetFile(InfoOf("second.bse", 7000), fDest.string());
  const auto preview = rig.com.getRecordPreview(InfoOf("first.bse", 30000));
  rig.WaitIdle([&] { return !rig.progress.empty() && rig.progress.back().pos >= 7000; });

  // The 16384-byte range splits into two 8192-byte reads, and the queued ranges follow in order
  // with their own files and offsets.
  const std::vector<Progress> ranges = {{0, 8192}, {8192, 8192}, {100, 50}, {5000, 70}};
  EXPECT_EQ(rig.rangeEvents, ranges);
  Bytes expected(first.begin(), first.begin() + 16384);
  expected.insert(expected.end(), first.begin() + 100, first.begin() + 150);
  expected.insert(expected.end(), second.begin() + 5000, second.begin() + 5070);
  EXPECT_EQ(rig.rangeData, expected);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Bytes(), Bytes(first.begin(), first.begin() + 6144));
  EXPECT_EQ(Written(), second);
  EXPECT_TRUE(rig.FileErrors().empty());
}

TEST(CommunicatorWithRecorder, PreviewReadsTheFirst6144BytesOfLargeEnoughFiles) {
  Rig rig;
  const Bytes data = Pattern(6144);
  rig.model.AddFile("six.bse", data, TDateTimeRec{1, 1, 2025, 0, 0, 0});
  auto preview = rig.com.getRecordPreview(InfoOf("six.bse", 6144));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Size(), 6144);
  EXPECT_EQ(preview->Position(), 0);
  Bytes read(6144);
  preview->ReadBuffer(read.data(), 6144);
  EXPECT_EQ(read, data);
  // A preview reads three 2048-byte portions. One byte less than 6144 gives nullptr without asking
  // the recorder anything.
  EXPECT_EQ(rig.PortionRequests(), (std::vector<Progress>{{0, 2048}, {2048, 2048}, {4096, 2048}}));

  rig.model.ClearRequests();
  EXPECT_EQ(rig.com.getRecordPreview(InfoOf("six.bse", 6143)), nullptr);
  EXPECT_TRUE(rig.model.Requests().empty());
  EXPECT_TRUE(rig.Logged("rcx-com-> size too small: 6143"));
}

TEST(CommunicatorWithRecorder, PreviewIsNotFailedByAnEarlierFailedRead) {
  // A file error of an earlier read stays counted until the next download; it must not make later
  // previews of good files fail.
  const Bytes data = Pattern(6144);
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download ? "after a failed download" : "after a failed preview");
    Rig rig;
    rig.model.AddFile("six.bse", data, TDateTimeRec{1, 1, 2025, 0, 0, 0});
    // Unique per process, like the Download fixture's file.
    const std::string dest = (std::filesystem::temp_directory_path() /
                              ("nv-preview-" + std::to_string(getpid()) + ".bse"))
                                 .string();
    if (download) {
      rig.com.GetFile(InfoOf("unknown.bse", 4096), dest);
      rig.WaitIdle([&] { return !rig.progress.empty(); });
      std::filesystem::remove(dest);
    } else {
      EXPECT_NE(rig.com.getRecordPreview(InfoOf("unknown.bse", 6144)), nullptr);
    }
    // The failed read of an unknown file leaves a counted error behind.
    ASSERT_GT(rig.com.ErrorCount(), 0);
    const size_t errorsBefore = rig.FileErrors().size();

    auto preview = rig.com.getRecordPreview(InfoOf("six.bse", 6144));
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->Size(), 6144);
    EXPECT_EQ(preview->Position(), 0);
    Bytes read(6144);
    preview->ReadBuffer(read.data(), 6144);
    EXPECT_EQ(read, data);
    rig.loop.RunFor(20);
    // The good preview adds no file error to the ones already counted.
    EXPECT_EQ(rig.FileErrors().size(), errorsBefore);
  }
}

}  // namespace
