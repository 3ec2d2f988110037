#include "container/AdpcmDecoder.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr int32_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int32_t kIndexStep[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The IMA step worked out in advance for every step index and 4-bit code: the signed difference
// it adds to the predictor (step / 8, plus step / 4, step / 2 and step for the magnitude bits,
// each truncated as the published decoder truncates them, negated for the sign bit) and where the
// next step's row starts (its step index times 16), so that a step is two loads and a clamp.
struct TStepTables {
  int32_t Difference[89 * 16];
  uint16_t NextRow[89 * 16];
};

constexpr TStepTables MakeStepTables() {
  TStepTables tables{};
  for (int32_t index = 0; index < 89; ++index) {
    const int32_t step = kStepTable[index];
    for (int32_t code = 0; code < 16; ++code) {
      int32_t difference = step >> 3;
      if (code & 1) difference += step >> 2;
      if (code & 2) difference += step >> 1;
      if (code & 4) difference += step;
      tables.Difference[index * 16 + code] = (code & 8) ? -difference : difference;
      tables.NextRow[index * 16 + code] =
          static_cast<uint16_t>(std::clamp(index + kIndexStep[code & 7], 0, 88) * 16);
    }
  }
  return tables;
}

constexpr TStepTables kTables = MakeStepTables();

// The decoder's state as the steps keep it: the predictor and the table row of the step index.
struct TRowState {
  int32_t Predictor;
  uint32_t Row;
};

TRowState RowStateOf(const TAdpcmDecoder::TState& aState) {
  return {aState.Predictor, static_cast<uint32_t>(aState.StepIndex) * 16};
}

// One IMA step: the sample a 4-bit code yields, moving the state on.
inline int16_t Step(TRowState& aState, uint32_t aCode) {
  const uint32_t at = aState.Row + aCode;
  aState.Predictor = std::clamp(aState.Predictor + kTables.Difference[at], -32768, 32767);
  aState.Row = kTables.NextRow[at];
  return static_cast<int16_t>(aState.Predictor);
}

// Decodes aRows rows of code bytes (one byte of each of the N channels a row) from the states in
// the item's headers, the channels in step with one another, so that their independent chains of
// steps overlap in the processor. aStates receives each channel's state after the rows.
template <int32_t N>
void DecodeRows(const uint8_t* aItem, int32_t aRows, int16_t* const* aOut, TRowState* aStates) {
  std::array<TRowState, N> states;
  std::array<int16_t*, N> out;
  for (int32_t c = 0; c < N; ++c) {
    states[c] = RowStateOf(TAdpcmDecoder::ChannelHeader(aItem, c));
    out[c] = aOut[c];
  }
  const uint8_t* codes = aItem + 4 * N;
  // The channels written out one after another, so that each channel's state stays in registers.
  const auto row = [&]<size_t... C>(int32_t j, std::index_sequence<C...>) {
    ((out[C][2 * j] = Step(states[C], codes[C] >> 4),
      out[C][2 * j + 1] = Step(states[C], codes[C] & 15)),
     ...);
  };
  for (int32_t j = 0; j < aRows; ++j, codes += N) row(j, std::make_index_sequence<N>());
  for (int32_t c = 0; c < N; ++c) aStates[c] = states[c];
}

// Decodes one channel on from code byte row aRow and sample aProduced, in aState; returns the
// number of samples the channel has then.
int32_t DecodeFrom(TRowState aState, const uint8_t* aItem, size_t aItemSize, int32_t aChannelCount,
                   int32_t aChannel, size_t aRow, int16_t* aOut, int32_t aProduced,
                   int32_t aSampleCount) {
  const size_t stride = static_cast<size_t>(aChannelCount);
  const size_t headerSize = 4 * stride;
  int32_t produced = aProduced;
  for (size_t at = headerSize + aRow * stride + static_cast<size_t>(aChannel);
       at < aItemSize && produced < aSampleCount; at += stride) {
    const uint8_t byte = aItem[at];
    aOut[produced++] = Step(aState, byte >> 4);
    if (produced < aSampleCount) aOut[produced++] = Step(aState, byte & 15);
  }
  return produced;
}

}  // namespace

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
  if (aItemSize < size_t{4} * static_cast<size_t>(aChannelCount)) return 0;
  return DecodeFrom(RowStateOf(ChannelHeader(aItem, aChannel)), aItem, aItemSize, aChannelCount,
                    aChannel, 0, aOut, 0, aSampleCount);
}

int32_t TAdpcmDecoder::DecodeItem(const uint8_t* aItem, size_t aItemSize, int32_t aChannelCount,
                                  int16_t* const* aOut, int32_t aSampleCount) {
  if (aChannelCount <= 0 || aSampleCount <= 0) return 0;
  const size_t headerSize = size_t{4} * static_cast<size_t>(aChannelCount);
  if (aItemSize < headerSize) return 0;
  // The rows every channel holds whole are decoded with the channels in step for the usual
  // channel counts; the rest (an odd last sample, a row the item holds only in part, other
  // channel counts) channel by channel.
  const size_t wholeRows = (aItemSize - headerSize) / static_cast<size_t>(aChannelCount);
  int32_t rows = static_cast<int32_t>(std::min<size_t>(wholeRows, aSampleCount / 2));
  TRowState states[8];
  switch (aChannelCount) {
    case 1:
      DecodeRows<1>(aItem, rows, aOut, states);
      break;
    case 2:
      DecodeRows<2>(aItem, rows, aOut, states);
      break;
    case 3:
      DecodeRows<3>(aItem, rows, aOut, states);
      break;
    case 8:
      DecodeRows<8>(aItem, rows, aOut, states);
      break;
    default:
      rows = 0;
  }
  int32_t produced = aSampleCount;
  for (int32_t c = 0; c < aChannelCount; ++c) {
    const TRowState state = rows > 0 ? states[c] : RowStateOf(ChannelHeader(aItem, c));
    produced =
        std::min(produced, DecodeFrom(state, aItem, aItemSize, aChannelCount, c,
                                      static_cast<size_t>(rows), aOut[c], 2 * rows, aSampleCount));
  }
  return produced;
}
