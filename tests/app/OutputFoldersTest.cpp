/*
 * Checks how recording files are named and placed, and how a reading's target is checked and
 * confirmed, using real files under the fixture's folder. OutputFoldersTest fixes the short date
 * format and the records folder, so expected names can be written as literals. Record gives every
 * record the same start time, and Touch makes a one-byte file together with its folders. The cases
 * that script user answers also count how often each question is asked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "app/OutputFolders.h"
#include "platform/DateTime.h"
#include "support/SettingsFixture.h"

namespace fs = std::filesystem;

namespace {

class OutputFoldersTest : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    // The process-wide format is saved here so TearDown can put it back for later tests.
    fOldDateFormat = FormatSettings().ShortDateFormat;
    SetShortDateFormat("DD.MM.YYYY");
    // Expected names are appended directly to fRecords, so it keeps its trailing slash.
    fRecords = (fDir / "records").string() + "/";
  }
  void TearDown() override {
    SetShortDateFormat(fOldDateFormat);
    SettingsFixture::TearDown();
  }
  static TInvInfo Record(const std::string& name) {
    TInvInfo d;
    d.PatientName = name;
    // This fixed start produces the _05.03.2021_14_07_09 suffix that every expected name carries
    // under the DD.MM.YYYY format.
    d.StartRecordTime = EncodeDateTime(2021, 3, 5, 14, 7, 9, 0);
    return d;
  }
  static void Touch(const std::string& fileName) {
    fs::create_directories(fs::path(fileName).parent_path());
    std::ofstream(fileName) << "x";
  }
  std::string fOldDateFormat;
  std::string fRecords;
};

}  // namespace

// The table shows several rules. An empty name becomes "holter", and blanks, "/" and ":" become
// underscores. A name of ".." gives the folder "__" while the file keeps ".." followed by the date
// part, matching CleanFileName, which changes only names made wholly of dots. Cyrillic letters are
// kept.
TEST_F(OutputFoldersTest, NamesFilesAndFoldersAfterThePatientAndTheStart) {
  struct Case {
    const char* name;
    TSaveFolderMode mode;
    const char* expected;
  };
  for (const Case& c : {
           Case{"Patient A.B.", fmRoot, "Patient_A.B._05.03.2021_14_07_09.bse"},
           Case{"Patient A.B.", fmName, "Patient_A.B./Patient_A.B._05.03.2021_14_07_09.bse"},
           Case{"Patient A.B.", fmDate, "05.03.2021/Patient_A.B._05.03.2021_14_07_09.bse"},
           Case{"", fmRoot, "holter_05.03.2021_14_07_09.bse"},
           Case{"", fmName, "holter/holter_05.03.2021_14_07_09.bse"},
           Case{"A/B: C", fmName, "A_B__C/A_B__C_05.03.2021_14_07_09.bse"},
           Case{"..", fmName, "__/.._05.03.2021_14_07_09.bse"},
           Case{"Иванов И.", fmRoot, "Иванов_И._05.03.2021_14_07_09.bse"},
       }) {
    EXPECT_EQ(GetInvFileName(Record(c.name), c.mode, fRecords), fRecords + c.expected) << c.name;
  }
  // The date part follows the process's short date format; its separators are cleaned too.
  SetShortDateFormat("yyyy/mm/dd");
  // With "/" as the date separator, the date would contain path separators; the expected name
  // shows each one turned into "_", in the folder and in the file alike.
  SetDateSeparator('/');
  EXPECT_EQ(GetInvFileName(Record("P"), fmDate, fRecords),
            fRecords + "2021_03_05/P_2021_03_05_14_07_09.bse");
  // Restored here, because TearDown restores only the short date format.
  SetDateSeparator('.');
}

TEST(OutputFolders, CleanTurnsBlanksControlsAndForbiddenCharactersIntoUnderscores) {
  EXPECT_EQ(CleanFileName(std::string("a b\tc\x01\x1f") + '\0' + "\"*/:<>?\\|d.e-f"),
            "a_b_c____________d.e-f");
  // A name made only of dots becomes one underscore per dot, while "a.." is kept as it is.
  EXPECT_EQ(CleanFileName("."), "_");
  EXPECT_EQ(CleanFileName("..."), "___");
  EXPECT_EQ(CleanFileName("a.."), "a..");
  EXPECT_EQ(CleanFileName("Müller"), "Müller");
}

// The .info file alone does not count, while each of .hdl, .hds, .edf and .bse does, but only in
// the folder of the mode asked about. Each file is removed again, so the next extension is tested
// on its own.
TEST_F(OutputFoldersTest, ARecordIsPresentWhenAnyOfItsFourFilesExistsInTheModesFolder) {
  const TInvInfo d = Record("Patient A.B.");
  const std::string byName = GetInvFileName(d, fmName, fRecords);
  EXPECT_FALSE(IsInvPresent(d, fmName, fRecords));
  Touch(fs::path(byName).replace_extension(".info").string());
  EXPECT_FALSE(IsInvPresent(d, fmName, fRecords));
  for (const char* extension : {".hdl", ".hds", ".edf", ".bse"}) {
    const std::string file = fs::path(byName).replace_extension(extension).string();
    Touch(file);
    EXPECT_TRUE(IsInvPresent(d, fmName, fRecords)) << extension;
    EXPECT_FALSE(IsInvPresent(d, fmDate, fRecords)) << extension;
    fs::remove(file);
  }
}

TEST_F(OutputFoldersTest, AnExistingEdfCountsOnlyWhenEdfIsChosenAndReplacingKeepsIt) {
  const std::string r = GetInvFileName(Record("P"), fmDate, fRecords);
  const auto with = [&](const char* extension) {
    return fs::path(r).replace_extension(extension).string();
  };
  // Even with no files present, the call creates the record's folder.
  EXPECT_EQ(CheckBeforeReading(r, true), rcReady);
  EXPECT_TRUE(fs::is_directory(fs::path(r).parent_path())) << "the folder is made first";

  Touch(with(".edf"));
  EXPECT_EQ(CheckBeforeReading(r, true), rcExisting);
  EXPECT_EQ(CheckBeforeReading(r, false), rcReady);
  for (const char* extension : {".hdp", ".hdm", ".bse", ".info"}) Touch(with(extension));
  EXPECT_EQ(CheckBeforeReading(r, false), rcExisting);

  DeleteReplacedFiles(r);
  EXPECT_TRUE(fs::exists(r)) << "the reading itself replaces the record file";
  EXPECT_FALSE(fs::exists(with(".hdp")));
  EXPECT_FALSE(fs::exists(with(".hdm")));
  EXPECT_TRUE(fs::exists(with(".edf")));
  EXPECT_TRUE(fs::exists(with(".info")));
}

// int64_t{64} << 20 is 64 MiB: the value measured for a folder that does not exist yet must lie
// within that of the value for the existing one.
TEST_F(OutputFoldersTest, FreeSpaceIsMeasuredOnTheDriveEvenBeforeTheFolderExists) {
  const int64_t free = FreeSpaceFor((fDir / "x.bse").string());
  EXPECT_GT(free, 0);
  const int64_t deep = FreeSpaceFor((fDir / "no" / "such" / "folder" / "x.bse").string());
  EXPECT_GT(deep, 0);
  EXPECT_LT(std::abs(deep - free), int64_t{64} << 20);
  EXPECT_GE(cMinFreeSpace, int64_t{48} << 20);
}

// An existing application folder keeps the records in its records subfolder, and a missing one
// sends them under XDG_DATA_HOME; the variable is process-wide, so it is unset afterwards.
TEST_F(OutputFoldersTest, RecordsLieBesideTheApplicationOrInTheUsersDataFolder) {
  EXPECT_EQ(RecordsFolder(fDir.string()), fDir.string() + "/records/");
  setenv("XDG_DATA_HOME", (fDir / "data").c_str(), 1);
  EXPECT_EQ(RecordsFolder((fDir / "missing").string()),
            (fDir / "data").string() + "/NV-Reader/records/");
  unsetenv("XDG_DATA_HOME");
}

// Only 1 and 2 map to other modes; any other stored number, negatives included, reads as fmRoot.
TEST(OutputFolders, StoredFolderModesOutsideTheKnownOnesReadAsRoot) {
  EXPECT_EQ(SaveFolderModeOf(0), fmRoot);
  EXPECT_EQ(SaveFolderModeOf(1), fmName);
  EXPECT_EQ(SaveFolderModeOf(2), fmDate);
  EXPECT_EQ(SaveFolderModeOf(3), fmRoot);
  EXPECT_EQ(SaveFolderModeOf(-1), fmRoot);
}

// All cases use the same record. The .edf and .hdp exist only in EdfPresent cases and are removed
// at the end of each case, so no case sees another's files.
TEST_F(OutputFoldersTest, TheUserDecidesAboutARecordReadBeforeAndAboutLowSpace) {
  const std::string r = GetInvFileName(Record("P"), fmName, fRecords);
  const std::string edf = fs::path(r).replace_extension(".edf").string();
  const std::string hdp = fs::path(r).replace_extension(".hdp").string();
  // Each case scripts the answers; the free space rises by 8 MiB at every look.
  struct Case {
    const char* Name;
    bool EdfPresent;
    std::vector<TReplaceAnswer> Replace;
    int64_t FreeMiB;
    std::vector<bool> Retry;
    bool Starts;
    int ReplaceQuestions, SpaceQuestions;
  };
  const Case cases[] = {
      {"nothing read before, space enough", false, {}, 100, {}, true, 0, 0},
      {"only the edf present, replaced", true, {raReplace}, 100, {}, true, 1, 0},
      {"only the edf present, cancelled", true, {raCancel}, 100, {}, false, 1, 0},
      {"question closed, asked again", true, {raAskAgain, raCancel}, 100, {}, false, 2, 0},
      {"replaced, then low space retried", true, {raReplace}, 40, {true}, true, 1, 1},
      {"40 MiB free, retried until enough", false, {}, 40, {true, true}, true, 0, 1},
      {"40 MiB free, given up", false, {}, 40, {false}, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.EdfPresent) {
      Touch(edf);
      Touch(hdp);
    }
    size_t replaceAsked = 0, spaceAsked = 0;
    int64_t free = c.FreeMiB << 20;
    // at() takes the scripted answers in order, so a question asked more often than scripted
    // throws and fails the case. std::exchange returns the current free space and raises it by 8
    // MiB. In "40 MiB free, retried until enough", the first look sees 40 MiB and asks once; after
    // the answer true, the look at 48 MiB asks nothing, so the second answer is never used.
    TReadingQuestions questions{
        .AskReplace = [&] { return c.Replace.at(replaceAsked++); },
        .AskRetryLowSpace = [&] { return c.Retry.at(spaceAsked++); },
        .FreeSpace = [&](const std::string&) { return std::exchange(free, free + (8 << 20)); },
    };
    EXPECT_EQ(ConfirmReadingTarget(r, true, questions), c.Starts);
    EXPECT_EQ(replaceAsked, static_cast<size_t>(c.ReplaceQuestions));
    EXPECT_EQ(spaceAsked, static_cast<size_t>(c.SpaceQuestions));
    EXPECT_TRUE(fs::is_directory(fs::path(r).parent_path()));
    EXPECT_TRUE(fs::exists(edf) == c.EdfPresent) << "the .edf is replaced by the new export only";
    EXPECT_TRUE(fs::exists(hdp) == c.EdfPresent)
        << "the earlier reading stays whole until the new one has completed";
    fs::remove(edf);
    fs::remove(hdp);
  }
}

TEST_F(OutputFoldersTest, AReadingIsCompleteOnlyWhenItWroteEveryFileAnew) {
  const std::string r = GetInvFileName(Record("P"), fmRoot, fRecords);
  const auto with = [&](const char* extension) {
    return fs::path(r).replace_extension(extension).string();
  };
  // A file written complete is renamed into place, as a reading does.
  const auto writeAnew = [&](const std::string& name) {
    Touch(name + ".part");
    fs::rename(name + ".part", name);
  };

  // The flags choose what must be written: the first one asks for the record file and the second
  // for the .edf. The .info is required too in every use shown here.
  const TReadingOutputs nothingYet(r, true, true);
  EXPECT_FALSE(nothingYet.AllWritten());
  writeAnew(r);
  EXPECT_FALSE(nothingYet.AllWritten()) << "the .edf and .info are missing";
  writeAnew(with(".edf"));
  writeAnew(with(".info"));
  EXPECT_TRUE(nothingYet.AllWritten());

  // Made while the earlier reading's files exist, it reports false until each of them has been
  // written again.
  const TReadingOutputs again(r, true, true);
  EXPECT_FALSE(again.AllWritten()) << "the files of the earlier reading are not this one's";
  writeAnew(r);
  EXPECT_FALSE(again.AllWritten());
  writeAnew(with(".edf"));
  writeAnew(with(".info"));
  EXPECT_TRUE(again.AllWritten());

  EXPECT_TRUE(TReadingOutputs(r, false, false).AllWritten()) << "nothing asked, nothing missing";
  const TReadingOutputs edfOnly(r, false, true);
  // r is removed after edfOnly is made, which shows that the record file does not matter when it
  // is not asked for.
  fs::remove(r);
  writeAnew(with(".edf"));
  writeAnew(with(".info"));
  EXPECT_TRUE(edfOnly.AllWritten()) << "the .bse is not asked for";
}
