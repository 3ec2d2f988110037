/*
 * Tests the reader's stored settings against registry files that the fixture redirects. It checks
 * the defaults before anything is written, the values read back after writing, values of an
 * unexpected type falling back to their defaults, and writes that fail. It also checks that clinic
 * settings are looked up in the user's key first, then the machine's, then the record's own value.
 */
#include <gtest/gtest.h>

#include "app/ReaderSettings.h"
#include "platform/Registry.h"
#include "support/SettingsFixture.h"

namespace {

class ReaderSettingsTest : public SettingsFixture {
 protected:
  // Writes the machine-wide registry file in the fixture's folder; ClinicSetting consults it after
  // the user's file.
  void WriteMachineFile(const std::string& text) {
    std::ofstream(fDir / "machine.reg", std::ios::binary) << text;
  }
};

}  // namespace

TEST_F(ReaderSettingsTest, DefaultsUntilWrittenThenWhatWasWritten) {
  EXPECT_EQ(ReadDevMode(), dmUsb);
  EXPECT_FALSE(ReadLangCode().has_value());
  const TTransferSetup defaults = ReadTransferSetup();
  EXPECT_TRUE(defaults.SaveBse);
  EXPECT_FALSE(defaults.SaveEdf);
  EXPECT_EQ(defaults.FolderMode, fmRoot);
  EXPECT_TRUE(defaults.FilterAds && defaults.FilterHf && defaults.Filter50);

  ASSERT_TRUE(WriteDevMode(dmBle));
  ASSERT_TRUE(WriteLangCode(22));
  ASSERT_TRUE(WriteTransferSetup({false, true, fmDate, false, false, false}));
  EXPECT_EQ(ReadDevMode(), dmBle);
  EXPECT_EQ(ReadLangCode(), 22);
  const TTransferSetup stored = ReadTransferSetup();
  EXPECT_FALSE(stored.SaveBse);
  EXPECT_TRUE(stored.SaveEdf);
  EXPECT_EQ(stored.FolderMode, fmDate);
  EXPECT_FALSE(stored.FilterAds || stored.FilterHf || stored.Filter50);

  // The three filter switches are stored under this separate key, and no other value is there.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Brennic\\Norvik\\V200\\ReaderEx"));
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ADS", "F50", "HF"}));
}

TEST_F(ReaderSettingsTest, ValuesOfAnotherTypeReadAsDefaultsAndUnwritableSettingsSayFalse) {
  // DevMode is stored as a string, and FolderMode and SaveBse hold values the reader does not
  // accept, so each read below returns its default.
  WriteUserFile(
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Brennic\\NVReader]\n"
      "\"DevMode\"=\"1\"\n\"FolderMode\"=dword:00000007\n\"SaveBse\"=\"no\"\n");
  EXPECT_EQ(ReadDevMode(), dmUsb);
  EXPECT_EQ(ReadTransferSetup().FolderMode, fmRoot);
  EXPECT_TRUE(ReadTransferSetup().SaveBse);
  // Once the user file cannot be written, each write call reports false.
  BlockUserFile();
  EXPECT_FALSE(WriteDevMode(dmBle));
  EXPECT_FALSE(WriteTransferSetup({}));
}

TEST_F(ReaderSettingsTest, TheUsersClinicWinsOverTheMachinesAndBothOverTheRecords) {
  const std::string machine =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennic\\Norvik\\V200]\n\"Hospital\"=\"A\"\n";
  const std::string user =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Brennic\\Norvik\\V200]\n\"Hospital\"=\"B\"\n"
      "\"User\"=\"\"\n";
  EXPECT_EQ(ClinicSetting("Hospital", "Record's clinic"), "Record's clinic");
  WriteMachineFile(machine);
  EXPECT_EQ(ClinicSetting("Hospital", "Record's clinic"), "A");
  WriteUserFile(user);
  EXPECT_EQ(ClinicSetting("Hospital", "Record's clinic"), "B");
  EXPECT_EQ(ClinicSetting("User", "Dr. R"), "Dr. R") << "an empty value counts as missing";
}
