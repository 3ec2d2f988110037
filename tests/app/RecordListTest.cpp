/*
 * Tests how stored records become rows of the record list: the texts for patient, start time,
 * duration and read status. It also checks when a record counts as read, which is when its
 * exported file exists in the records folder for the chosen folder mode, and which row gets the
 * focus. The fixture loads the English texts, sets a date format and gives each test a temporary
 * records folder that is removed afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/RecordList.h"
#include "localization/LanguageChoice.h"
#include "localization/yConsts.h"

namespace fs = std::filesystem;

namespace {

class RecordListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadLanguage("LangEnglish"));
    // The pattern has slashes but the separator is '.', and the expected dates show dots, so the
    // separator replaces the slash.
    fFormat.ShortDateFormat = "dd/mm/yyyy";
    fFormat.DateSeparator = '.';
    char pattern[] = "/tmp/nvrows-XXXXXX";
    fRecords = std::string(mkdtemp(pattern)) + "/";
  }
  void TearDown() override {
    // Resets the global constant list so the loaded language stays in this test.
    GlobalConstList().Initialize();
    fs::remove_all(fRecords);
  }

  static TInvInfo Record(const std::string& aName, int32_t aSeconds) {
    TInvInfo d;
    d.PatientName = aName;
    d.EcgLength = aSeconds;
    d.StartRecordTime = EncodeDateTime(2021, 3, 5, 14, 7, 9, 0);
    return d;
  }

  TFormatSettings fFormat;
  std::string fRecords;
};

TEST_F(RecordListTest, RowsShowNameDateDurationAndStatus) {
  struct Case {
    TInvInfo Record;
    bool Read;
    TRecordListRow Expected;
  };
  // Durations are hours:minutes with the seconds dropped. 3725 s is 1 h 2 min 5 s, shown as 01:02.
  // 59 s shows as 00:00. 100*3600+3599 s shows as 100:59, so the hours are not cut to two digits.
  // An empty name shows a placeholder text.
  const std::vector<Case> cases = {
      {Record("Anna Berg", 3725),
       false,
       {"Anna Berg", "05.03.2021 14:07:09", "01:02", false, "Not Read"}},
      {Record("", 59), true, {"Without a name", "05.03.2021 14:07:09", "00:00", true, "Read"}},
      {Record("B", 100 * 3600 + 3599),
       false,
       {"B", "05.03.2021 14:07:09", "100:59", false, "Not Read"}},
  };
  for (const Case& c : cases) {
    const TRecordListRow row = RecordListRow(c.Record, c.Read, fFormat);
    SCOPED_TRACE(row.Patient);
    EXPECT_EQ(row.Patient, c.Expected.Patient);
    EXPECT_EQ(row.Date, c.Expected.Date);
    EXPECT_EQ(row.Duration, c.Expected.Duration);
    EXPECT_EQ(row.Read, c.Expected.Read);
    EXPECT_EQ(row.Status, c.Expected.Status);
  }
}

TEST_F(RecordListTest, ARecordIsReadWhenItsFileIsInTheRecordsFolderOfTheMode) {
  const std::vector<TInvInfo> records = {Record("Anna Berg", 60), Record("", 60)};
  // Only the .edf export of the first record is created, at the path the name folder mode gives.
  // The second record is not read, and under the root mode the first is not read either.
  const std::string named = GetInvFileName(records[0], fmName, fRecords);
  fs::create_directories(fs::path(named).parent_path());
  std::ofstream(fs::path(named).replace_extension(".edf"));

  const auto byName = RecordListRows(records, fmName, fRecords, fFormat);
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName[0].Status, "Read");
  EXPECT_EQ(byName[1].Status, "Not Read");
  EXPECT_EQ(RecordListRows(records, fmRoot, fRecords, fFormat)[0].Status, "Not Read");
}

TEST_F(RecordListTest, TheListFocusesTheLastRecordNotReadYet) {
  const auto rows = [](std::vector<bool> aRead) {
    std::vector<TRecordListRow> result;
    for (const bool read : aRead) {
      TRecordListRow row;
      row.Read = read;
      result.push_back(row);
    }
    return result;
  };
  struct Case {
    std::vector<bool> Read;
    int32_t Selected;
    int32_t Focused;
  };
  // Each case gives the read flags, the selected row and the expected focus. Unread row 2 wins
  // over selection 3. When all rows are read, a valid selection is kept, and an out-of-range one
  // (5 or -1) falls back to row 0. An empty list gives -1.
  const std::vector<Case> cases = {
      {{false, true, false, true}, 3, 2},
      {{true, true, true}, 1, 1},
      {{true, true, true}, 5, 0},
      {{true, true}, -1, 0},
      {{}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Read) + " selected " + std::to_string(c.Selected));
    EXPECT_EQ(FocusedRecordRow(rows(c.Read), c.Selected), c.Focused);
  }
}

}  // namespace
