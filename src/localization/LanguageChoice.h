#pragma once

#include <optional>
#include <string>

// Which interface language a stored or system language code selects.

// The codes the language menu stores as LangCode.
constexpr int cLangCodeEnglish = 9;
constexpr int cLangCodeRussian = 19;
constexpr int cLangCodeUkrainian = 22;

enum TLanguage { lnEnglish, lnRussian, lnUkrainian };

struct TLanguageChoice {
  TLanguage Language;
  std::string ResourceName;  // the language table
  std::string Caption;       // the language button's caption
};

// The code to apply at start: the stored LangCode, or else the primary id (low 8 bits) of the
// system's interface language. The system's Ukrainian (0x22) becomes the Ukrainian code, so that
// a Ukrainian system starts in Ukrainian; any other system id is kept as it is.
int StartLangCode(std::optional<int> aStoredLangCode, int aSystemLanguageId);

// 9 selects English, 22 Ukrainian, every other code Russian.
TLanguageChoice LanguageOfCode(int aCode);

// Makes a new GlobalLocl for the named language table and stores the table's texts in
// GlobalConstList. False when the table cannot be read: the texts stay as they were.
bool LoadLanguage(const std::string& aResourceName);
