// Reads arbitrary bytes as an EDF+ file: the header, the data records, the structured
// identifications, the annotations of every record loaded and the header-only reader.
#include <cstddef>
#include <cstdint>

#include "edf/EDFplus.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  TEDFplusDoc doc;
  doc.ReadFromStream(stream);
  doc.dLocalPatID();
  doc.dLocalRecID();
  doc.RecordingType();
  doc.dStartDate();
  doc.dStartTime();
  const int32_t signals = doc.iNumOfSignals();
  for (int32_t s = 0; s < signals && s < 16; ++s) {
    doc.AdjustmentFactor(s);
    doc.TimePoint(s, 1);
  }
  const auto records = static_cast<int32_t>(doc.RawDataRecord().size());
  for (int32_t r = 0; r < records; ++r) {
    doc.Annotations(r);
    doc.RecordStart(r);
  }
  TEDFplusDocEx header(stream, false);
  header.dLocalPatID();
  return 0;
}
