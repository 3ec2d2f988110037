#pragma once

#include <string>
#include <string_view>

// The language tables compiled into the program: UTF-8 XML documents with a Lang root, a
// ResourceStrings section and one section per form.

inline constexpr const char* cLangEnglishResource = "LangEnglish";
inline constexpr const char* cLangRussianResource = "LangRussian";
inline constexpr const char* cLangUkrainianResource = "LangUkrainian";

std::string_view LangEnglishXml();
std::string_view LangRussianXml();
std::string_view LangUkrainianXml();

// The text of the table with that resource name; raises EFOpenError for an unknown name.
std::string_view LanguageResource(const std::string& aName);
