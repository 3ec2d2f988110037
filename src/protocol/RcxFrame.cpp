/*
 * Builds and parses recorder frames. Build lays out the header, copies the payload and appends a
 * table-driven CRC. Scan walks a receive buffer, uses IsHeader to find the next plausible frame
 * start and returns the whole frame with Check's verdict under the receiver's TFrameRule. Scan
 * leaves it to the caller to drop or keep a frame that fails. The CRC register is shifted
 * MSB-first, but each 32-bit word is fed from its last byte to its first, so the data count as
 * little-endian words.
 */
#include "protocol/RcxFrame.h"

#include <array>
#include <cstring>

#include "platform/Exceptions.h"

namespace rcxframe {

namespace {

// Generator polynomial of the MSB-first register, without its implicit top bit.
constexpr uint32_t kPolynomial = 0x04C11DB7;

// Byte-wise table of the MSB-first register: feeding the bytes of a word from its most to its
// least significant one equals shifting the whole word through the register.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    // Shifts the byte through all eight bit positions, XORing in the polynomial whenever a 1 falls
    // off the top. For example, i = 1 reaches the top bit after seven shifts, and the eighth shift
    // yields table[1] = 0x04C11DB7.
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : (r << 1);
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

inline uint32_t FeedByte(uint32_t crc, uint8_t b) {
  // The byte leaving the top of the register, XORed with the incoming byte, selects the entry; the
  // lower three register bytes move up by one byte.
  return (crc << 8) ^ kTable[(crc >> 24) ^ b];
}

}  // namespace

uint32_t Crc32(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Starts from all ones, and the result is returned without a final inversion.
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  // Bytes 01 02 03 04 are fed as 04, 03, 02, 01, which is the word 0x04030201 shifted in from its
  // top bit.
  for (; i + 4 <= size; i += 4) {
    crc = FeedByte(crc, p[i + 3]);
    crc = FeedByte(crc, p[i + 2]);
    crc = FeedByte(crc, p[i + 1]);
    crc = FeedByte(crc, p[i]);
  }
  // A tail of 1 to 3 bytes is padded with zeros to a full word. For size 6, the second word is fed
  // as 00, 00, p[5], p[4].
  if (i < size) {
    uint8_t word[4] = {0, 0, 0, 0};
    std::memcpy(word, p + i, size - i);
    crc = FeedByte(crc, word[3]);
    crc = FeedByte(crc, word[2]);
    crc = FeedByte(crc, word[1]);
    crc = FeedByte(crc, word[0]);
  }
  return crc;
}

uint8_t HeaderChecksum(const uint8_t* header) {
  unsigned sum = 0;
  // Covers bytes 0 to 5, start byte included. For an empty payload, 10 01 0B 00 07 2A sums to 77
  // (0x4D).
  for (int i = 0; i < 6; ++i) sum += header[i];
  return static_cast<uint8_t>(sum & 0xFF);
}

std::vector<uint8_t> Build(const void* payload, size_t size, uint8_t classMode, bool zeroCrc) {
  // 65535 - 11 = 65524 bytes at most, so the whole-frame length still fits the 16-bit field.
  if (size > static_cast<size_t>(cMaxPayloadSize)) throw ERangeError("Range check error");
  const size_t length = size + cMinFrameSize;
  std::vector<uint8_t> frame(length);
  frame[0] = cStartByte;
  frame[1] = cFrameKind;
  // The length field counts the whole frame and is stored low byte first. A 5-byte payload gives
  // 16, stored as 10 00.
  frame[2] = static_cast<uint8_t>(length & 0xFF);
  frame[3] = static_cast<uint8_t>(length >> 8);
  frame[4] = cHeaderSize;
  frame[5] = classMode;
  frame[6] = HeaderChecksum(frame.data());
  // With size 0 nothing is copied, so a null payload never reaches memcpy.
  if (size > 0) std::memcpy(frame.data() + cHeaderSize, payload, size);
  // The CRC spans the header and the payload, that is, every byte before the CRC field.
  const uint32_t crc = zeroCrc ? 0 : Crc32(frame.data(), length - cCrcSize);
  // The CRC is stored low byte first, matching what CrcField reads back.
  for (int k = 0; k < 4; ++k) frame[length - 4 + k] = static_cast<uint8_t>(crc >> (8 * k));
  return frame;
}

bool IsHeader(const uint8_t* header) {
  // Start byte and checksum are tested before the length fields are trusted.
  if (header[0] != cStartByte || HeaderChecksum(header) != header[6]) return false;
  const int length = FrameLength(header);
  const int headerLength = header[4];
  // The payload may not start past the CRC field; a header longer than 7 bytes is allowed.
  return length >= cMinFrameSize && headerLength >= cHeaderSize &&
         headerLength <= length - cCrcSize;
}

uint32_t CrcField(const uint8_t* frame) {
  // Finds the field through the frame's own length, so all FrameLength bytes must be in memory.
  const uint8_t* field = frame + FrameLength(frame) - cCrcSize;
  return static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
         (static_cast<uint32_t>(field[2]) << 16) | (static_cast<uint32_t>(field[3]) << 24);
}

TFrameCheck Check(const uint8_t* frame, const TFrameRule& rule) {
  const uint32_t crc = CrcField(frame);
  // A zero field always passes this test. A nonzero field fails under zeroCrcOnly, or when it
  // differs from the CRC computed over the contents.
  if (crc != 0 && (rule.zeroCrcOnly || crc != Crc32(frame, FrameLength(frame) - cCrcSize)))
    return TFrameCheck::badCrc;
  // Reached only after the CRC test, so a corrupted frame reports badCrc rather than
  // wrongClassMode.
  if (frame[5] != rule.classMode) return TFrameCheck::wrongClassMode;
  return TFrameCheck::accepted;
}

TScanResult Scan(const uint8_t* bytes, size_t size, size_t& consumed, TFrame& frame,
                 const TFrameRule& rule) {
  size_t start = 0;
  // At least a full 7-byte header must be present to test a start.
  while (start + cHeaderSize <= size) {
    const uint8_t* header = bytes + start;
    if (!IsHeader(header)) {
      // Advancing by one byte lets a start byte hidden in garbage, or inside a rejected header,
      // still be found.
      ++start;
      continue;
    }
    const size_t length = FrameLength(header);
    // The header is valid but the frame is incomplete. consumed stops before it, so the next call
    // sees the header again with more data.
    if (start + length > size) break;
    frame.classMode = header[5];
    frame.crc = CrcField(header);
    frame.check = Check(header, rule);
    // The payload starts at the declared header length, not at a fixed 7. It is returned even when
    // check is not accepted.
    frame.payload.assign(header + header[4], header + length - cCrcSize);
    consumed = start + length;
    return TScanResult::frame;
  }
  // For a 20-byte buffer with no header, the loop ends at start 14 and consumed is 14. The last 6
  // bytes are kept because they may begin a frame.
  consumed = start;
  return TScanResult::needMore;
}

}  // namespace rcxframe
