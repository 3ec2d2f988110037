/*
 * Tests the reader control on records made by the test writer: listing an archive folder, writing
 * the patient card in the system's 8-bit code page, finishing a downloaded record into its record,
 * EDF+ and card files, and the signal filter used when no signal is wrapped. Each test works in
 * its own temporary folder named after the process id and test name, and the fixture records every
 * progress event.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "container/DaziRecordFile.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/MainThread.h"
#include "readers/BaseReaderControl.h"
#include "readers/RecordFinisher.h"
#include "support/DaziWriter.h"

namespace fs = std::filesystem;

namespace {

// One channel at 250 Hz with 250 × 60 = 15000 samples and three beats; the address line break and
// the Cyrillic doctor name exercise the card conversions.
dazi::TRecordParams SmallRecord(const std::string& patientName) {
  dazi::TRecordParams p;
  p.Header.SampleRate = 250;
  p.Header.ChannelCount = 1;
  p.Header.Patient.Name = patientName;
  p.Header.Patient.Gender = 0;
  p.Header.Patient.Height = 180;
  p.Header.Patient.Weight = 75;
  p.Header.Patient.Address = "Line one\r\nLine two";
  p.Header.Patient.Doctor = "Dr. Петров";
  p.Header.Patient.Organization = "Clinic";
  p.Header.Patient.BirthYear = 1951;
  p.Header.Patient.BirthMonth = 5;
  p.Header.Patient.BirthDay = 2;
  p.Ecg = {dazi::SineWave(250 * 60, 250, 400)};  // one 51-second EDF+ data record
  p.Beats = {{500, 60}, {1500, 60}, {19000, 60}};
  return p;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ReaderControlTest : public ::testing::Test {
 protected:
  ReaderControlTest() {
    // The pid and test name keep concurrent runs apart; remove_all clears whatever an earlier run
    // left.
    dir = fs::temp_directory_path() /
          ("nv-readers-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    control.SetOnProgress([this](TObject*, TProgressEventMode mode, int32_t value, bool&) {
      progress.emplace_back(mode, value);
    });
  }
  ~ReaderControlTest() override { fs::remove_all(dir); }

  std::string Folder() const { return dir.string() + "/"; }

  TEventLoop loop;
  fs::path dir;
  TBaseReaderControl control;
  std::vector<std::pair<TProgressEventMode, int32_t>> progress;
};

}  // namespace

TEST_F(ReaderControlTest, ListsAnArchiveFolderInNumberOrderWithDamagedFilesMarked) {
  for (const char* name : {"10.bse", "2.bse", "a.bse"})
    dazi::SaveDaziRecord(Folder() + name, SmallRecord(name));
  std::ofstream(dir / "b.bse") << "not a record";
  std::ofstream(dir / "notes.txt") << "ignored";
  int updates = 0;
  control.SetOnInvListUpdated([&](TObject*) { ++updates; });

  control.FileListByPath(Folder());

  ASSERT_EQ(control.InvCount(), 4);
  // 2 comes before 10, so numeric names compare by value; the unreadable b.bse stays listed, and
  // notes.txt is skipped.
  const char* order[] = {"2.bse", "10.bse", "a.bse", "b.bse"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(control.GetInvList(i).FileName, Folder() + order[i]);
  // The patient name comes from the record header, which SmallRecord filled with the file name.
  EXPECT_EQ(control.GetInvList(0).PatientName, "2.bse");
  EXPECT_FALSE(control.GetInvList(2).HasError);
  EXPECT_TRUE(control.GetInvList(3).HasError);
  EXPECT_EQ(updates, 1);
  // Index 4 is one past the end.
  EXPECT_THROW(control.GetInvList(4), ERangeError);

  control.SetSelectedInvInd(5);  // outside the list: nothing changes
  EXPECT_EQ(control.SelectedInvInd(), -1);
  control.SetSelectedInvInd(1);
  EXPECT_EQ(control.SelectedInv().FileName, Folder() + "10.bse");
}

TEST_F(ReaderControlTest, WritesThePatientCardInTheEightBitCodePageWithCrLf) {
  // Code page 1251 turns each Cyrillic letter into one byte; the date settings are changed and
  // restored around the single call.
  SetSystemCodePageOverride(1251);
  const std::string record = Folder() + "card.bse";
  dazi::SaveDaziRecord(record, SmallRecord("Иванов Иван"));
  auto file = std::make_unique<TDaziRecordFile>(record, rfmRead);
  TFormatSettings previous = FormatSettings();
  SetShortDateFormat("dd/mm/yyyy");
  SetDateSeparator('.');
  SavePatientInfoFile(*file, record);
  SetShortDateFormat(previous.ShortDateFormat);
  SetDateSeparator(previous.DateSeparator);
  SetSystemCodePageOverride(0);

  // For example, 1951-05-02 in the format dd/mm/yyyy with separator dot gives 02.05.1951, gender 0
  // gives M, and the CR and LF of the address each become a space, leaving two.
  const std::string expected =
      "Name\t\xC8\xE2\xE0\xED\xEE\xE2 \xC8\xE2\xE0\xED\r\n"
      "Birthdate\t02.05.1951\r\n"
      "Sex\tM\r\n"
      "Height\t180\r\n"
      "Weight\t75\r\n"
      "Address\tLine one  Line two\r\n"
      "Doctor\tDr. \xCF\xE5\xF2\xF0\xEE\xE2\r\n"
      "MedicalInstitution\tClinic\r\n"
      "Note\t\r\n";
  EXPECT_EQ(ReadBytes(dir / "card.info"), expected);
}

TEST_F(ReaderControlTest, FinishingPutsTheReadingsFilesInPlaceOnlyWhenAllAreComplete) {
  // What is under a final name afterwards: nothing, a file of an earlier reading, or this one's.
  enum TFile { kNone, kEarlier, kNew };
  struct Case {
    const char* name;
    // earlier writes files of a previous reading under the three final names first; damaged saves
    // a truncated record; cancelExport cancels at the first pmConvert progress.
    bool saveEdf, keepRecord, damaged, cancelExport, earlier;
    TFile record, edf, info;
    int errors;
  } cases[] = {
      {"EDF+ only: the record file goes", true, false, false, false, false, kNone, kNew, kNew, 0},
      {"both kept", true, true, false, false, false, kNew, kNew, kNew, 0},
      {"record file only", false, true, false, false, false, kNew, kNone, kNone, 0},
      {"export fails: the record is kept", true, false, true, false, false, kNew, kNone, kNone, 1},
      {"export cancelled: the record is kept", true, true, false, true, false, kNew, kNone, kNone,
       1},
      {"a re-reading replaces all", true, true, false, false, true, kNew, kNew, kNew, 0},
      {"a re-reading of EDF+ only", true, false, false, false, true, kNone, kNew, kNew, 0},
      {"a failed re-reading keeps the earlier files", true, true, true, false, true, kEarlier,
       kEarlier, kEarlier, 1},
      {"a cancelled re-reading keeps the earlier files", true, false, false, true, true, kEarlier,
       kEarlier, kEarlier, 1},
  };
  const std::string earlier = "an earlier reading";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record = Folder() + "r.bse";
    // The folder is emptied for each case, so leftovers from the previous case cannot pass as
    // earlier files.
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.earlier)
      for (const char* name : {"r.bse", "r.edf", "r.info"}) std::ofstream(dir / name) << earlier;
    // The record exists only under the replacement's temporary name; finishing decides what
    // reaches the final names.
    TFileReplacement downloaded(record);
    if (c.damaged)
      std::ofstream(downloaded.TemporaryName()) << "truncated";
    else
      dazi::SaveDaziRecord(downloaded.TemporaryName(), SmallRecord("A"));
    // Kept to compare with the final record file afterwards.
    const std::string newRecord = ReadBytes(downloaded.TemporaryName());
    progress.clear();
    // A fresh control for each case starts with no errors and its own settings.
    TBaseReaderControl finisher;
    finisher.SetOnProgress([&](TObject*, TProgressEventMode mode, int32_t value, bool& cancel) {
      progress.emplace_back(mode, value);
      if (mode == pmConvert && c.cancelExport) cancel = true;
    });
    finisher.SetSaveEdf(c.saveEdf);
    finisher.SetSaveOriginalInvFile(c.keepRecord);

    finisher.FinishRecordFile(downloaded);

    const auto state = [&](const char* name) {
      if (!fs::exists(dir / name)) return kNone;
      return ReadBytes(dir / name) == earlier ? kEarlier : kNew;
    };
    EXPECT_EQ(state("r.bse"), c.record);
    EXPECT_EQ(state("r.edf"), c.edf);
    EXPECT_EQ(state("r.info"), c.info);
    if (c.record == kNew) EXPECT_EQ(ReadBytes(record), newRecord);
    // A damaged record and a cancelled export each count as one error.
    EXPECT_EQ(finisher.ErrorCount(), c.errors);
    ASSERT_FALSE(progress.empty());
    // Whatever happened, progress ends with pmEnd and the value 0.
    EXPECT_EQ(progress.back(), std::make_pair(pmEnd, 0));
    // Nothing half-written is left behind under any name.
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  }
}

TEST_F(ReaderControlTest, SignalFilterAnswersAsAnEmptySignalWithoutAWrappedOne) {
  TEcgSignalFilter& filter = control.EcgSignal();
  // Without a wrapped signal the filter reports no channels, a rate of 1 rather than 0 and a scale
  // of 1.0.
  EXPECT_EQ(filter.EcgChannelCount(), 0);
  EXPECT_EQ(filter.EcgMeasFreq(), 1);
  EXPECT_FLOAT_EQ(filter.OneMillivoltValue(), 1.0f);
  EXPECT_TRUE(filter.GetEcgChannelBuf(0, 0, 10).empty());

  const std::string record = Folder() + "s.bse";
  dazi::SaveDaziRecord(record, SmallRecord("A"));
  TDaziRecordFile file(record, rfmRead);
  // Once a signal is wrapped, the rate and samples pass straight through from the file.
  filter.SetEcgSignal(&file);
  EXPECT_EQ(filter.EcgMeasFreq(), 250);
  EXPECT_EQ(filter.GetEcgChannelBuf(0, 100, 50), file.GetEcgChannelBuf(0, 100, 50));
  // All three beats, at samples 500, 1500 and 19000, lie below sample 20000.
  EXPECT_EQ(filter.GetBeatChannelBuf(0, 20000).size(), 3u);
}
