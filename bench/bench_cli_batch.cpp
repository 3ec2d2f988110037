// Whole nvreader-cli runs: listing an archive folder of 1000 records, and exporting 8 one-day
// records with one and with two jobs. Each run is a child process, timed by wall clock.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "platform/SystemInfo.h"
#include "support/ChildProcess.h"
#include "support/DaziWriter.h"

namespace fs = std::filesystem;

namespace {

// Created on the first call only and then shared by every benchmark. The process id in the name
// keeps two runs of this program apart, and main removes the folder after the benchmarks finish.
fs::path WorkDir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("nv-bench-cli-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::string CliPath() {
  // NV_CLI, when set, replaces the default path taken relative to the application folder.
  if (const char* path = std::getenv("NV_CLI")) return path;
  return ApplicationFolder() + "/../tools/cli/nvreader-cli";
}

int RunCli(const std::vector<std::string>& aArgs) {
  int status = 0;
  ::waitpid(SpawnProgram(CliPath(), aArgs, -1, 2), &status, 0);
  // Gives the child's exit code, or -1 when it did not exit normally, for example when a signal
  // killed it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An archive folder of 1000 small records with a cue index.
fs::path ArchiveFolder() {
  const fs::path folder = WorkDir() / "archive";
  // A folder left by an earlier call is reused as it stands; its contents are not checked.
  if (fs::exists(folder)) return folder;
  fs::create_directories(folder);
  dazi::TRecordParams p;
  p.Header.SampleRate = 250;
  p.Header.ChannelCount = 3;
  p.Header.Patient.Name = "Patient";
  // 250 * 60 = 15000 samples a channel, one minute at 250 Hz.
  p.EcgSamples = 250 * 60;
  p.EcgSource = [](int32_t aChannel, int64_t aSample) {
    // Values stay in [-200, 199]; for channel 1 at sample 150: 300 % 400 - 200 = 100.
    return static_cast<int16_t>((aSample * (aChannel + 1)) % 400 - 200);
  };
  // Built once in memory, so all 1000 files hold the same bytes.
  const std::vector<uint8_t> bytes = dazi::BuildDaziRecord(p);
  for (int i = 0; i < 1000; ++i) {
    TFileStream file((folder / (std::to_string(i) + ".bse")).string(), fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  return folder;
}

// Eight one-day records of 3 ADPCM channels at 250 Hz with a beat every 0.8 s.
std::vector<std::string> DayRecords() {
  const fs::path folder = WorkDir() / "days";
  std::vector<std::string> names;
  // The names are built before the existence check, so a reused folder still returns all eight
  // paths.
  for (int i = 0; i < 8; ++i)
    names.push_back((folder / ("day" + std::to_string(i) + ".bse")).string());
  if (fs::exists(folder)) return names;
  fs::create_directories(folder);
  dazi::TRecordParams p;
  p.Header.SampleRate = 250;
  p.Header.ChannelCount = 3;
  p.Header.ReconstructionMethod = 2;
  // 86400 * 250 = 21,600,000 samples a channel.
  p.EcgSamples = int64_t{86400} * 250;
  p.EcgItemSamples = 500;
  p.EcgSource = [](int32_t aChannel, int64_t aSample) {
    // A phase of 200 samples is 0.8 s at 250 Hz; its first 10 samples ramp from 0 up to 1350.
    const int64_t phase = aSample % 200;
    return static_cast<int16_t>((phase < 10 ? phase * 150 : 0) +
                                (aSample / 7 + aChannel * 50) % 400 - 200);
  };
  // One beat every 800 ms over 86,400,000 ms: 108,000 beats.
  for (int32_t t = 0; t < 86400 * 1000; t += 800) p.Beats.push_back({t, 75});
  dazi::SaveDaziRecord(names[0], p);
  // Copying the first file spares seven more encodings.
  for (int i = 1; i < 8; ++i) fs::copy_file(names[0], names[static_cast<size_t>(i)]);
  return names;
}

void BM_ListArchiveFolder(benchmark::State& state) {
  const std::string folder = ArchiveFolder().string();
  for (auto _ : state)
    if (RunCli({"list", folder, "--json"}) != 0) state.SkipWithError("list failed");
}
BENCHMARK(BM_ListArchiveFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ExportEightDays(benchmark::State& state) {
  const std::vector<std::string> records = DayRecords();
  const fs::path out = WorkDir() / "out";
  for (auto _ : state) {
    // Recreated for each run, so no export finds the files of the previous one.
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), records.begin(), records.end());
    for (const char* arg : {"--quiet", "--out"}) args.push_back(arg);
    args.push_back(out.string());
    args.push_back("--jobs");
    // Takes the job count from the benchmark argument, 1 or 2.
    args.push_back(std::to_string(state.range(0)));
    if (RunCli(args) != 0) state.SkipWithError("export failed");
  }
}
BENCHMARK(BM_ExportEightDays)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after Shutdown, once every benchmark has used the folder.
  fs::remove_all(WorkDir());
  return 0;
}
