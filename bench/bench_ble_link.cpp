// Whole-file download of a 2 MiB record over the virtual Bluetooth LE link: the data processor with
// its communicator (real CRC), the port link, the Bluetooth LE port with its write queue (20-byte
// writes, one in flight, each started on the main thread), the virtual backend and its socket, and
// the virtual peer feeding the recorder model. The peer models a connection interval: a write
// completes at the next connection event, and the notifications of the reply (244 bytes each)
// leave at the event after the request's last write. So one request in flight allows at best one
// portion per (writes of the request + 1) intervals; `of_limit` is the share of that limit the
// download reaches. The reference in the same program, `BM_ConnectionEventsAlone`, waits for as
// many connection events as this machine times them, which no download can beat.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "RecorderModel.h"
#include "VirtualBlePeer.h"
#include "platform/MainThread.h"
#include "protocol/RcxFrame.h"
#include "signal/processor/BufEcgDataProcessor.h"
#include "support/TestBytes.h"
#include "transport/BlueToothLEPortDiscovery.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kFileSize = 2 * 1024 * 1024;
constexpr int64_t kPortions =
    (kFileSize + TRCXCommunicator::cFilePortionSize - 1) / TRCXCommunicator::cFilePortionSize;
// A portion request: its type, a 32-byte name, position and count, in a frame.
constexpr int64_t kRequestFrameSize = 1 + 32 + 4 + 4 + rcxframe::cMinFrameSize;
constexpr int64_t kWritesPerRequest =
    (kRequestFrameSize + TBtLePort::cWritePieceSize - 1) / TBtLePort::cWritePieceSize;
// The connection events one portion takes at best: one per write, one for the reply.
constexpr int64_t kEventsPerPortion = kWritesPerRequest + 1;
constexpr auto kInterval = 7500us;

void BM_BleLinkDownload(benchmark::State& state) {
  char pattern[] = "/tmp/nvble-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = pattern;
  setenv("NVREADER_BLE", "virtual", 1);
  setenv("NVREADER_VIRTUAL_BLE", folder.c_str(), 1);
  TBtLePort::SetOpeningDelay(0ms);
  double elapsedSeconds = 0;
  {
    TEventLoop loop;
    TRecorderModel model(false);
    model.AddFile("bench.bse", PseudoRandomBytes(kFileSize, 2026), {1, 6, 2026, 8, 0, 0});
    TVirtualBleLink link;
    link.ConnectionInterval = kInterval;
    TVirtualBlePeer peer(model, folder, {}, link);
    peer.Start();

    // The recorder's port, as the discovery reports it.
    TBasePortList ports;
    TBtLePortDiscovery discovery;
    discovery.SetOnComplete([&](TObject*, TBasePortList aPorts) { ports = std::move(aPorts); });
    discovery.Discovery(true);
    // The report comes on the scan thread; the loop only passes the time.
    loop.RunUntil([&] { return !ports.empty(); }, 10000);
    discovery.CancelDiscovery();
    if (ports.empty()) {
      state.SkipWithError("the recorder was not found");
      std::filesystem::remove_all(folder);
      return;
    }

    TBufEcgDataProcessor processor;
    processor.SetLogLevel(0);
    processor.SetPort(ports[0].get());
    bool connected = false;
    bool done = false;
    int errors = 0;
    processor.SetOnConnect([&](TObject*) { connected = true; });
    processor.SetOnError([&](TObject*, const std::string&) { ++errors; });
    processor.SetOnFileDataEvent([&](TObject*, const void*, int64_t pos, int64_t count) {
      if (pos >= count) done = true;
    });
    processor.OpenPort();
    if (!loop.RunUntil([&] { return connected; }, 10000)) {
      state.SkipWithError("the recorder did not connect");
      std::filesystem::remove_all(folder);
      return;
    }
    const std::string dest = folder + "/download.bse";
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
      done = false;
      processor.GetRecordFile(TFileInfo{"bench.bse", kFileSize, 0}, dest);
      if (!loop.RunUntil([&] { return done; }, 600000) || errors > 0) {
        state.SkipWithError("download failed");
        break;
      }
    }
    elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  std::filesystem::remove_all(folder);

  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["per_portion"] = benchmark::Counter(
      static_cast<double>(kPortions),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  const double limitSeconds = static_cast<double>(kPortions * kEventsPerPortion) *
                              std::chrono::duration<double>(kInterval).count() *
                              static_cast<double>(state.iterations());
  if (elapsedSeconds > 0) state.counters["of_limit"] = limitSeconds / elapsedSeconds;
}
BENCHMARK(BM_BleLinkDownload)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reference: the connection events of the whole download alone, each waited for as the peer
// waits for them (a timed poll until the event's time).
void BM_ConnectionEventsAlone(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t event = 1; event <= kPortions * kEventsPerPortion; ++event) {
      const auto due = start + event * kInterval;
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
          due - std::chrono::steady_clock::now());
      if (left.count() <= 0) continue;
      const timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                             static_cast<long>(left.count() % 1000000000)};
      ppoll(nullptr, 0, &timeout, nullptr);
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_ConnectionEventsAlone)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
