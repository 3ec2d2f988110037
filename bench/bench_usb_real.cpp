// What carrying USB readings through the real libusb 0.1 library over umockdev's emulation costs,
// against the virtual USB library as the reference in the same program. Argument: the link,
// 0 the virtual USB library, 1 the real library on the emulated bus (a poll for completed
// transfers answered "try again" after 1 ms), 2 the same with "try again" at once.
//
// BM_IdlePortCpu: an open port whose reading thread waits for bytes that do not come (bulk reads
// with their 500 ms timeout), as between the requests of a reading: `cpu` is the CPU time of the
// whole process (port, library, emulation) per second, `polls` the emulated device's answers per
// second. BM_Download: a whole-file download of 5 MB through the communicator and the port.
//
// Runs with umockdev's preload library:
//   LD_PRELOAD=libumockdev-preload.so.0 build/bench/bench_usb_real
// The virtual USB library is taken from NVREADER_LIBUSB, or from the build tree beside this
// program (build the target nv-virtual-usb).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedUsbBus.h"
#include "EmulatedUsbRecorder.h"
#include "RecorderModel.h"
#include "VirtualUsbServer.h"
#include "platform/MainThread.h"
#include "platform/SystemInfo.h"
#include "protocol/RcxCom.h"
#include "protocol/RcxPortLink.h"
#include "support/TestBytes.h"
#include "transport/LibUsbPortDiscovery.h"
#include "transport/libusb.h"

namespace {

constexpr int64_t kFileSize = 5 * 1000 * 1000;
constexpr int64_t kPortions =
    (kFileSize + TRCXCommunicator::cFilePortionSize - 1) / TRCXCommunicator::cFilePortionSize;
constexpr auto kIdleTime = std::chrono::seconds(2);

std::string VirtualUsbLibrary() {
  if (const char* configured = std::getenv("NVREADER_LIBUSB")) return configured;
  return ApplicationFolder() + "/../tools/virtual-recorder/usb/libnv-virtual-usb.so";
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A recorder model on one of the links, with the USB library that reaches it loaded, and an
// open port to it that feeds a communicator.
class TLink {
 public:
  explicit TLink(int64_t aKind) {
    char pattern[] = "/tmp/nvusb-real-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    fFolder = pattern;
    std::string address;
    if (aKind == 0) {
      setenv("NVREADER_VIRTUAL_USB", fFolder.c_str(), 1);
      if (!libusb::Reload(VirtualUsbLibrary()))
        throw std::runtime_error("cannot load " + VirtualUsbLibrary());
      fServer = std::make_unique<TVirtualUsbServer>(fModel, fFolder);
      fServer->Plug();
      address = "\\virtual\\" + TVirtualUsbServer::SocketName({});
    } else {
      fBus = std::make_unique<TEmulatedUsbBus>();
      if (!libusb::Reload(libusb::cDefaultLibraryName))
        throw std::runtime_error(std::string("cannot load ") + libusb::cDefaultLibraryName);
      fRecorder = std::make_unique<TEmulatedUsbRecorder>(*fBus, fModel);
      fRecorder->SetRetryAfterMs(aKind == 1 ? 1 : 0);
      fRecorder->Plug();
      address = fRecorder->Address();
    }
    fCom.SetCrc320(true);
    fPort.SetAddress(address);
    fPort.Open();
  }

  ~TLink() {
    fPortLink.Unlink();
    fPort.Close();
    fRecorder.reset();
    fServer.reset();
    fBus.reset();
    std::filesystem::remove_all(fFolder);
  }

  TRecorderModel& Model() { return fModel; }
  TRCXCommunicator& Com() { return fCom; }
  const std::string& Folder() const { return fFolder; }
  uint64_t DeviceAnswers() const { return fRecorder ? fRecorder->Counters().Requests : 0; }

 private:
  std::string fFolder;
  TRecorderModel fModel{true};
  std::unique_ptr<TVirtualUsbServer> fServer;
  std::unique_ptr<TEmulatedUsbBus> fBus;
  std::unique_ptr<TEmulatedUsbRecorder> fRecorder;
  // The port outlives the communicator, whose worker writes to it; it is closed first.
  TLibUsbPort fPort;
  TRCXCommunicator fCom;
  TRcxPortLink fPortLink{fPort, fCom};
};

// The link the benchmark's argument names; none, and the benchmark skipped, when it cannot be made.
std::unique_ptr<TLink> MakeLink(benchmark::State& state) {
  try {
    return std::make_unique<TLink>(state.range(0));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

void BM_IdlePortCpu(benchmark::State& state) {
  TEventLoop loop;
  std::unique_ptr<TLink> link = MakeLink(state);
  if (!link) return;
  double cpuSeconds = 0;
  double wallSeconds = 0;
  uint64_t answers = 0;
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuSeconds();
    const uint64_t answersBefore = link->DeviceAnswers();
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kIdleTime);
    wallSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    cpuSeconds += ProcessCpuSeconds() - cpuBefore;
    answers += link->DeviceAnswers() - answersBefore;
  }
  state.counters["cpu"] = cpuSeconds / wallSeconds;
  state.counters["polls"] = static_cast<double>(answers) / wallSeconds;
}
BENCHMARK(BM_IdlePortCpu)->DenseRange(0, 2)->Iterations(1)->UseRealTime();

void BM_Download(benchmark::State& state) {
  TEventLoop loop;
  std::unique_ptr<TLink> link = MakeLink(state);
  if (!link) return;
  link->Model().AddFile("bench.bse", PseudoRandomBytes(kFileSize, 2024), {1, 6, 2025, 8, 0, 0});
  bool done = false;
  int errors = 0;
  link->Com().SetOnFileDataEvent([&](TObject*, const void*, int64_t pos, int64_t count) {
    if (pos >= count) done = true;
  });
  link->Com().SetOnFileDataErrorEvent([&](TObject*, const std::string&) { ++errors; });
  const std::string dest = link->Folder() + "/download.bse";
  for (auto _ : state) {
    done = false;
    link->Com().GetFile(TFileInfo{"bench.bse", kFileSize, 0}, dest);
    if (!loop.RunUntil([&] { return done; }, 600000) || errors > 0) {
      state.SkipWithError("download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["per_portion"] = benchmark::Counter(
      static_cast<double>(kPortions),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Download)
    ->DenseRange(0, 2)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
