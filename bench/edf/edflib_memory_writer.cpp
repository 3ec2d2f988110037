// Reference for the EDF+ export benchmark: EDFlib writing an EDF+ file of the same signals, the
// same layout and about the same size as the export of a generated record of DAYS days (3 ECG
// channels at 250 Hz, 200 units per millivolt, the real ECG excerpt played at 250 Hz and
// repeated, one "QRS" annotation per beat found in it), from samples already in memory: no
// record file is read and nothing is decoded, so the time is what writing such a file costs.
//
// Usage: edflib_memory_writer OUT.edf DAYS
#include <edflib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "EdflibLayout.h"
#include "edf/EdfPlusRecordFile.h"
#include "support/DaziWriter.h"

namespace {

constexpr int kRate = 250;
constexpr int kChannels = 3;
constexpr double kUnitsPerMillivolt = 200;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.edf DAYS\n", argv[0]);
    return 2;
  }
  const int64_t days = std::stoll(argv[2]);
  // One period of the three channels, as the benchmark's records hold them.
  const std::vector<int16_t> ecg = dazi::LoadRealEcg();
  const auto period = static_cast<int64_t>(ecg.size());
  std::vector<std::vector<short>> channels(kChannels, std::vector<short>(ecg.size()));
  for (size_t i = 0; i < ecg.size(); ++i) {
    channels[0][i] = ecg[i];
    channels[1][i] = static_cast<short>(-ecg[i]);
    channels[2][i] = static_cast<short>(ecg[i] / 2);
  }
  const std::vector<int64_t> peaks = dazi::DetectBeats(ecg, kRate);

  const int duration = TEdfPlusRecordFile::EvalRecordDuration(kChannels, kRate, 0, 0, 0, 0);
  const int perRecord = duration * kRate;
  const int64_t records = days * 86400 * kRate / perRecord;
  std::vector<int64_t> beatsMs;
  for (int64_t start = 0; start < records * perRecord; start += period)
    for (const int64_t peak : peaks)
      if (start + peak < records * perRecord) beatsMs.push_back((start + peak) * 1000 / kRate);
  int64_t busiest = 0;
  for (auto it = beatsMs.begin(); it != beatsMs.end();) {
    const int64_t recordEnd = (*it / (duration * 1000) + 1) * duration * 1000;
    const auto next = std::lower_bound(it, beatsMs.end(), recordEnd);
    busiest = std::max<int64_t>(busiest, next - it);
    it = next;
  }

  const int handle = edfopen_file_writeonly(argv[1], EDFLIB_FILETYPE_EDFPLUS, kChannels);
  if (handle < 0) {
    std::fprintf(stderr, "edfopen_file_writeonly failed: %d\n", handle);
    return 1;
  }
  SetExportLayout(handle, kChannels, duration, perRecord, kUnitsPerMillivolt, esBipolar, busiest);
  edf_set_startdatetime(handle, 2024, 3, 5, 10, 20, 30);
  edf_set_patientname(handle, "Bench Patient");
  edf_set_equipment(handle, "NV-300_SNSN0001");
  edf_set_admincode(handle, "1");

  std::vector<short> buffer(static_cast<size_t>(perRecord));
  auto beat = beatsMs.begin();
  for (int64_t r = 0; r < records; ++r) {
    for (int c = 0; c < kChannels; ++c) {
      const std::vector<short>& samples = channels[static_cast<size_t>(c)];
      for (int i = 0; i < perRecord; ++i)
        buffer[static_cast<size_t>(i)] = samples[static_cast<size_t>((r * perRecord + i) % period)];
      if (edfwrite_digital_short_samples(handle, buffer.data()) != 0) {
        std::fprintf(stderr, "edfwrite_digital_short_samples failed\n");
        return 1;
      }
    }
    for (; beat != beatsMs.end() && *beat < (r + 1) * duration * 1000; ++beat)
      edfwrite_annotation_latin1(handle, *beat * 10, -1, "QRS");
  }
  if (edfclose_file(handle) != 0) {
    std::fprintf(stderr, "edfclose_file failed\n");
    return 1;
  }
  return 0;
}
