// Reference for the EDF+ export benchmark: writes the ECG and the beats of a record file with
// EDFlib's own writer, in the layout the export uses (data records of the same duration, the same
// signal parameters, one "QRS" annotation per beat). The samples come decoded from the record file
// the same way the export reads them, so the two programs differ only in the writer.
//
// Usage: edflib_reference_writer RECORD.bse OUT.edf
#include <edflib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "EdflibLayout.h"
#include "container/DaziRecordFile.h"
#include "edf/EdfPlusRecordFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s RECORD.bse OUT.edf\n", argv[0]);
    return 2;
  }
  try {
    TDaziRecordFile record(argv[1], rfmRead);
    const int channels = record.EcgChannelCount();
    const int rate = record.EcgMeasFreq();
    const int duration = TEdfPlusRecordFile::EvalRecordDuration(channels, rate, 0, 0, 0, 0);
    const int perRecord = duration * rate;
    const int64_t records = duration > 0 ? record.EcgLength() / perRecord : 0;
    if (records <= 0) {
      std::fprintf(stderr, "nothing to write\n");
      return 1;
    }
    // Count the busiest data record's beats: EDFlib keeps one annotation per annotation signal
    // and data record.
    int64_t busiest = 0;
    for (int64_t r = 0; r < records; ++r) {
      const int64_t from = r * duration * 1000;
      const TBeatDynArray beats =
          record.GetBeatChannelBuf(static_cast<int32_t>(from), duration * 1000 - 1);
      busiest = std::max<int64_t>(busiest, static_cast<int64_t>(beats.size()));
    }
    const int handle = edfopen_file_writeonly(argv[2], EDFLIB_FILETYPE_EDFPLUS, channels);
    if (handle < 0) {
      std::fprintf(stderr, "edfopen_file_writeonly failed: %d\n", handle);
      return 1;
    }
    SetExportLayout(handle, channels, duration, perRecord, record.OneMillivoltValue(),
                    record.EcgLeadSystem(), busiest);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(record.StartRecordTime(), year, month, day);
    DecodeTime(record.StartRecordTime(), hour, minute, second, msec);
    edf_set_startdatetime(handle, year, month, day, hour, minute, second);
    edf_set_patientname(handle, TransliterateToEdf(record.PatientInfo().Name()).c_str());
    edf_set_equipment(
        handle,
        TransliterateToEdf(record.RecorderModel() + "_SN" + record.RecorderSerialNo()).c_str());
    edf_set_admincode(handle, std::to_string(record.RecordId()).c_str());

    std::vector<short> buffer(static_cast<size_t>(perRecord));
    for (int64_t r = 0; r < records; ++r) {
      const int32_t first = static_cast<int32_t>(r * perRecord);
      for (int c = 0; c < channels; ++c) {
        const TIntegerDynArray samples = record.GetEcgChannelBuf(c, first, perRecord);
        for (int i = 0; i < perRecord; ++i)
          buffer[static_cast<size_t>(i)] = static_cast<short>(std::clamp<int32_t>(
              i < static_cast<int>(samples.size()) ? samples[static_cast<size_t>(i)] : 0, -32768,
              32767));
        if (edfwrite_digital_short_samples(handle, buffer.data()) != 0) {
          std::fprintf(stderr, "edfwrite_digital_short_samples failed\n");
          return 1;
        }
      }
      const int64_t from = r * duration * 1000;
      for (const TBeat& beat :
           record.GetBeatChannelBuf(static_cast<int32_t>(from), duration * 1000 - 1))
        edfwrite_annotation_latin1(handle, static_cast<long long>(beat.Time) * 10, -1, "QRS");
    }
    if (edfclose_file(handle) != 0) {
      std::fprintf(stderr, "edfclose_file failed\n");
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
