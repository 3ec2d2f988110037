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

  // The initial state stored for a channel in an item's header (a step index beyond 88 is
  // clamped, as the decoder keeps it in range).
  static TState ChannelHeader(const uint8_t* aItem, int32_t aChannel);

  // Decodes aSampleCount samples of one channel of an item of aChannelCount channels. aItem holds
  // aItemSize bytes; samples whose code byte lies outside them are not produced. Returns the
  // number of samples written.
  static int32_t DecodeChannel(const uint8_t* aItem, size_t aItemSize, int32_t aChannelCount,
                               int32_t aChannel, int16_t* aOut, int32_t aSampleCount);

  // The same for every channel at once: aOut[c] receives the samples of channel c. Returns the
  // number of samples written to each channel.
  static int32_t DecodeItem(const uint8_t* aItem, size_t aItemSize, int32_t aChannelCount,
                            int16_t* const* aOut, int32_t aSampleCount);
};
