/*
 * Keeps the catalogue of known recorder models as rows in insertion order, built once in a
 * function-local static and searched by exact model code. It also turns model names into picture
 * names and stop statuses into language-table entries.
 */
#include "app/NV2Recoders.h"

#include <algorithm>

TnvRecoderInfo& TnvRecoderManager::Add(const std::string& aModelCode,
                                       const std::string& aManufacturer,
                                       const std::string& aModelName,
                                       const std::string& aParameters, const std::string& aMemory,
                                       const std::string& aIndicator,
                                       const std::string& aInterface) {
  // The braces follow the struct's field order, so aMemory goes last even though it comes before
  // aIndicator among the parameters.
  fRecoders.push_back(TnvRecoderInfo{aModelCode, aManufacturer, aModelName, aParameters, aIndicator,
                                     aInterface, aMemory});
  // The reference points into the vector, and the next Add that reallocates it makes the reference
  // invalid.
  return fRecoders.back();
}

TnvRecoderInfo TnvRecoderManager::SearchByModel(const std::string& aModel, int32_t& aIndex) const {
  const auto found = std::find_if(fRecoders.begin(), fRecoders.end(),
                                  [&](const TnvRecoderInfo& r) { return r.rModelCode == aModel; });
  if (found != fRecoders.end()) {
    aIndex = static_cast<int32_t>(found - fRecoders.begin());
    return *found;
  }
  aIndex = 0;
  return TnvRecoderInfo{aModel, "Unkwnown", aModel, "N/A", "N/A", "N/A", "N/A"};
}

const TnvRecoderManager& RecoderManager() {
  // The lambda runs once, on the first call, and the language makes that initialization
  // thread-safe.
  static const TnvRecoderManager manager = [] {
    TnvRecoderManager m;
    const std::string maker = "JSC \"Brennic\"";
    const std::string flash = "Build-in flash memory";
    m.Add("RX-134", maker, "RX-134", "ECG", flash, "LED", "Bluetooth LE");
    m.Add("RX-135", maker, "RX-135", "ECG", flash, "LED", "Bluetooth LE");
    m.Add("RX-140", maker, "RX.14", "ECG", flash, "LED", "Bluetooth LE/USB");
    m.Add("RX-160", maker, "RX.16", "ECG", flash, "LED", "Bluetooth LE");
    m.Add("RX-161", maker, "RX.16.1", "ECG", flash, "LED", "Bluetooth LE");
    m.Add("RX-170", maker, "RX.17", "ECG", flash, "LED", "Bluetooth LE/USB");
    m.Add("PULSAR", "Harlow Medical LLC", "PULSARX", "ECG", flash, "LED", "Bluetooth LE");
    return m;
  }();
  return manager;
}

std::string RecorderPictureName(const std::string& aModelName) {
  std::string name = aModelName;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

// Each status maps to its own entry except 2 and 9, which share one. Any other value, 0 included,
// falls to the default.
int StopStatusTextId(uint8_t aStopStatus) {
  switch (aStopStatus) {
    case 6:
      return 2190;
    case 8:
      return 2191;
    case 4:
      return 2192;
    case 7:
      return 2193;
    case 5:
      return 2194;
    case 3:
      return 2195;
    case 2:
    case 9:
      return 2196;
    default:
      return 2197;
  }
}
