/*
 * Checks the language tables against each other, against a pinned list of English wording, against
 * the built-in texts, and checks how a start language is chosen. ResourceStrings turns one XML
 * table into an id-to-text map, and the structural tests compare translations through that map.
 * Placeholders and Accelerators reduce a text to its format specifiers and its mnemonic count, so
 * a translation may differ in words but not in those. The LanguageChoice tests feed a stored code
 * or a system language id through StartLangCode and then LanguageOfCode. One test changes LC_ALL
 * and puts it back before asserting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "localization/LangResources.h"
#include "localization/LanguageChoice.h"
#include "localization/XMMF.h"
#include "localization/yConsts.h"
#include "platform/CodePage.h"
#include "platform/StrUtils.h"

namespace {

// Fails the test and returns an empty map when the Lang\ResourceStrings node is absent, so the
// callers then see no ids at all.
std::map<int, std::string> ResourceStrings(std::string_view table) {
  TXmlObject xml;
  xml.LoadFromStrings(SplitLines(table));
  std::map<int, std::string> out;
  const TxmlTEG* strings = xml.TegByPath("Lang\\ResourceStrings");
  EXPECT_NE(strings, nullptr);
  if (!strings) return out;
  for (int i = 0; i < strings->SubTEGs().Count(); ++i) {
    const TxmlTEG* entry = strings->SubTEGs().Items(i);
    const TXmlParam* value = entry->Params().SearchByName("Value");
    EXPECT_NE(value, nullptr) << entry->Name();
    // The id is the number after the first two characters of the entry name, so "RS2010" becomes
    // 2010. A repeated id keeps its first text and is reported as a failure. An entry without a
    // Value parameter is stored as an empty string after its failure is reported.
    const bool fresh =
        out.emplace(std::stoi(entry->Name().substr(2)), value ? value->Value() : "").second;
    EXPECT_TRUE(fresh) << "duplicate " << entry->Name();
  }
  return out;
}

// The format placeholders of a text in order ("%s", "%d", "%.2d" ...).
std::vector<std::string> Placeholders(const std::string& text) {
  // Example: "Error %d at directory creation \"%s\"" yields {"%d", "%s"}. Order matters because
  // the tables are compared as vectors.
  static const std::regex placeholder("%[-0-9.]*[sdxf]");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
       it != std::sregex_iterator(); ++it) {
    out.push_back(it->str());
  }
  return out;
}

// Counts mnemonic markers: an '&' followed by any character other than '&' counts once, and "&&"
// is a literal ampersand that is skipped as a pair. "Next &>" gives 1 and "A && B" gives 0. A lone
// '&' as the last character is never counted, because the loop stops one short of the end.
int Accelerators(const std::string& text) {
  int count = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') ++count;
    ++i;
  }
  return count;
}

// The English text of every id the rest of the system asks for.
const std::map<int, std::string> kEnglishTexts = {
    {12, "Filters"},
    {13, "Isolines"},
    {14, "High-pass 0,05Hz"},
    {15, "AC 50Hz"},
    {16, "Low-pass 75Hz"},
    {32, "Amplitude measurement"},
    {56, "12 channels"},
    {57, "6 (7) channels"},
    {58, "3 channels"},
    {59, "1 channel"},
    {61, "BPM"},
    {62, "msec"},
    {63, "HR"},
    {64, "RR"},
    {68, "Channel selection"},
    {69, "Remove measuring markers"},
    {70, "COE"},
    {76, "h"},
    {77, "Polarity"},
    {100, "NVReader_Help_EN.html"},
    {102, "Connection error"},
    {391, "Time dimension"},
    {409, "You must select at least one file format!"},
    {950, "not removable flash"},
    {951, "There is record converting"},
    {2010, "Delete selected records (%s)?"},
    {2034, "Delete Path%s\"%s\""},
    {2035, "Continue working with the reader"},
    {2036, "Reading of the record is complete"},
    {2037, "Failures at reading:"},
    {2038, "Reading is proceding"},
    {2039, " The record status "},
    {2103, "Next &>"},
    {2113, "The device for reading isn't selected"},
    {2114, "Put in card into the device"},
    {2115, "Error opening device"},
    {2117, "Fill the column \"Name\""},
    {2118, "Fill the column \"Date of birth\""},
    {2119, "Fill the column \"date of recording\""},
    {2122, "Is ready for reading"},
    {2123, "Error %d at directory creation \"%s\""},
    {2126, "There is not enough free space on the disc, check up repeatedly?"},
    {2127, "Reading in progress"},
    {2134, "The record is already in the archive"},
    {2135, "Detected devices "},
    {2140, "%s mm/mV"},
    {2141, "%s mm/s"},
    {2146, "Delete a measuring marker"},
    {2147, "Delete all markers"},
    {2148, "Sweep speed"},
    {2149, "ECG scale"},
    {2161, "USB connections detected: %d"},
    {2162, "Connect the recorder to the USB computer port"},
    {2163, "BLE devices detected: %d"},
    {2164, "No BLE devices detected"},
    {2165, "USB connection detection in progress..."},
    {2166, "Searching for Bluetooth devices"},
    {2168, "Reader control was not selected"},
    {2169, "Record was not found (USB) "},
    {2170, "The recorder is not in Holter mode. Select Holter mode?"},
    {2171, "The recorder is in recording mode. Stop recording?"},
    {2172, "Update record list error:"},
    {2184, "Ready &>"},
    {2185, "Without a name"},
    {2186, "Read"},
    {2187, "Not Read"},
    {2188, "Not selected record for the reading"},
    {2190, "Recording completed - \"By the time\""},
    {2191, "Recording stopped prematurely - \"Plug the adapter\""},
    {2192, "Recording stopped prematurely - \"By the button\""},
    {2193, "Recording stopped prematurely - \"Overflow memory recorder\""},
    {2194, "Recording stopped prematurely \"By draining the batteries\""},
    {2195, "Recording stopped prematurely \"By remove the battery or memory card\""},
    {2196, "Recording stopped prematurely \"Disabled ECG cable\""},
    {2197, "The reason for the termination has not been established"},
    {2199, "Select folder"},
    {2380, "&Add"},
    {2381, "&Replace"},
    {2840, "Close"},
    {2841, "Open the folder with the record files"},
    {3000, "Warning"},
    {3001, "Error"},
    {3003, "Information"},
    {3004, "Confirm"},
    {3005, "&Yes"},
    {3006, "&No"},
    {3007, "&Ok"},
    {3008, "&Cancel"},
    {3009, "&Help"},
    {3012, "&Abort"},
    {3013, "&Retry"},
    {3014, "&Ignore"},
    {3015, "&All"},
    {3016, "&No For All"},
    {3017, "&Yes For All"},
    {3081, "for 1 screen back"},
    {3082, "for 1 sec. back"},
    {3083, "for 1 sec. forward"},
    {3084, "for 1 screen forward"},
    {3085, "on"},
    {3086, "off"},
    {3087, "chnls"},
    // The wizard's own texts.
    {5101, "The reading did not complete"},
    {5110, "Reading: "},
    {5111, "Select discovery mode first"},
    {5112, "Error open selected device: "},
    {5113, "Save record in BSE format"},
    {5120, "Show archive"},
    {5121, "Hide archive"},
};

TEST(LanguageTables, AgreeWithEachOther) {
  const auto english = ResourceStrings(LangEnglishXml());
  const std::map<std::string, std::map<int, std::string>> others = {
      {"Russian", ResourceStrings(LangRussianXml())},
      {"Ukrainian", ResourceStrings(LangUkrainianXml())},
  };
  // Only English texts are checked for blankness here; translated texts are checked inside the
  // loop below.
  for (const auto& [id, text] : english) {
    EXPECT_FALSE(Trim(text).empty()) << "English RS" << id;
  }
  for (const auto& [language, table] : others) {
    // Each translated table must carry exactly the English ids, with none missing and none extra.
    std::set<int> ids, englishIds;
    for (const auto& entry : table) ids.insert(entry.first);
    for (const auto& entry : english) englishIds.insert(entry.first);
    EXPECT_EQ(ids, englishIds) << language;
    for (const auto& [id, text] : table) {
      const auto en = english.find(id);
      // Ids unknown to English are already reported by the set comparison above, so they are not
      // compared again.
      if (en == english.end()) continue;
      EXPECT_FALSE(Trim(text).empty()) << language << " RS" << id;
      EXPECT_EQ(Placeholders(text), Placeholders(en->second)) << language << " RS" << id;
      // A translation must keep the same number of mnemonic markers, so a menu or button text
      // cannot gain or lose its shortcut.
      EXPECT_EQ(Accelerators(text), Accelerators(en->second)) << language << " RS" << id;
      // Leading and trailing blanks are part of the layout of a text.
      EXPECT_EQ(text.front() == ' ', en->second.front() == ' ') << language << " RS" << id;
      EXPECT_EQ(text.back() == ' ', en->second.back() == ' ') << language << " RS" << id;
    }
  }
}

TEST(LanguageTables, EnglishTexts) {
  const auto english = ResourceStrings(LangEnglishXml());
  for (const auto& [id, text] : kEnglishTexts) {
    const auto it = english.find(id);
    ASSERT_NE(it, english.end()) << "RS" << id;
    EXPECT_EQ(it->second, text) << "RS" << id;
  }
  // The English table holds exactly two ids beyond the pinned list. They must be 47 and 952,
  // because the at() calls below would throw otherwise. Their wording is only checked loosely: 47
  // must carry exactly one "%s" and 952 must not be empty.
  EXPECT_EQ(english.size(), kEnglishTexts.size() + 2);
  EXPECT_EQ(Placeholders(english.at(47)), std::vector<std::string>{"%s"});
  EXPECT_FALSE(english.at(952).empty());
}

TEST(LanguageTables, BuiltInTextsAreTheRussianTable) {
  // The built-in list must match the Russian table id by id. Its Count must be the highest Russian
  // id plus one, because the map's last key is its largest, so the list is indexed directly by id
  // and holds nothing past that id.
  TConstList list(DefaultConstList);
  list.Initialize();
  const auto russian = ResourceStrings(LangRussianXml());
  for (const auto& [id, text] : russian) EXPECT_EQ(list.Items(id), text) << "RS" << id;
  EXPECT_EQ(list.Count(), russian.rbegin()->first + 1);
}

// A stored code overrides the system id, as in {9, 0x22}, which gives English. The resulting code
// is not the system id copied: 0x22 becomes 22 while 0x19 stays 25, and 0x0409 reduces to 9. In
// these cases 7, 19, 25 and 34 all select the Russian table.
TEST(LanguageChoice, CodesSelectATable) {
  const struct {
    std::optional<int> stored;
    int system;
    int code;
    TLanguage language;
    const char* resource;
    const char* caption;
  } cases[] = {
      {std::nullopt, 0x09, 9, lnEnglish, "LangEnglish", "EN"},
      {std::nullopt, 0x19, 0x19, lnRussian, "LangRussian", "RU"},
      {std::nullopt, 0x22, 22, lnUkrainian, "LangUkrainian", "UK"},
      {std::nullopt, 0x07, 7, lnRussian, "LangRussian", "RU"},
      {std::nullopt, 0x0409, 9, lnEnglish, "LangEnglish", "EN"},
      {25, 0x09, 25, lnRussian, "LangRussian", "RU"},
      {19, 0x09, 19, lnRussian, "LangRussian", "RU"},
      {22, 0x09, 22, lnUkrainian, "LangUkrainian", "UK"},
      {9, 0x22, 9, lnEnglish, "LangEnglish", "EN"},
      {34, 0x09, 34, lnRussian, "LangRussian", "RU"},
  };
  for (const auto& c : cases) {
    const int code = StartLangCode(c.stored, c.system);
    EXPECT_EQ(code, c.code) << c.system;
    const TLanguageChoice choice = LanguageOfCode(code);
    EXPECT_EQ(choice.Language, c.language) << code;
    EXPECT_EQ(choice.ResourceName, c.resource) << code;
    EXPECT_EQ(choice.Caption, c.caption) << code;
    // Every chosen resource name must resolve to an embedded table.
    EXPECT_NO_THROW(LanguageResource(choice.ResourceName));
  }
}

TEST(LanguageChoice, GermanSystemStartsInRussianUnderItsOwnCode) {
  // The previous value is copied into a string before setenv, because the pointer from getenv may
  // not survive the change. The value is then restored before the assertions.
  const char* saved = std::getenv("LC_ALL");
  const std::string restore = saved ? saved : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  // Under a German locale the start code stays German (7), and LanguageOfCode maps it to the
  // Russian table.
  const int code = StartLangCode(std::nullopt, SystemPrimaryLanguageId());
  if (saved) {
    setenv("LC_ALL", restore.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  EXPECT_EQ(code, 7);
  EXPECT_EQ(LanguageOfCode(code).Caption, "RU");
}

}  // namespace
