// Export of a long ADPCM record file to EDF+ (3 channels, 250 Hz, one "QRS" annotation per beat),
// against EDFlib writing the same decoded samples and beats with its own writer.
//
// The time reported is the processor time (user and system) of the run.
// Each run is a separate process, so that its peak resident memory is its own: this program
// starts itself with --export for the export, and the reference program edflib_reference_writer
// (built from bench/edf/) for EDFlib. Records of 1 and 7 days are generated once into the temporary
// folder (nv-bench-edf/) and kept for later runs.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "container/DaziRecordFile.h"
#include "edf/NV2EcgToEdf.h"
#include "support/DaziWriter.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kRate = 250;
constexpr int32_t kChannels = 3;

fs::path WorkFolder() {
  const fs::path folder = fs::temp_directory_path() / "nv-bench-edf";
  fs::create_directories(folder);
  return folder;
}

// The real ECG excerpt, played at 250 Hz and repeated, on three channels (the second inverted, the
// third halved), ADPCM-coded in one-second items, with the beats found in it.
std::string RecordFile(int64_t aDays) {
  const fs::path path = WorkFolder() / ("record-" + std::to_string(aDays) + "d.bse");
  if (fs::exists(path)) return path.string();
  const std::vector<int16_t> ecg = dazi::LoadRealEcg();
  const auto period = static_cast<int64_t>(ecg.size());
  const std::vector<int64_t> peaks = dazi::DetectBeats(ecg, kRate);
  dazi::TRecordParams p;
  p.Header.SampleRate = kRate;
  p.Header.ChannelCount = kChannels;
  p.Header.ReconstructionMethod = 2;
  p.Header.UnitsNumerator = 200;
  p.Header.Patient.Name = "Bench Patient";
  p.EcgSamples = aDays * 86400 * kRate;
  p.EcgSource = [&ecg, period](int32_t aChannel, int64_t aSample) -> int16_t {
    const int16_t v = ecg[static_cast<size_t>(aSample % period)];
    return static_cast<int16_t>(aChannel == 0 ? v : aChannel == 1 ? -v : v / 2);
  };
  for (int64_t start = 0; start < p.EcgSamples; start += period)
    for (int64_t peak : peaks)
      if (start + peak < p.EcgSamples)
        p.Beats.push_back({static_cast<int32_t>((start + peak) * 1000 / kRate), 70});
  const fs::path partial = path.string() + ".part";
  dazi::SaveDaziRecord(partial.string(), p);
  fs::rename(partial, path);
  return path.string();
}

std::string ReferenceProgram() {
  if (const char* path = std::getenv("NV_EDFLIB_REFERENCE")) return path;
  return (fs::read_symlink("/proc/self/exe").parent_path() / "edf" / "edflib_reference_writer")
      .string();
}

struct TRun {
  bool Ok = false;
  double WallSeconds = 0;
  double CpuSeconds = 0;
  double PeakRssMb = 0;
};

double Seconds(const timeval& aTime) {
  return static_cast<double>(aTime.tv_sec) + aTime.tv_usec / 1e6;
}

TRun RunChild(const std::vector<std::string>& aArgs) {
  std::vector<char*> argv;
  for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  const auto end = std::chrono::steady_clock::now();
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0,
          std::chrono::duration<double>(end - start).count(),
          Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

void RunExport(benchmark::State& state, bool aReference) {
  const int64_t days = state.range(0);
  const std::string record = RecordFile(days);
  const std::string out = (WorkFolder() / (aReference ? "reference.edf" : "export.edf")).string();
  const std::string program =
      aReference ? ReferenceProgram() : fs::read_symlink("/proc/self/exe").string();
  if (aReference && !fs::exists(program)) {
    state.SkipWithError(("no reference program at " + program).c_str());
    return;
  }
  double peak = 0;
  for (auto _ : state) {
    const TRun run = aReference ? RunChild({program, record, out})
                                : RunChild({program, "--export", record, out});
    if (!run.Ok) {
      state.SkipWithError("the export failed");
      break;
    }
    // The machines are shared: the child's processor time (user and system) is the figure; its
    // wall time waits for other work too.
    state.SetIterationTime(run.CpuSeconds);
    state.counters["wall_s"] = run.WallSeconds;
    peak = std::max(peak, run.PeakRssMb);
    state.counters["edf_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
    fs::remove(out);
  }
  state.counters["peak_rss_MB"] = peak;
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(days * 86400 * kRate * kChannels),
                         benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EdfExport(benchmark::State& state) {
  RunExport(state, false);
}
void BM_EdflibReference(benchmark::State& state) {
  RunExport(state, true);
}

BENCHMARK(BM_EdfExport)->Arg(1)->Arg(7)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EdflibReference)
    ->Arg(1)
    ->Arg(7)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The export as the reader controls run it for a downloaded record.
int ExportOnly(const std::string& aRecord, const std::string& aOut) {
  try {
    TDaziRecordFile record(aRecord, rfmRead);
    EcgToEdfFile(record, aOut, 0, {}, record.EcgLength());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--export") return ExportOnly(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
