// Whole-file download of a 50 MB record from the recorder model over the in-process link: the
// communicator, the port link, the in-process port's thread handover and the model, as a reading
// runs them. The figure to
// watch is the time per 2048-byte portion (target: at most 100 us), beside the model's own cost
// per portion measured without threads in the same process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "InProcessLink.h"
#include "RecorderModel.h"
#include "platform/MainThread.h"
#include "protocol/RcxCom.h"
#include "protocol/RcxFrame.h"
#include "protocol/RcxPortLink.h"
#include "support/TestBytes.h"

namespace {

constexpr int64_t kFileSize = 50 * 1000 * 1000;
constexpr int64_t kPortions =
    (kFileSize + TRCXCommunicator::cFilePortionSize - 1) / TRCXCommunicator::cFilePortionSize;

std::vector<uint8_t> RecordBytes() {
  return PseudoRandomBytes(kFileSize, 12345);
}

const TDateTimeRec kFileTime{1, 6, 2025, 8, 0, 0};

// CPU time of every thread of the process: unlike the wall time, it hardly depends on how late a
// loaded machine schedules the threads that hand each portion over.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Argument: 1 for a USB recorder (zero CRC field), 0 for Bluetooth LE (real CRC, checked).
void BM_WholeFileDownload(benchmark::State& state) {
  const bool zeroCrc = state.range(0) != 0;
  TEventLoop loop;
  TRecorderModel model(zeroCrc);
  model.AddFile("bench.bse", RecordBytes(), kFileTime);
  TRCXCommunicator com;
  TInProcessLink port(model);
  TRcxPortLink link(port, com);
  const std::string dest = (std::filesystem::temp_directory_path() /
                            ("nv-bench-download-" + std::to_string(::getpid()) + ".bse"))
                               .string();
  bool done = false;
  int errors = 0;
  com.SetOnFileDataEvent([&](TObject*, const void*, int64_t pos, int64_t count) {
    if (pos >= count) done = true;
  });
  com.SetOnFileDataErrorEvent([&](TObject*, const std::string&) { ++errors; });

  double cpuSeconds = 0;
  for (auto _ : state) {
    const double cpuStart = ProcessCpuSeconds();
    done = false;
    com.GetFile(TFileInfo{"bench.bse", kFileSize, 0}, dest);
    if (!loop.RunUntil([&] { return done; }, 600000) || errors > 0) {
      state.SkipWithError("download failed");
      break;
    }
    cpuSeconds += ProcessCpuSeconds() - cpuStart;
  }
  std::filesystem::remove(dest);
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["cpu_us_per_portion"] =
      cpuSeconds * 1e6 / static_cast<double>(kPortions * std::max<int64_t>(state.iterations(), 1));
  state.counters["per_portion"] = benchmark::Counter(
      static_cast<double>(kPortions),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholeFileDownload)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The model alone: the same portion requests answered on the calling thread, output discarded.
void BM_ModelAnswersPortions(benchmark::State& state) {
  const bool zeroCrc = state.range(0) != 0;
  TRecorderModel model(zeroCrc);
  model.AddFile("bench.bse", RecordBytes(), kFileTime);
  size_t outputBytes = 0;
  model.SetOnOutput([&](const uint8_t*, size_t size) { outputBytes += size; });
  uint8_t payload[41] = {cTypeGetFilePortion};
  std::memcpy(payload + 1, "bench.bse", 9);
  const uint32_t count = TRCXCommunicator::cFilePortionSize;
  std::memcpy(payload + 37, &count, 4);
  for (auto _ : state) {
    for (uint32_t pos = 0; pos < kFileSize; pos += count) {
      std::memcpy(payload + 33, &pos, 4);
      const auto frame =
          rcxframe::Build(payload, sizeof(payload), rcxframe::cDefaultClassMode, true);
      model.Receive(frame.data(), frame.size());
    }
    model.ClearRequests();
  }
  benchmark::DoNotOptimize(outputBytes);
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["per_portion"] = benchmark::Counter(
      static_cast<double>(kPortions),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelAnswersPortions)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
