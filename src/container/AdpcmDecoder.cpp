#include "container/AdpcmDecoder.h"

const int16_t TAdpcmDecoder::cStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int8_t TAdpcmDecoder::cIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8,
                                               -1, -1, -1, -1, 2, 4, 6, 8};

TAdpcmDecoder::TState TAdpcmDecoder::ChannelHeader(const uint8_t* aItem, int32_t aChannel) {
  const uint8_t* h = aItem + 4 * aChannel;
  TState state;
  state.Predictor = static_cast<int16_t>(static_cast<uint16_t>((h[0] << 8) | h[1]));
  state.StepIndex = h[2] > 88 ? 88 : h[2];
  return state;
}

int32_t TAdpcmDecoder::DecodeChannel(const uint8_t* aItem, size_t aItemSize, int32_t aChannelCount,
                                     int32_t aChannel, int16_t* aOut, int32_t aSampleCount) {
  if (aChannelCount <= 0 || aChannel < 0 || aChannel >= aChannelCount) return 0;
  const size_t headerSize = size_t{4} * static_cast<size_t>(aChannelCount);
  if (aItemSize < headerSize) return 0;
  TState state = ChannelHeader(aItem, aChannel);
  const uint8_t* codes = aItem + headerSize;
  const size_t codeBytes = aItemSize - headerSize;
  const size_t stride = static_cast<size_t>(aChannelCount);
  int32_t produced = 0;
  for (size_t at = static_cast<size_t>(aChannel); at < codeBytes && produced < aSampleCount;
       at += stride) {
    const uint8_t byte = codes[at];
    aOut[produced++] = DecodeNibble(state, byte >> 4);
    if (produced < aSampleCount) aOut[produced++] = DecodeNibble(state, byte & 15);
  }
  return produced;
}
