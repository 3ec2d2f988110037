/*
 * Turns a stored or system language code into a language with its table name and caption, and
 * installs the named table as the global localisation.
 */
#include "localization/LanguageChoice.h"

#include <memory>

#include "localization/LangResources.h"
#include "localization/XMMF.h"
#include "localization/yConsts.h"
#include "localization/yLocl.h"
#include "platform/StrUtils.h"

namespace {

constexpr int cSystemLangUkrainian = 0x22;

}  // namespace

int StartLangCode(std::optional<int> aStoredLangCode, int aSystemLanguageId) {
  if (aStoredLangCode) return *aStoredLangCode;
  // Only the low byte of the system id is kept, so 0x0422 gives 0x22 and maps to
  // cLangCodeUkrainian (22). A stored code is returned unchecked.
  const int primary = aSystemLanguageId & 0xFF;
  return primary == cSystemLangUkrainian ? cLangCodeUkrainian : primary;
}

TLanguageChoice LanguageOfCode(int aCode) {
  switch (aCode) {
    case cLangCodeEnglish:
      return {lnEnglish, cLangEnglishResource, "EN"};
    case cLangCodeUkrainian:
      return {lnUkrainian, cLangUkrainianResource, "UK"};
    default:
      return {lnRussian, cLangRussianResource, "RU"};
  }
}

bool LoadLanguage(const std::string& aResourceName) {
  auto locl = std::make_unique<TLocl>();
  // The raw pointer lets the new TLocl be filled after SetGlobalLocl owns it; it is already global
  // when reading the table fails.
  TLocl* current = locl.get();
  SetGlobalLocl(std::move(locl));
  try {
    auto xml = std::make_unique<TXmlObject>();
    xml->LoadFromStrings(SplitLines(LanguageResource(aResourceName)));
    current->SetConstList(&GlobalConstList());
    current->SetLangXml(std::move(xml));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}
