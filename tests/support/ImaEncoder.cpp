/*
 * Turns each sample into a 4-bit code, with the sign in bit 8 and the magnitude in the low three
 * bits, and updates the predictor and step index exactly as decoding that code would.
 */
#include "ImaEncoder.h"

#include <algorithm>

namespace {

const int32_t kSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Code magnitudes 0 to 3 shrink the step by one place in kSteps; 4 to 7 grow it by 2, 4, 6 or 8
// places.
const int32_t kIndexMove[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

uint8_t ImaEncodeSample(TImaEncoderState& aState, int16_t aSample) {
  const int32_t step = kSteps[aState.StepIndex];
  int32_t diff = aSample - aState.Predictor;
  uint8_t code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  // Successive approximation of diff by step, step/2, step/4, tracking what the decoder adds.
  int32_t rebuilt = step >> 3;
  if (diff >= step) {
    code |= 4;
    diff -= step;
    rebuilt += step;
  }
  if (diff >= step >> 1) {
    code |= 2;
    diff -= step >> 1;
    rebuilt += step >> 1;
  }
  if (diff >= step >> 2) {
    code |= 1;
    rebuilt += step >> 2;
  }
  // Example: predictor 0, step index 0 (step 7), sample 10: bits 4 and 2 are set, rebuilt is 0 + 7
  // + 3 = 10, so the predictor becomes 10, the code is 6 and the step index becomes 6.
  aState.Predictor =
      std::clamp(aState.Predictor + ((code & 8) ? -rebuilt : rebuilt), -32768, 32767);
  aState.StepIndex = std::clamp(aState.StepIndex + kIndexMove[code & 7], 0, 88);
  return code;
}
