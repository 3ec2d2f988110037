/*
 * Picks a compiled-in language table by exact, case-sensitive name match, raising EFOpenError
 * naming anything else.
 */
#include "localization/LangResources.h"

#include "platform/Exceptions.h"

std::string_view LanguageResource(const std::string& aName) {
  if (aName == cLangEnglishResource) return LangEnglishXml();
  if (aName == cLangRussianResource) return LangRussianXml();
  if (aName == cLangUkrainianResource) return LangUkrainianXml();
  throw EFOpenError("Resource " + aName + " not found");
}
