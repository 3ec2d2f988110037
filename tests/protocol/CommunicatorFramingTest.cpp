/*
 * Tests how the recorder communicator builds, reassembles and judges frames and how it runs its
 * queued request modes, with a ScriptedPeer playing the recorder from another thread. The fixture
 * collects log lines, reported errors and delivered packet payloads, and counts
 * recorder-information events. Tests pump the event loop until Mode() returns to 0, then run it a
 * little longer so late callbacks are caught. Checks cover the CRC and frame layout, the single
 * acceptance rule for frames, noise and split input, zero-CRC links, one error per failed request,
 * timeouts, queued modes, stale replies and log levels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "ScriptedPeer.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "protocol/RcxCom.h"
#include "protocol/RcxFrame.h"

namespace {

// These are payloads as ScriptedPeer records them, with header and CRC stripped, so they compare
// directly with Requests().
const Bytes kGetRecInfo = {cTypeCommand, 0x69, 0x00};
const Bytes kGetBattery = {cTypeCommand, 0x6A, 0x00};

// A recorder-information reply for a model code outside the capability table, so that the
// information reading asks for nothing but the recorder information and the battery.
Bytes RecInfoReply(uint16_t model = 1, uint32_t serial = 4242) {
  // Value-initialized, so every field not set below is zero and each call yields the same bytes.
  TRecInfoRec info{};
  std::strcpy(info.rName, "Test");
  info.rModel = model;
  info.rSerial = serial;
  // The payload is the type byte followed by the raw struct, 1 + sizeof(TRecInfoRec) bytes.
  Bytes payload{cRecInfoRecType};
  const auto* raw = reinterpret_cast<const uint8_t*>(&info);
  payload.insert(payload.end(), raw, raw + sizeof info);
  return payload;
}

// Later checks read 80 as the charge and 0x0E10 as the voltage, so the two bytes before 80 hold
// the voltage, low byte first.
const Bytes kBatteryReply = {cTypeBatteryInfo, 0x10, 0x0E, 80, 1};

class CommunicatorTest : public ::testing::Test {
 protected:
  CommunicatorTest() {
    // A 300 ms reply timeout keeps the timeout cases short.
    com.SetCommandTimeOut(300);
    com.SetOnLog([this](TObject*, const std::string& line) { logs.push_back(line); });
    com.SetOnError([this](TObject*, TRcxComError kind, const std::string& message) {
      errors.emplace_back(kind, message);
    });
    // Guarded by packetsLock because RxData runs on the peer's thread.
    com.SetOnRecvPacket([this](TObject*, const void* data, int32_t size) {
      const auto* p = static_cast<const uint8_t*>(data);
      std::lock_guard guard(packetsLock);
      packets.emplace_back(p, p + size);
    });
    com.OnRecInfoEvent = [this](TObject*) { ++recInfoEvents; };
  }

  // Runs the recorder-information reading and waits until the communicator is idle again.
  void ReadRecInfo(int times = 1) {
    // The target is taken before the requests, so events already counted cannot satisfy the wait.
    const int target = recInfoEvents + times;
    for (int i = 0; i < times; ++i) com.GetRecInfo();
    ASSERT_TRUE(loop.RunUntil([&] { return recInfoEvents >= target && com.Mode() == 0; }, 5000));
    // The extra 20 ms lets callbacks queued behind the last event reach the vectors before the
    // test reads them.
    loop.RunFor(20);
  }

  bool Logged(const std::string& text) const {
    return std::any_of(logs.begin(), logs.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  std::vector<Bytes> Packets() {
    std::lock_guard guard(packetsLock);
    return packets;
  }

  TEventLoop loop;
  TRCXCommunicator com;
  std::vector<std::string> logs;
  std::vector<std::pair<TRcxComError, std::string>> errors;
  std::mutex packetsLock;
  std::vector<Bytes> packets;
  std::atomic<int> recInfoEvents{0};
};

// Answers the information reading of a model without capabilities with the given shaping of the
// reply bytes.
ScriptedPeer::Script Answering(std::function<std::vector<Bytes>(Bytes)> shape) {
  // Any request other than the two a reading makes gets no reply.
  return [shape](const Bytes& request) -> std::vector<Bytes> {
    if (request == kGetRecInfo) return shape(Frame(RecInfoReply()));
    if (request == kGetBattery) return shape(Frame(kBatteryReply));
    return {};
  };
}

}  // namespace

TEST(RcxFrame, CrcAndFrameLayoutMatchTheRecorder) {
  // The checksum of abc is pinned to a fixed value.
  EXPECT_EQ(rcxframe::Crc32("abc", 3), 0xE1208697u);
  TRCXCommunicator com;
  // A 3-byte payload becomes a 14-byte frame: a 7-byte header, the payload and a 4-byte CRC, the
  // same split ScriptedPeer cuts at.
  const auto frame = com.MakePacket(kGetRecInfo.data(), 3);
  const Bytes expected = {0x10, 0x01, 0x0E, 0x00, 0x07, 0x2A, 0x50,
                          0x1A, 0x69, 0x00, 0xC5, 0x83, 0x33, 0x10};
  EXPECT_EQ(frame->Bytes(), expected);
  // With Crc320 the frame is identical except that the last four bytes, the CRC field, are zero.
  com.SetCrc320(true);
  Bytes zeroCrc = expected;
  std::fill(zeroCrc.end() - 4, zeroCrc.end(), 0);
  EXPECT_EQ(com.MakePacket(kGetRecInfo.data(), 3)->Bytes(), zeroCrc);
  // A payload length of 65525 is refused with ERangeError.
  EXPECT_THROW(com.MakePacket(nullptr, 65525), ERangeError);
}

TEST(RcxFrame, OneRuleDecidesWhatAReceivedFrameIsWorth) {
  using rcxframe::TFrameCheck;
  const Bytes payload = {cTypeEvent, 7};
  const Bytes real = Frame(payload);
  const Bytes zero = Frame(payload, 42, true);
  Bytes wrong = real;
  // Flipping one bit of the last byte spoils the CRC field.
  wrong.back() ^= 0x01;
  struct Case {
    const char* name;
    Bytes frame;
    TFrameCheck usb, ble;  // zero-CRC link, link with real CRCs
  };
  const std::vector<Case> cases = {
      {"zero CRC field", zero, TFrameCheck::accepted, TFrameCheck::accepted},
      {"real CRC", real, TFrameCheck::badCrc, TFrameCheck::accepted},
      {"wrong CRC", wrong, TFrameCheck::badCrc, TFrameCheck::badCrc},
      {"other class mode", Frame(payload, 43, true), TFrameCheck::wrongClassMode,
       TFrameCheck::wrongClassMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A zero CRC field passes on both kinds of link, while a real CRC passes only where real CRCs
    // are in use.
    EXPECT_EQ(rcxframe::Check(c.frame.data(), {42, true}), c.usb);
    EXPECT_EQ(rcxframe::Check(c.frame.data(), {42, false}), c.ble);
    // The scan that settles the bytes before a request says the same.
    rcxframe::TFrame scanned;
    size_t consumed = 0;
    // Scan cuts the frame out of the buffer, records the same verdict in check and extracts the
    // payload whatever that verdict is.
    ASSERT_EQ(rcxframe::Scan(c.frame.data(), c.frame.size(), consumed, scanned, {42, true}),
              rcxframe::TScanResult::frame);
    EXPECT_EQ(scanned.check, c.usb);
    EXPECT_EQ(scanned.payload, payload);
  }
}

TEST_F(CommunicatorTest, TakesAFrameTheSameWayBeforeARequestAndWhileWaitingForItsReply) {
  // On a zero-CRC link an event frame with a real CRC is refused both when it lies unread before
  // a request and when it comes while the reply is awaited.
  com.SetCrc320(true);
  // Built with a real CRC, which this zero-CRC link refuses.
  const Bytes realCrcEvent = Frame({cTypeEvent, 7});
  bool eventBeforeReply = false;
  ScriptedPeer peer(com, [&](const Bytes& request) -> std::vector<Bytes> {
    if (request == kGetRecInfo && eventBeforeReply)
      return {Concat({realCrcEvent, Frame(RecInfoReply(), 42, true)})};
    if (request == kGetRecInfo) return {Frame(RecInfoReply(), 42, true)};
    if (request == kGetBattery) return {Frame(kBatteryReply, 42, true)};
    return {};
  });
  // Fed before any request, the refused frame is dropped with no error and no event log.
  com.RxData(realCrcEvent.data(), static_cast<int32_t>(realCrcEvent.size()));
  ReadRecInfo();
  EXPECT_FALSE(Logged("Event Occured"));
  EXPECT_TRUE(errors.empty());

  eventBeforeReply = true;
  com.GetRecInfo();
  // The same frame arriving ahead of the reply while a request waits ends that request with
  // rcErrorCrc and still logs no event.
  ASSERT_TRUE(loop.RunUntil([&] { return !errors.empty() && com.Mode() == 0; }, 5000));
  EXPECT_FALSE(Logged("Event Occured"));
  EXPECT_EQ(errors[0].first, rcErrorCrc);
}

TEST_F(CommunicatorTest, ReassemblesSplitFramesAndSkipsGarbageAndFalseStarts) {
  // One byte per RxData call, preceded by garbage, a lone start byte and a header whose checksum
  // is wrong, and a header announcing a length below the minimum.
  const Bytes noise = {0x00, 0xFF, 0x10, 0x10, 0x01, 0x0E, 0x00, 0x07, 0x2A,
                       0x51, 0x10, 0x01, 0x05, 0x00, 0x07, 0x2A, 0x47};
  ScriptedPeer peer(com, Answering([&](Bytes frame) {
                      std::vector<Bytes> chunks;
                      // One byte per chunk makes every frame arrive over many RxData calls.
                      for (uint8_t b : Concat({noise, frame})) chunks.push_back({b});
                      return chunks;
                    }));
  ReadRecInfo();
  // Each payload is delivered exactly once and in order, and the noise raises no error.
  EXPECT_EQ(Packets(), (std::vector<Bytes>{RecInfoReply(), kBatteryReply}));
  EXPECT_EQ(uint32_t{com.RecInfo().rSerial}, 4242u);
  EXPECT_EQ(int{com.Battery().rCharged}, 80);
  EXPECT_TRUE(errors.empty());
}

TEST_F(CommunicatorTest, DeliversSeveralFramesOfOneCallInOrderAndHandlesEventsDuringTheWait) {
  const Bytes event = Frame({cTypeEvent, 7});
  ScriptedPeer peer(com, [&](const Bytes& request) -> std::vector<Bytes> {
    // The events share a chunk with the reply, ahead of it.
    if (request == kGetRecInfo) return {Concat({event, event, Frame(RecInfoReply())})};
    if (request == kGetBattery) return {Concat({event, Frame(kBatteryReply)})};
    return {};
  });
  ReadRecInfo();
  const Bytes eventPayload = {cTypeEvent, 7};
  EXPECT_EQ(Packets(), (std::vector<Bytes>{eventPayload, eventPayload, RecInfoReply(), eventPayload,
                                           kBatteryReply}));
  // Each of the three events is logged with the second byte of its payload, 7, at the end of the
  // line.
  EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                          [](const std::string& l) { return l.ends_with(" Event Occured 7"); }),
            3);
  EXPECT_EQ(uint16_t{com.Battery().rVoltage}, 0x0E10);
}

TEST_F(CommunicatorTest, AcceptsAZeroCrcFieldWithOrWithoutCrc320) {
  ScriptedPeer peer(com, Answering([](Bytes frame) {
                      // Every reply gets a zeroed CRC field, accepted both before and after Crc320
                      // is switched on.
                      std::fill(frame.end() - 4, frame.end(), 0);
                      return std::vector<Bytes>{frame};
                    }));
  ReadRecInfo();
  com.SetCrc320(true);
  ReadRecInfo();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(uint32_t{com.RecInfo().rSerial}, 4242u);
}

TEST_F(CommunicatorTest, ReportsACrcMismatchOnceAndEndsTheRequest) {
  struct Case {
    bool crc320;
    bool corrupt;
  };
  // A corrupted CRC; and, with Crc320, any CRC field other than zero.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.crc320);
    com.SetCrc320(c.crc320);
    errors.clear();
    // A new peer per case replaces the previous peer's transmit hook.
    ScriptedPeer peer(com, Answering([c](Bytes frame) {
                        if (c.corrupt) frame[frame.size() - 1] ^= 0x55;
                        return std::vector<Bytes>{frame};
                      }));
    com.GetRecInfo();
    ASSERT_TRUE(loop.RunUntil([&] { return !errors.empty() && com.Mode() == 0; }, 5000));
    // The extra wait gives a second report time to appear before the count is checked.
    loop.RunFor(50);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, rcErrorCrc);
    EXPECT_TRUE(errors[0].second.starts_with("recv-packed-2 ErrorCRC size=58, crc="))
        << errors[0].second;
  }
  // Neither case delivered a packet or completed the reading.
  EXPECT_EQ(recInfoEvents, 0);  // an aborted information reading raises no event
  EXPECT_TRUE(Packets().empty());
}

TEST_F(CommunicatorTest, ReportsAWrongClassModeOnceButStillDeliversThePayload) {
  ScriptedPeer peer(com, [](const Bytes& request) -> std::vector<Bytes> {
    // Class mode 43 instead of the expected 42.
    if (request == kGetRecInfo) return {Frame(RecInfoReply(), 43)};
    return {};
  });
  com.GetRecInfo();
  ASSERT_TRUE(loop.RunUntil([&] { return !errors.empty() && com.Mode() == 0; }, 5000));
  loop.RunFor(50);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], std::make_pair(rcErrorClassMode, std::string("ErrorClassMode: 43")));
  // The payload is passed on despite the error.
  EXPECT_EQ(Packets(), std::vector<Bytes>{RecInfoReply()});
}

TEST_F(CommunicatorTest, TimesOutOnceWithoutAReplyAndThenRunsTheNextQueuedMode) {
  int recInfoRequests = 0;
  ScriptedPeer peer(com, [&](const Bytes& request) -> std::vector<Bytes> {
    // The first GetRecInfo gets no reply and times out; the second, queued behind it, succeeds.
    if (request == kGetRecInfo && ++recInfoRequests == 1) return {};  // the first one is lost
    if (request == kGetRecInfo) return {Frame(RecInfoReply())};
    if (request == kGetBattery) return {Frame(kBatteryReply)};
    return {};
  });
  com.GetRecInfo();
  com.GetRecInfo();
  ASSERT_TRUE(loop.RunUntil([&] { return recInfoEvents == 1 && com.Mode() == 0; }, 5000));
  loop.RunFor(50);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], std::make_pair(rcErrorTimeout, std::string("ErrorTimeout")));
  // The timed-out reading sends no battery request; only the second reading does.
  EXPECT_EQ(peer.Requests(), (std::vector<Bytes>{kGetRecInfo, kGetRecInfo, kGetBattery}));
}

TEST_F(CommunicatorTest, RunsQueuedModesOneAfterTheOtherWithoutInterleaving) {
  ScriptedPeer peer(com, Answering([](Bytes frame) {
                      // Several chunks per reply give the other mode every chance to cut in.
                      const size_t half = frame.size() / 2;
                      // Each reply is split in two, so another queued mode could send between the
                      // halves.
                      return std::vector<Bytes>{Bytes(frame.begin(), frame.begin() + half),
                                                Bytes(frame.begin() + half, frame.end())};
                    }));
  ReadRecInfo(3);
  // The requests strictly alternate, so each reading's two requests finish before the next reading
  // sends its first.
  EXPECT_EQ(peer.Requests(), (std::vector<Bytes>{kGetRecInfo, kGetBattery, kGetRecInfo, kGetBattery,
                                                 kGetRecInfo, kGetBattery}));
  EXPECT_EQ(recInfoEvents, 3);
}

TEST_F(CommunicatorTest, DropsALateReplyThatArrivesBeforeTheNextRequest) {
  // The reply to the lost request arrives after its timeout: it must not answer the next one.
  std::atomic<int> step{0};
  ScriptedPeer peer(com, [&](const Bytes& request) -> std::vector<Bytes> {
    // The first reply is withheld; the counter tells the first request from later ones.
    if (request == kGetRecInfo && step++ == 0) return {};
    if (request == kGetRecInfo) return {Frame(RecInfoReply(1, 7))};
    return {Frame(kBatteryReply)};
  });
  com.GetRecInfo();
  ASSERT_TRUE(loop.RunUntil([&] { return !errors.empty() && com.Mode() == 0; }, 5000));
  const Bytes stale = Frame(RecInfoReply(1, 999));
  // The stale reply, serial 999, is fed after the timeout and before the next request.
  com.RxData(stale.data(), static_cast<int32_t>(stale.size()));
  ReadRecInfo();
  // Serial 7 shows the stale bytes were dropped, not taken as the next reply.
  EXPECT_EQ(uint32_t{com.RecInfo().rSerial}, 7u);
}

TEST_F(CommunicatorTest, LogLevelOnePassesNoTraceOrFrameLines) {
  ScriptedPeer peer(com, Answering([](Bytes frame) { return std::vector<Bytes>{frame}; }));
  ReadRecInfo();
  // Command lines pass at the starting log level, while trace, packet and hex-dump lines do not.
  ASSERT_TRUE(Logged(" cmd-> GetRecInfo"));
  for (const char* hidden : {"RxData", "DoRead1", "send-packet", "recv-packed packet", "0000:"})
    EXPECT_FALSE(Logged(hidden)) << hidden;

  logs.clear();
  com.SetLogLevel(3);
  ReadRecInfo();
  EXPECT_TRUE(Logged(" send-packet size=3"));
  // The dump line shows the frame bytes checked in the layout test, after the offset 0000.
  EXPECT_TRUE(Logged("0000: 10 01 0E 00 07 2A 50 1A 69 00"));
  // The time stamp leads every line: "hh:nn:ss.zzz ".
  EXPECT_EQ(logs.front().substr(2, 1) + logs.front().substr(5, 1) + logs.front().substr(8, 1) +
                logs.front().substr(12, 1),
            "::. ");
}

TEST_F(CommunicatorTest, TimesOutEvenWhileTheMainThreadIsBusy) {
  // A record read on the main thread waits for the worker's reply without pumping events: the
  // reply timeout must not depend on the main thread.
  ScriptedPeer peer(com, [](const Bytes&) { return std::vector<Bytes>{}; });
  com.GetRecInfo();
  const auto start = std::chrono::steady_clock::now();
  // The main thread only sleeps and never runs the loop, so Mode() reaching 0 shows the timeout
  // fired on its own; the wait also lasts at least 50 ms.
  while (com.Mode() != 0 ||
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50)) {
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Running the loop afterwards lets the error report reach the fixture before it is counted.
  loop.RunFor(50);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, rcErrorTimeout);
}
