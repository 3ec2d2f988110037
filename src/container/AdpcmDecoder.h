#pragma once

#include <cstddef>
#include <cstdint>

// IMA ADPCM with the layout of compressed ECG items: a 4-byte header per channel (predictor as a
// big-endian signed 16-bit value, step index, one reserved byte), channel 0 first, then the
// channels' code bytes interleaved byte by byte, each byte holding two codes, high nibble first.
class TAdpcmDecoder {
 public:
  struct TState {
    int32_t Predictor = 0;
    int32_t StepIndex = 0;
  };

  static const int16_t cStepTable[89];
  static const int8_t cIndexTable[16];

  // One IMA step: the sample the 4-bit code yields, moving the state on.
  static int16_t DecodeNibble(TState& aState, uint8_t aCode) {
    const int32_t step = cStepTable[aState.StepIndex];
    int32_t diff = step >> 3;
    if (aCode & 1) diff += step >> 2;
    if (aCode & 2) diff += step >> 1;
    if (aCode & 4) diff += step;
    int32_t predictor = aState.Predictor + ((aCode & 8) ? -diff : diff);
    if (predictor > 32767) predictor = 32767;
    if (predictor < -32768) predictor = -32768;
    aState.Predictor = predictor;
    int32_t index = aState.StepIndex + cIndexTable[aCode & 15];
    aState.StepIndex = index < 0 ? 0 : (index > 88 ? 88 : index);
    return static_cast<int16_t>(predictor);
  }

  // The initial state stored for a channel in an item's header (a step index beyond 88 is
  // clamped, as the decoder keeps it in range).
  static TState ChannelHeader(const uint8_t* aItem, int32_t aChannel);

  // Decodes aSampleCount samples of one channel of an item of aChannelCount channels. aItem holds
  // aItemSize bytes; samples whose code byte lies outside them are not produced. Returns the
  // number of samples written.
  static int32_t DecodeChannel(const uint8_t* aItem, size_t aItemSize, int32_t aChannelCount,
                               int32_t aChannel, int16_t* aOut, int32_t aSampleCount);
};
