#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes without structure for file contents that must survive a transfer unchanged; the same seed
// gives the same bytes.
std::vector<uint8_t> PseudoRandomBytes(size_t aCount, uint32_t aSeed);

// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& aPath);
