#pragma once

#include <cstdint>

// A plain IMA ADPCM encoder for building compressed test records. It keeps the state a decoder
// would have, so that decoding its codes from the same initial state retraces it exactly.
struct TImaEncoderState {
  int32_t Predictor = 0;
  int32_t StepIndex = 0;
};

// Encodes one sample and moves the state on; returns the 4-bit code.
uint8_t ImaEncodeSample(TImaEncoderState& aState, int16_t aSample);
