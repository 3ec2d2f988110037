/*
 * Tests the recorder catalogue. Lookup by model code matches only the exact code, so case matters.
 * Any other code returns index 0 with placeholder fields, and the model code field echoes the code
 * asked for. The file also covers the picture name derived from a model name and the text id
 * chosen for each stop status.
 */
#include <gtest/gtest.h>

#include "app/NV2Recoders.h"

TEST(RecorderCatalogueTest, ModelsAreFoundByTheirExactCode) {
  struct Case {
    std::string Model;
    int32_t Index;
    std::string Manufacturer, ModelName, Interface;
  };
  const Case cases[] = {
      {"RX-170", 5, "JSC \"Brennic\"", "RX.17", "Bluetooth LE/USB"},
      {"RX-140", 2, "JSC \"Brennic\"", "RX.14", "Bluetooth LE/USB"},
      {"PULSAR", 6, "Harlow Medical LLC", "PULSARX", "Bluetooth LE"},
      {"rx-170", 0, "Unkwnown", "rx-170", "N/A"},
      {"", 0, "Unkwnown", "", "N/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Model);
    int32_t index = -1;
    const TnvRecoderInfo row = RecoderManager().SearchByModel(c.Model, index);
    EXPECT_EQ(index, c.Index);
    EXPECT_EQ(row.rModelCode, c.Model);
    EXPECT_EQ(row.rManufacturer, c.Manufacturer);
    EXPECT_EQ(row.rModelName, c.ModelName);
    EXPECT_EQ(row.rInterface, c.Interface);
  }
  // Every descriptive field of an unknown model, not only the ones checked above, reads as the
  // placeholder.
  int32_t index = -1;
  const TnvRecoderInfo unknown = RecoderManager().SearchByModel("X-1", index);
  EXPECT_EQ(unknown.rParameters, "N/A");
  EXPECT_EQ(unknown.rIndicator, "N/A");
  EXPECT_EQ(unknown.rMemory, "N/A");
  EXPECT_EQ(RecoderManager().Count(), 7);
}

TEST(RecorderCatalogueTest, PictureNamesAndStopTexts) {
  // Dots in the model name become underscores, and a name without dots is kept as it is.
  EXPECT_EQ(RecorderPictureName("RX.16.1"), "RX_16_1");
  EXPECT_EQ(RecorderPictureName("PULSARX"), "PULSARX");
  // Several statuses share a text id: 2 and 9 share one, and 0, 1, 10 and 255 all map to the same
  // last id.
  const std::pair<int, int> stops[] = {{6, 2190}, {8, 2191}, {4, 2192},  {7, 2193},
                                       {5, 2194}, {3, 2195}, {2, 2196},  {9, 2196},
                                       {0, 2197}, {1, 2197}, {10, 2197}, {255, 2197}};
  for (const auto& [status, id] : stops) EXPECT_EQ(StopStatusTextId(status), id) << status;
}
