/*
 * Helpers for test bytes: a seeded linear congruential sequence and a read of a whole file.
 */
#include "TestBytes.h"

#include <fstream>
#include <iterator>

std::vector<uint8_t> PseudoRandomBytes(size_t aCount, uint32_t aSeed) {
  std::vector<uint8_t> bytes(aCount);
  uint32_t x = aSeed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    // Takes the high byte, since this generator's low bits repeat with short periods.
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

std::vector<uint8_t> ReadFileBytes(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
