/*
 * Provides the default behaviour of an ECG signal source and the conversions between samples,
 * milliseconds and millivolts. Until a source overrides them, channel reads return empty buffers
 * and the cable code is 0. The electrode-quality view of an ECG channel maps the channel to its
 * electrodes through ElQualityChannelsOfEcgChannel, reads each electrode through the virtual
 * quality reader, and merges the results.
 */
#include "signal/EcgSignal.h"

#include <algorithm>
#include <limits>

#include "platform/Numeric.h"

namespace {

// Rounds a computed time to an int32, saturating where a nonsense rate would overflow.
int32_t RoundToInt32(double value) {
  // NaN is the only value unequal to itself and maps to 0; infinities and out-of-range values are
  // clamped to the int32 limits before rounding.
  if (!(value == value)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(RoundHalfEven(std::clamp(value, lo, hi)));
}

}  // namespace

int32_t TEcgSignal::GetCableCode() {
  return 0;
}

TIntegerDynArray TEcgSignal::GetEcgChannelBuf(int32_t, int32_t, int32_t) {
  return {};
}
TIntegerDynArray TEcgSignal::GetRespChannelBuf(int32_t, int32_t) {
  return {};
}
TIntegerDynArray TEcgSignal::GetBatteryChannelBuf(int32_t, int32_t) {
  return {};
}
TIntegerDynArray TEcgSignal::GetButtonChannelBuf(int32_t, int32_t) {
  return {};
}
TBeatDynArray TEcgSignal::GetBeatChannelBuf(int32_t, int32_t) {
  return {};
}
TIntegerDynArray TEcgSignal::GetElQualityChannelBuf(int32_t, int32_t, int32_t) {
  return {};
}

std::vector<int32_t> ElQualityChannelsOfEcgChannel(TEcgLeadSystem aLeadSystem, int32_t aCableCode,
                                                   int32_t aEcgChannel) {
  // In a monopolar recording, channels 0 and 1 each depend on an electrode pair, channels 2 to 5
  // on electrodes 0 to 2, and each channel from 6 to 11 on those three plus its own; channel 8
  // gives {0, 1, 2, 5}.
  if (aLeadSystem == esMonopolar) {
    switch (aEcgChannel) {
      case 0:
        return {0, 1};
      case 1:
        return {1, 2};
      case 2:
      case 3:
      case 4:
      case 5:
        return {0, 1, 2};
      default:
        // Chest leads V1..V6 (channels 6..11) add electrode channels 3..8.
        if (aEcgChannel >= 6 && aEcgChannel <= 11) return {0, 1, 2, aEcgChannel - 3};
        return {};
    }
  }
  // Otherwise, cc7AMonopolar and cc7IMonopolar give three channels and any other cable gives two;
  // higher channels depend on no electrode.
  if (aCableCode == cc7AMonopolar || aCableCode == cc7IMonopolar) {
    switch (aEcgChannel) {
      case 0:
        return {1, 2};
      case 1:
        return {1, 3};
      case 2:
        return {0, 1};
      default:
        return {};
    }
  }
  switch (aEcgChannel) {
    case 0:
      return {1, 2};
    case 1:
      return {0, 3};
    default:
      return {};
  }
}

TBooleanDynArray TEcgSignal::GetElQualityChannelBufByEcgChannel(int32_t aChannelIndex,
                                                                int32_t aTimeCount,
                                                                int32_t aTimeLength) {
  // A negative length gives an empty result. An electrode whose buffer is shorter leaves the
  // remaining entries false, and a channel with no electrodes gives all false.
  TBooleanDynArray result(static_cast<size_t>(std::max(aTimeLength, 0)), false);
  for (int32_t e :
       ElQualityChannelsOfEcgChannel(GetEcgLeadSystem(), GetCableCode(), aChannelIndex)) {
    const TIntegerDynArray quality = GetElQualityChannelBuf(e, aTimeCount, aTimeLength);
    const size_t n = std::min(result.size(), quality.size());
    for (size_t i = 0; i < n; ++i) {
      // Flags are ORed over the electrodes, so a value of 0 or below, or cOutOfSignalValue, never
      // clears a flag that another electrode set.
      if (quality[i] > 0 && quality[i] != cOutOfSignalValue) result[i] = true;
    }
  }
  return result;
}

// The file size is ignored here; the base class answers with the current ECG length.
int64_t TEcgSignal::EvalEcgLength(int64_t) {
  return GetEcgLength();
}

float TEcgSignal::ConvertCodeTo_mV(int32_t, int32_t aValue) {
  return static_cast<float>(aValue) / GetOneMillivoltValue();
}

int32_t TEcgSignal::Convert_msToTimeCount(int32_t aValue) {
  // A rate of 0 gives 0 without dividing. For example, 500 ms at 250 Hz is 0.5 * 250 = 125 time
  // counts.
  return RoundToInt32(static_cast<double>(aValue) / 1000.0 * GetEcgMeasFreq());
}

int32_t TEcgSignal::ConvertTimeCountToMS(int32_t aTimeCount) {
  const int32_t freq = GetEcgMeasFreq();
  // This guards the division. For example, 1 count at 400 Hz is 2.5 ms, which rounds half to even
  // to 2.
  if (freq <= 0) return 0;
  return RoundToInt32(static_cast<double>(aTimeCount) / freq * 1000.0);
}
