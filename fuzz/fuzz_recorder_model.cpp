// Feeds arbitrary host bytes to the virtual recorder's model: the program that serves recorders
// to the reader over sockets takes them from outside. The input is a series of records, each a
// length byte and that many bytes: records whose first byte is 0xFF go in raw (noise, broken or
// partial frames), the others are payloads wrapped in a frame, with or without a CRC, so that the
// command, list and portion handling is reached. Every reply must be one whole, valid frame.
//
// Fuzz targets link only the core library, so the model's source is compiled in here.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tools/virtual-recorder/RecorderModel.cpp"
#include "protocol/RcxFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRecorderModel model(size > 0 && (data[0] & 1));
  std::vector<uint8_t> file(10000);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
  model.AddFile("a.bse", file, TDateTimeRec{1, 1, 2025, 0, 0, 0});
  model.SetOnOutput([](const uint8_t* reply, size_t replySize) {
    size_t consumed = 0;
    rcxframe::TFrame frame;
    if (rcxframe::Scan(reply, replySize, consumed, frame) != rcxframe::TScanResult::frame ||
        consumed != replySize || frame.check != rcxframe::TFrameCheck::accepted)
      __builtin_trap();
  });
  size_t at = 0;
  while (at < size) {
    size_t length = data[at++];
    if (length > size - at) length = size - at;
    if (length > 0 && data[at] == 0xFF) {
      model.Receive(data + at, length);
    } else {
      const auto frame =
          rcxframe::Build(data + at, length, rcxframe::cDefaultClassMode, length & 1);
      model.Receive(frame.data(), frame.size());
    }
    at += length;
  }
  return 0;
}
