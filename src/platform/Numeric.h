#pragma once

#include <cmath>
#include <cstdint>

// Rounds to the nearest integer, halves to even, as the platform rounds.
inline int64_t RoundHalfEven(double value) {
  return static_cast<int64_t>(std::nearbyint(value));
}
