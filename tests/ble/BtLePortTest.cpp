// The Bluetooth LE port and discovery over the virtual backend, against virtual recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "BleTestBus.h"
#include "protocol/RcxFrame.h"
#include "protocol/RcxTypes.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// What a port reports, collected from whichever thread reports it.
struct PortEvents {
  // Port callbacks can arrive on any thread. The counters are therefore atomic, and the vectors
  // are only touched under Lock.
  explicit PortEvents(TBasePort& aPort, int32_t aReadSize = 16384) {
    aPort.SetOnConnect([this](TObject*) { ++Connects; });
    aPort.SetOnDisconnect([this](TObject*) { ++Disconnects; });
    aPort.SetOnLogEvent([this](TObject*, const std::string& line) {
      std::lock_guard guard(Lock);
      Logs.push_back(line);
    });
    aPort.SetOnError([this](TObject*, const std::string& message) {
      std::lock_guard guard(Lock);
      Errors.push_back(message);
    });
    aPort.SetOnData([this, &aPort, aReadSize](TObject*) {
      Bytes buffer(static_cast<size_t>(aReadSize));
      int32_t n;
      // Each data event drains the port in reads of at most aReadSize bytes until Read returns
      // zero or less. A small buffer therefore still collects every byte.
      while ((n = aPort.Read(buffer.data(), aReadSize, false)) > 0) {
        std::lock_guard guard(Lock);
        ReadSizes.push_back(n);
        Received.insert(Received.end(), buffer.begin(), buffer.begin() + n);
      }
    });
  }

  int CountLogs(const std::string& aLine) {
    std::lock_guard guard(Lock);
    return static_cast<int>(std::count(Logs.begin(), Logs.end(), aLine));
  }
  Bytes ReceivedBytes() {
    std::lock_guard guard(Lock);
    return Received;
  }

  std::atomic<int> Connects{0};
  std::atomic<int> Disconnects{0};
  std::mutex Lock;
  std::vector<std::string> Logs;
  std::vector<std::string> Errors;
  std::vector<int32_t> ReadSizes;
  Bytes Received;
};

// A frame of the recorder protocol asking for the recorder information, padded to aSize bytes.
Bytes RecInfoRequestFrame(size_t aSize) {
  // The payload is type, command and a zero, then zero padding. Build adds cMinFrameSize bytes
  // around it, so the frame totals aSize bytes; for 45 the payload is 45 - cMinFrameSize bytes.
  Bytes payload{cTypeCommand, static_cast<uint8_t>(cCmdGetRecInfo), 0};
  payload.resize(aSize - rcxframe::cMinFrameSize, 0);
  return rcxframe::Build(payload.data(), payload.size(), rcxframe::cDefaultClassMode, false);
}

class BtLePortTest : public BleTestBus {
 protected:
  // The ports of one discovery once it has listed aCount recorders, all with their names.
  TBasePortList Discover(size_t aCount) {
    TBtLePortDiscovery discovery;
    std::mutex lock;
    TBasePortList ports;
    discovery.SetOnComplete([&](TObject*, TBasePortList aPorts) {
      std::lock_guard guard(lock);
      ports = std::move(aPorts);
    });
    discovery.Discovery(true);
    // The wait requires exactly aCount ports, all with names, because earlier reports can list a
    // recorder without its name.
    const bool found = RunUntil([&] {
      std::lock_guard guard(lock);
      return ports.size() == aCount && std::all_of(ports.begin(), ports.end(), [](const auto& p) {
               return !p->Name().empty();
             });
    });
    EXPECT_TRUE(found);
    // The ports are moved out under the lock because OnComplete may still run on another thread
    // after CancelDiscovery.
    discovery.CancelDiscovery();
    std::lock_guard guard(lock);
    TBasePortList listed = std::move(ports);
    return listed;
  }

  // A clone of the one recorder's port, opened and connected.
  std::unique_ptr<TBasePort> OpenedPort(std::unique_ptr<PortEvents>& aEvents,
                                        int32_t aReadSize = 16384) {
    TBasePortList ports = Discover(1);
    if (ports.empty()) return nullptr;
    // The events are attached to the clone before Open, so the first connection is counted.
    auto port = ports[0]->Clone();
    aEvents = std::make_unique<PortEvents>(*port, aReadSize);
    port->Open();
    EXPECT_TRUE(RunUntil([&] { return aEvents->Connects == 1; }));
    return port;
  }
};

// With the name delayed by 2 s, discovery reports the recorder twice, first unnamed and then
// named. Only one connection is made to it in all.
TEST_F(BtLePortTest, RecorderNamedLaterIsListedOnceWithItsName) {
  TVirtualBleLink link;
  link.NameDelay = 2000ms;
  Recorder& recorder = AddRecorder({}, link);

  TMultiPortDiscovery discovery;
  discovery.IncludeDiscovery(std::make_unique<TBtLePortDiscovery>());
  std::mutex lock;
  std::vector<std::vector<std::pair<std::string, std::string>>> reports;
  discovery.SetOnComplete([&](TObject*, TBasePortList aPorts) {
    std::vector<std::pair<std::string, std::string>> report;
    for (const auto& port : aPorts) report.emplace_back(port->Address(), port->Name());
    std::lock_guard guard(lock);
    reports.push_back(report);
  });
  discovery.Discovery(true);
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard guard(lock);
    return !reports.empty() && !reports.back().empty() && !reports.back()[0].second.empty();
  }));

  std::lock_guard guard(lock);
  using Entry = std::pair<std::string, std::string>;
  EXPECT_EQ(reports.front(), (std::vector<Entry>{{"F4-12-FA-00-00-01", ""}}));
  EXPECT_EQ(reports.back(), (std::vector<Entry>{{"F4-12-FA-00-00-01", "NV Holter"}}));
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(recorder.Peer->Connections(), 1);
}

TEST_F(BtLePortTest, DiscoveryWithoutAdapterReportsWhy) {
  // With the folder variable unset there is no virtual adapter. Discovery's error and
  // BleAvailable's reason must then be the same text.
  unsetenv("NVREADER_VIRTUAL_BLE");
  TMultiPortDiscovery discovery;
  discovery.IncludeDiscovery(std::make_unique<TBtLePortDiscovery>());
  std::string error;
  discovery.SetOnError([&](TObject*, const std::string& message) { error = message; });
  discovery.Discovery(true);
  EXPECT_EQ(error, "No virtual Bluetooth LE adapter: NVREADER_VIRTUAL_BLE does not name a folder");
  std::string reason;
  EXPECT_FALSE(BleAvailable(&reason));
  EXPECT_EQ(reason, error);
}

// Opening twice gives a single opening log line, a single connect request and a single connection.
// Write returns 0 before the connection.
TEST_F(BtLePortTest, OpenTwiceStartsOneOpening) {
  Recorder& recorder = AddRecorder();
  TBasePortList ports = Discover(1);
  ASSERT_EQ(ports.size(), 1u);
  auto port = ports[0]->Clone();
  PortEvents events(*port);
  EXPECT_EQ(port->Write("x", 1), 0) << "nothing is written before the characteristics are known";

  port->Open();
  port->Open();
  ASSERT_TRUE(RunUntil([&] { return events.Connects == 1; }));
  EXPECT_TRUE(port->Active());
  EXPECT_EQ(events.CountLogs("--BLE port opening"), 1);
  // The opening thread logs this after its last step, which may be after the connection.
  EXPECT_TRUE(RunUntil([&] { return events.CountLogs("--BLE port open ok") == 1; }));
  EXPECT_EQ(recorder.Peer->ConnectRequests(), 1);
}

// A 45-byte frame leaves in pieces of 20, 20 and 5 bytes. Each piece is received by the recorder
// only after the previous one completed. The reply arrives in 16-byte notifications but is read
// through a 5-byte buffer.
TEST_F(BtLePortTest, FrameLeavesInPiecesOfTwentyEachAfterThePreviousCompleted) {
  TVirtualBleLink link;
  link.ConnectionInterval = 20ms;
  link.NotificationSize = 16;
  Recorder& recorder = AddRecorder({}, link);
  std::unique_ptr<PortEvents> events;
  auto port = OpenedPort(events, 5);
  ASSERT_TRUE(port);

  const Bytes frame = RecInfoRequestFrame(45);
  ASSERT_EQ(frame.size(), 45u);
  EXPECT_EQ(port->Write(frame.data(), 45), 45);
  ASSERT_TRUE(RunUntil([&] { return !recorder.Model.Requests().empty(); }));
  ASSERT_TRUE(RunUntil([&] {
    rcxframe::TFrame reply;
    size_t consumed = 0;
    const Bytes received = events->ReceivedBytes();
    return rcxframe::Scan(received.data(), received.size(), consumed, reply) ==
           rcxframe::TScanResult::frame;
  }));

  const auto writes = recorder.Peer->Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].Size, 20u);
  EXPECT_EQ(writes[1].Size, 20u);
  EXPECT_EQ(writes[2].Size, 5u);
  // The check starts at 1 because each write is compared with the completion of the one before it.
  for (size_t i = 1; i < writes.size(); ++i)
    EXPECT_GE(writes[i].Received, writes[i - 1].Completed) << "write " << i;
  // The recorder took the pieces as one whole frame, in order (its CRC held).
  EXPECT_EQ(recorder.Model.RequestKinds(), std::vector<TRequestKind>{TRequestKind::rkGetRecInfo});
  EXPECT_EQ(recorder.Model.RejectedFrames(), 0);

  // The reply came as 16-byte notifications read through a 5-byte buffer: nothing was lost.
  rcxframe::TFrame reply;
  size_t consumed = 0;
  const Bytes received = events->ReceivedBytes();
  ASSERT_EQ(rcxframe::Scan(received.data(), received.size(), consumed, reply),
            rcxframe::TScanResult::frame);
  EXPECT_EQ(reply.check, rcxframe::TFrameCheck::accepted);
  EXPECT_EQ(reply.payload.at(0), cRecInfoRecType);
  EXPECT_EQ(consumed, received.size());
  std::lock_guard guard(events->Lock);
  // The largest single read is 5 bytes, so every read was bounded by the buffer and the whole
  // reply still arrived.
  EXPECT_EQ(*std::max_element(events->ReadSizes.begin(), events->ReadSizes.end()), 5);
}

// After the recorder drops the connection, or after the link is lost, the port reports one
// disconnect and then opens again. The recorder sees two connect requests in both cases, while its
// connection count is 1 after a drop and 2 after a lost link.
TEST_F(BtLePortTest, PortOpensAgainAfterTheConnectionEnded) {
  struct Case {
    const char* name;
    void (TVirtualBlePeer::*end)();
    int connections;
  };
  for (const Case& c :
       {Case{"recorder dropped the connection", &TVirtualBlePeer::DropConnection, 1},
        Case{"link lost", &TVirtualBlePeer::LoseLink, 2}}) {
    SCOPED_TRACE(c.name);
    Recorder& recorder = AddRecorder({.Identifier = c.name, .Name = "NV Holter", .Paired = false});
    std::unique_ptr<PortEvents> events;
    auto port = OpenedPort(events);
    ASSERT_TRUE(port);

    ((*recorder.Peer).*c.end)();
    ASSERT_TRUE(RunUntil([&] { return events->Disconnects == 1; }));
    EXPECT_FALSE(port->Active());

    port->Open();
    ASSERT_TRUE(RunUntil([&] { return events->Connects == 2; }));
    EXPECT_TRUE(port->Active());
    EXPECT_EQ(recorder.Peer->ConnectRequests(), 2);
    EXPECT_EQ(recorder.Peer->Connections(), c.connections);
    // Dropping the recorders lets the next case discover only its own.
    fPeers.clear();
  }
}

}  // namespace
