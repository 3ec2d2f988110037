#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The recorder frame: start byte 0x10, kind 0x01, 16-bit length L of the whole frame, header
// length H (7), class mode, header checksum (sum of bytes 0..5), payload, 32-bit CRC of bytes
// 0..L-5. Shared by the communicator and the recorder side of the virtual recorder.
namespace rcxframe {

constexpr uint8_t cStartByte = 0x10;
constexpr uint8_t cFrameKind = 0x01;
constexpr int cHeaderSize = 7;
constexpr int cCrcSize = 4;
constexpr int cMinFrameSize = cHeaderSize + cCrcSize;
constexpr int cMaxFrameSize = 0xFFFF;
constexpr int cMaxPayloadSize = cMaxFrameSize - cMinFrameSize;
constexpr uint8_t cDefaultClassMode = 42;

// CRC-32/MPEG-2 fed with little-endian 32-bit words; a last partial word is zero-extended.
uint32_t Crc32(const void* data, size_t size);

// Sum of the first six header bytes, modulo 256.
uint8_t HeaderChecksum(const uint8_t* header);

// Builds a whole frame around a payload. zeroCrc leaves the CRC field 00 00 00 00.
// Raises ERangeError for a payload larger than cMaxPayloadSize.
std::vector<uint8_t> Build(const void* payload, size_t size, uint8_t classMode, bool zeroCrc);

// True when the seven bytes at header start a frame: start byte, checksum, and lengths that
// describe a frame (11 <= L, 7 <= H <= L - 4). Anything else is a false start.
bool IsHeader(const uint8_t* header);
inline uint16_t FrameLength(const uint8_t* header) {
  return static_cast<uint16_t>(header[2] | (header[3] << 8));
}

// What a receiver requires of a frame.
struct TFrameRule {
  uint8_t classMode = cDefaultClassMode;
  // The link's frames carry a zero CRC field (USB), so any other value there is wrong.
  bool zeroCrcOnly = false;
};

enum class TFrameCheck { accepted, badCrc, wrongClassMode };

// The CRC field of a whole frame (FrameLength(frame) bytes from its header on).
uint32_t CrcField(const uint8_t* frame);

// The one rule that decides what a received frame is worth, for a whole frame whose header
// IsHeader accepted: a CRC field of 0 passes whatever the contents; any other value passes only
// where the rule allows real CRCs and it matches the contents. A frame that passes must then carry
// the rule's class mode.
TFrameCheck Check(const uint8_t* frame, const TFrameRule& rule);

struct TFrame {
  uint8_t classMode = 0;
  uint32_t crc = 0;  // as received
  TFrameCheck check = TFrameCheck::badCrc;
  std::vector<uint8_t> payload;
};

enum class TScanResult { frame, needMore };

// Looks for the next frame in bytes: skips garbage and false starts one byte at a time. On
// `frame`, consumed counts the bytes up to the frame's end and frame.check is Check's verdict under
// the rule; on `needMore`, the bytes before the possible frame start that can be dropped.
TScanResult Scan(const uint8_t* bytes, size_t size, size_t& consumed, TFrame& frame,
                 const TFrameRule& rule = {});

}  // namespace rcxframe
