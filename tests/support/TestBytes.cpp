#include "TestBytes.h"

std::vector<uint8_t> PseudoRandomBytes(size_t aCount, uint32_t aSeed) {
  std::vector<uint8_t> bytes(aCount);
  uint32_t x = aSeed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}
