#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The recorder models this program knows: what the recorder tab shows for a model code that a
// record names.

struct TnvRecoderInfo {
  std::string rModelCode;  // as a recorder reports it
  std::string rManufacturer;
  std::string rModelName;  // also names the model's picture ("." replaced by "_")
  std::string rParameters;
  std::string rIndicator;
  std::string rInterface;
  std::string rMemory;
};

class TnvRecoderManager {
 public:
  TnvRecoderInfo& Add(const std::string& aModelCode, const std::string& aManufacturer,
                      const std::string& aModelName, const std::string& aParameters,
                      const std::string& aMemory, const std::string& aIndicator,
                      const std::string& aInterface);
  // The first row whose model code equals aModel exactly, with aIndex := its position. For an
  // unknown model: aIndex := 0 and a row naming the model, maker "Unkwnown", other fields "N/A".
  TnvRecoderInfo SearchByModel(const std::string& aModel, int32_t& aIndex) const;
  int32_t Count() const { return static_cast<int32_t>(fRecoders.size()); }

 private:
  std::vector<TnvRecoderInfo> fRecoders;
};

// Rows below this index are the maker's own recorders; the tab shows the maker's name for them.
constexpr int32_t cOwnRecorderCount = 6;

// The process-wide catalogue, filled on first use.
const TnvRecoderManager& RecoderManager();

// The name of a model's picture: the model name with every "." replaced by "_".
std::string RecorderPictureName(const std::string& aModelName);

// The language table entry that says how a recording ended, by the record's stop status.
int StopStatusTextId(uint8_t aStopStatus);
