// Opens arbitrary bytes as a record file and reads every channel, the beats and the buttons.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "container/DaziRecordFile.h"
#include "platform/Exceptions.h"

namespace {

// A damaged header can claim billions of samples (a gap up to the end of time); reading a bounded
// window at each end of the recording still reaches every kind of block the input holds.
constexpr int32_t kWindow = 1 << 12;
constexpr int32_t kChunk = 1024;

template <typename Read>
void ReadWindows(int32_t aStart, int32_t aLength, Read aRead) {
  const int64_t end = int64_t{aStart} + aLength;
  const int64_t tail = std::max<int64_t>(end - kWindow, int64_t{aStart} + kWindow);
  for (int64_t t = int64_t{aStart} - 10; t < end + 10 && t <= INT32_MAX - kChunk; t += kChunk) {
    if (t >= int64_t{aStart} + kWindow && t < tail) t = tail;
    aRead(static_cast<int32_t>(t), kChunk);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(data, static_cast<int32_t>(size));
  std::unique_ptr<TDaziRecordFile> record;
  try {
    record = std::make_unique<TDaziRecordFile>(std::move(stream), rfmRead);
  } catch (const Exception&) {
    return 0;
  }
  const int32_t start = record->EcgStartTime();
  const int32_t length = record->EcgLength();
  // Channels beyond the first ones behave alike; a damaged header can claim 259 of them.
  const int32_t channels = std::min(record->EcgChannelCount(), 24);
  for (int32_t ch = -1; ch <= channels; ++ch)
    ReadWindows(start, length, [&](int32_t t, int32_t n) { record->GetEcgChannelBuf(ch, t, n); });
  ReadWindows(0, length, [&](int32_t t, int32_t n) { record->GetRespChannelBuf(t, n); });
  ReadWindows(0, length, [&](int32_t t, int32_t n) { record->GetBatteryChannelBuf(t, n); });
  for (int32_t e = 0; e < 9; ++e)
    ReadWindows(0, length, [&](int32_t t, int32_t n) { record->GetElQualityChannelBuf(e, t, n); });
  for (int32_t ch = 0; ch < 3; ++ch) record->GetElQualityChannelBufByEcgChannel(ch, 0, kChunk);
  // Event queries report events they cannot read as an error.
  for (auto query : {+[](TDaziRecordFile& r) { r.GetBeatChannelBuf(-1000, 0x7FFFFFFF); },
                     +[](TDaziRecordFile& r) { r.GetButtonChannelBuf(-1000, 0x7FFFFFFF); },
                     +[](TDaziRecordFile& r) { r.GetBeatChannelBuf(1000, 5000); }}) {
    try {
      query(*record);
    } catch (const Exception&) {
    }
  }
  record->EvalEcgLength(static_cast<int64_t>(size));
  return 0;
}
