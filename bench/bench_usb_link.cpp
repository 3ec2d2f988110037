// Whole-file download of a 30 MB record over the virtual USB link: the communicator, the port
// link, the USB port with its reading thread, the real binding code, the virtual USB library and
// its socket, and the recorder model behind the socket server. Argument: milliseconds the recorder
// waits before each reply. With 0 the figure is the link's own throughput (a real full-speed link
// carries about 1 MB/s); with 1 it is compared with the one-request-in-flight limit, one 2048-byte
// portion per millisecond, as `of_limit`.
//
// The virtual USB library is taken from NVREADER_LIBUSB, or from the build tree beside this
// program (build the target nv-virtual-usb).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

constexpr int64_t kFileSize = 30 * 1000 * 1000;
constexpr int64_t kPortions =
    (kFileSize + TRCXCommunicator::cFilePortionSize - 1) / TRCXCommunicator::cFilePortionSize;

std::vector<uint8_t> RecordBytes() {
  return PseudoRandomBytes(kFileSize, 2024);
}

std::string VirtualUsbLibrary() {
  if (const char* configured = std::getenv("NVREADER_LIBUSB")) return configured;
  return ApplicationFolder() + "/../tools/virtual-recorder/usb/libnv-virtual-usb.so";
}

void BM_UsbLinkDownload(benchmark::State& state) {
  const uint32_t latencyMs = static_cast<uint32_t>(state.range(0));
  char pattern[] = "/tmp/nvusb-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = pattern;
  double elapsedSeconds = 0;
  setenv("NVREADER_VIRTUAL_USB", folder.c_str(), 1);
  if (!libusb::Reload(VirtualUsbLibrary())) {
    state.SkipWithError(("cannot load " + VirtualUsbLibrary()).c_str());
    std::filesystem::remove_all(folder);
    return;
  }
  {
    TEventLoop loop;
    TRecorderModel model(true);
    model.AddFile("bench.bse", RecordBytes(), {1, 6, 2025, 8, 0, 0});
    TRecorderFaults faults;
    faults.LatencyMs = latencyMs;
    model.SetFaults(faults);
    const TVirtualUsbIdentity identity;
    TVirtualUsbServer server(model, folder, identity);
    server.Plug();

    TLibUsbPort port;
    TRCXCommunicator com;
    port.SetAddress("\\virtual\\" + TVirtualUsbServer::SocketName(identity));
    com.SetCrc320(true);
    TRcxPortLink link(port, com);
    bool done = false;
    int errors = 0;
    com.SetOnFileDataEvent([&](TObject*, const void*, int64_t pos, int64_t count) {
      if (pos >= count) done = true;
    });
    com.SetOnFileDataErrorEvent([&](TObject*, const std::string&) { ++errors; });
    port.Open();
    const std::string dest = folder + "/download.bse";

    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
      done = false;
      com.GetFile(TFileInfo{"bench.bse", kFileSize, 0}, dest);
      if (!loop.RunUntil([&] { return done; }, 600000) || errors > 0) {
        state.SkipWithError("download failed");
        break;
      }
    }
    elapsedSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    link.Unlink();
    port.Close();
  }
  libusb::Unload();
  std::filesystem::remove_all(folder);

  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.counters["per_portion"] = benchmark::Counter(
      static_cast<double>(kPortions),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (latencyMs > 0 && elapsedSeconds > 0) {
    // At best one portion per reply delay: the share of that limit the download reaches.
    const double limitSeconds = static_cast<double>(kPortions) * latencyMs / 1000.0 *
                                static_cast<double>(state.iterations());
    state.counters["of_limit"] = limitSeconds / elapsedSeconds;
  }
}
BENCHMARK(BM_UsbLinkDownload)->Arg(0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsbLinkDownload)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reference for the delayed run: the reply delays alone, as this machine sleeps them, one per
// portion of the record. The download cannot be faster than this.
void BM_ReplyDelaysAlone(benchmark::State& state) {
  for (auto _ : state)
    for (int64_t i = 0; i < kPortions; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_ReplyDelaysAlone)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
