// Reading record files: all ECG of a long compressed record, and opening many records of a folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "container/AdpcmDecoder.h"
#include "container/DaziRecordFile.h"
#include "support/DaziWriter.h"

namespace {

constexpr int32_t kRate = 250;
constexpr int32_t kChannels = 3;
// Samples a channel asked for per read; the last read of a record may return fewer.
constexpr int32_t kChunk = 10000;
// 500 samples is 2 s at 250 Hz per item.
constexpr int32_t kItemSamples = 500;

std::filesystem::path WorkDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("nv-bench-record-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

int64_t DaysFromEnv() {
  const char* days = std::getenv("NV_BENCH_RECORD_DAYS");
  // Defaults to 7 days; a value that atoi reads as 0 or less becomes 1.
  return days ? std::max(1, std::atoi(days)) : 7;
}

// A 3-channel 250 Hz ADPCM record of the given length, written straight to disk.
std::string LongRecord(int64_t aDays, bool aWithCueIndex) {
  // Days and index choice are both in the name, such as long_7d_index.bse, so each variant is
  // written once and then reused.
  const std::string name = (WorkDir() / ("long_" + std::to_string(aDays) + "d_" +
                                         (aWithCueIndex ? "index" : "noindex") + ".bse"))
                               .string();
  if (std::filesystem::exists(name)) return name;
  dazi::TRecordParams p;
  p.Header.ChannelCount = kChannels;
  p.Header.SampleRate = kRate;
  p.Header.ReconstructionMethod = 2;
  // For 7 days: 7 * 86400 * 250 = 151,200,000 samples a channel.
  p.EcgSamples = aDays * 86400 * kRate;
  p.EcgItemSamples = kItemSamples;
  // A beat-like wave per channel: a sharp spike every 0.8 s over a slow baseline sway.
  p.EcgSource = [](int32_t aChannel, int64_t aSample) -> int16_t {
    const int64_t phase = aSample % 200;
    const int32_t spike = phase < 10 ? static_cast<int32_t>(phase * 150) : 0;
    // (aSample / 7) % 400 repeats every 2800 samples (11.2 s); each channel is shifted by 50
    // steps, so the sum spans -200 to 1349.
    const int32_t sway = static_cast<int32_t>((aSample / 7 + aChannel * 50) % 400) - 200;
    return static_cast<int16_t>(spike + sway);
  };
  p.WithCueIndex = aWithCueIndex;
  dazi::SaveDaziRecord(name, p);
  return name;
}

int64_t PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

void ResetPeakRss() {
  // Writing 5 to clear_refs makes Linux reset VmHWM to the current resident size.
  std::ofstream("/proc/self/clear_refs") << "5";
}

// All ECG through GetEcgChannelBuf in chunks of 10000 samples a channel.
void BM_ReadAllEcg(benchmark::State& state) {
  const bool withIndex = state.range(0) != 0;
  const std::string file = LongRecord(DaysFromEnv(), withIndex);
  int64_t samples = 0;
  int64_t peakKb = 0, baseKb = 0;
  for (auto _ : state) {
    ResetPeakRss();
    // Read right after the reset, so it gives the resident size before the record is opened.
    baseKb = PeakRssKb();
    TDaziRecordFile record(file, rfmRead);
    const int32_t length = record.EcgLength();
    int64_t sum = 0;
    for (int32_t t = 0; t < length; t += kChunk) {
      for (int32_t ch = 0; ch < record.EcgChannelCount(); ++ch) {
        const TIntegerDynArray chunk = record.GetEcgChannelBuf(ch, t, kChunk);
        sum += chunk[0];
        // Counts the returned size rather than kChunk, so a short last chunk is counted correctly.
        samples += static_cast<int64_t>(chunk.size());
      }
    }
    benchmark::DoNotOptimize(sum);
    // Taken while the record is still open, after every chunk has been read.
    peakKb = std::max(peakKb, PeakRssKb());
  }
  // kIsRate divides the total by the elapsed seconds.
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
  state.counters["rss_before_MB"] = static_cast<double>(baseKb) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}
BENCHMARK(BM_ReadAllEcg)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reference in the same process: the same items decoded straight from the file's bytes with the
// decoder alone (sequential reads, no tables, no copies into result arrays).
void BM_DecodeAllItemsDirectly(benchmark::State& state) {
  // Uses the indexed file; the loop below reads only the item blocks and never uses the index.
  const std::string file = LongRecord(DaysFromEnv(), true);
  int64_t samples = 0;
  std::vector<int16_t> out(kChannels * kItemSamples);
  // The three channel planes lie back to back in out, 500 samples each.
  int16_t* channels[kChannels] = {&out[0], &out[kItemSamples], &out[2 * kItemSamples]};
  std::vector<uint8_t> block(10240);
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    // Decoding begins at the second 10240-byte block.
    in.seekg(10240);
    int64_t sum = 0;
    // A short read at the end of the file ends the loop, as does a block whose byte 1 is not 33.
    while (in.read(reinterpret_cast<char*>(block.data()), 10240)) {
      if (block[1] != 33) break;
      // Items follow one another from offset 9 while their first byte is 32; each has a 7-byte
      // header, and the header has to fit inside the block.
      for (size_t pos = 9; pos + 7 <= block.size() && block[pos] == 32;) {
        // Little-endian 16-bit size of the item's data that follows the header.
        const uint16_t size = static_cast<uint16_t>(block[pos + 5] | block[pos + 6] << 8);
        // The decoder's result is multiplied by the channel count to count samples over all
        // channels.
        samples += kChannels * TAdpcmDecoder::DecodeItem(&block[pos + 7], size, kChannels, channels,
                                                         kItemSamples);
        sum += out[0];
        pos += 7 + size;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAllItemsDirectly)->Unit(benchmark::kMillisecond)->Iterations(1);

// 1000 one-minute records in a folder, every other one without a cue index (opening those reads
// their last block). Each is opened and the values a record list shows are read.
void BM_OpenThousandRecords(benchmark::State& state) {
  const auto folder = WorkDir() / "folder";
  // Built once per process; every benchmark run after that reuses the files.
  if (!std::filesystem::exists(folder)) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 1000; ++i) {
      dazi::TRecordParams p;
      p.Header.ChannelCount = kChannels;
      p.Header.ReconstructionMethod = 2;
      p.Header.Patient.Name = "Patient " + std::to_string(i);
      p.EcgSamples = 60 * kRate;
      p.EcgItemSamples = kItemSamples;
      p.EcgSource = [i](int32_t c, int64_t s) {
        return static_cast<int16_t>((s * (c + 1) + i) % 900);
      };
      p.Beats = {{400, 70}, {1200, 71}};
      // Even-numbered records get a cue index and odd-numbered ones do not.
      p.WithCueIndex = i % 2 == 0;
      dazi::SaveDaziRecord((folder / ("record" + std::to_string(i) + ".bse")).string(), p);
    }
  }
  int64_t opened = 0;
  for (auto _ : state) {
    int64_t total = 0;
    // The directory order is unspecified, but every file in the folder is opened in each
    // iteration.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      TDaziRecordFile record(entry.path().string(), rfmRead);
      // Adding every value to total gives each reader call a use that DoNotOptimize keeps.
      total += record.EcgLength() + record.EvalEcgLength(entry.file_size()) +
               static_cast<int64_t>(record.PatientInfo().Name().size() +
                                    record.RecorderModel().size() + record.Comment().size()) +
               static_cast<int64_t>(record.StartRecordTime()) + record.SpecifiedDuration();
      // opened grows across all iterations, so the rate covers the whole timed run.
      ++opened;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(opened), benchmark::Counter::kIsRate);
}
// No fixed iteration count, so the library chooses how many runs to time.
BENCHMARK(BM_OpenThousandRecords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(WorkDir());
  return 0;
}
