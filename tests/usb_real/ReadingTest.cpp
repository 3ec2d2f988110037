// Whole readings through the real USB library: the recorder's file list, the record downloaded
// through its bulk endpoints, and the faults that end a reading.
#include <gtest/gtest.h>

#include <vector>

#include "DaziWriter.h"
#include "RealUsbFixture.h"
#include "TestBytes.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::vector<fs::path> FilesIn(const fs::path& aFolder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(aFolder)) files.push_back(entry.path());
  return files;
}

using RealUsbReadingTest = RealUsbTest;

TEST_F(RealUsbReadingTest, ReadsTheRecordWhole) {
  TRecorder& recorder = AddRecorder();
  const Bytes record = dazi::BuildSineRecord("Anna Berg", 240);
  recorder.Model.AddFile("R0001.bse", record, {});

  OpenRecorderAndListRecords();
  ASSERT_EQ(Control().InvList().size(), 1u);
  EXPECT_EQ(Control().InvList()[0].PatientName, "Anna Berg");
  EXPECT_FALSE(Control().InvList()[0].HasError);

  Control().SetSelectedInvInd(0);
  const fs::path written = Download();
  EXPECT_EQ(Control().ErrorCount(), 0) << Control().ErrorMessage();
  EXPECT_TRUE(ReadFileBytes(written) == record)
      << "the downloaded record differs from the served one";
  EXPECT_EQ(FilesIn(fOut), std::vector<fs::path>{written});
}

// The recorder lost or silent in the middle of the download. Listing and selecting the record
// read its header and trailer first; portion 20 lies in the second of the three chunks of the
// copy of this 130 KB record.
struct TBrokenDownload {
  const char* Name;
  TRecorderFaults Faults;
  friend void PrintTo(const TBrokenDownload& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class BrokenRealUsbReadingTest : public RealUsbTest,
                                 public ::testing::WithParamInterface<TBrokenDownload> {};

TEST_P(BrokenRealUsbReadingTest, EndsWithAnErrorAndNoRecord) {
  TRecorder& recorder = AddRecorder();
  recorder.Model.AddFile("R0001.bse", dazi::BuildSineRecord("Anna Berg", 240), {});
  recorder.Model.SetFaults(GetParam().Faults);
  Control(1000);
  OpenRecorderAndListRecords();
  ASSERT_EQ(Control().InvList().size(), 1u);
  Control().SetSelectedInvInd(0);

  Download();
  EXPECT_NE(Control().ErrorCount(), 0);
  // The copy had got past its first chunk: the fault struck in the middle of the download.
  const std::string message = Control().ErrorMessage();
  EXPECT_EQ(message.rfind("Read error at byte ", 0), 0u) << message;
  EXPECT_EQ(message.rfind("Read error at byte 0:", 0), std::string::npos) << message;
  EXPECT_TRUE(FilesIn(fOut).empty());
}

TRecorderFaults PulledOutAfterPortion(int aPortions) {
  TRecorderFaults faults;
  faults.DisconnectAfterPortions = aPortions;
  return faults;
}

TRecorderFaults SilentFromPortion(int aPortion) {
  TRecorderFaults faults;
  faults.NoReplyToPortion = aPortion;
  return faults;
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenRealUsbReadingTest,
                         ::testing::Values(TBrokenDownload{"PulledOut", PulledOutAfterPortion(20)},
                                           TBrokenDownload{"Silent", SilentFromPortion(20)}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
