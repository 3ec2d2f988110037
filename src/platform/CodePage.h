#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 8-bit texts of the recorder protocol and record files are in the system's 8-bit code page: 1251
// for Russian, Ukrainian, Belarusian, Bulgarian and Serbian locales, 1252 otherwise.
int SystemCodePage();
// Overrides the code page the locale would give (0 restores the locale's); for tests.
void SetSystemCodePageOverride(int codePage);

// Decodes 8-bit text to UTF-8. A zero byte ends the text.
std::string AnsiToUtf8(std::string_view bytes, int codePage = SystemCodePage());
// Encodes UTF-8 to 8-bit text; characters the code page lacks become '?'.
std::string Utf8ToAnsi(std::string_view text, int codePage = SystemCodePage());

// UTF-16 big-endian, as patient data is stored. A zero code unit ends the text.
std::string Utf16BeToUtf8(const uint8_t* data, size_t byteCount);
std::vector<uint8_t> Utf8ToUtf16Be(std::string_view text);

// Unicode code points of a UTF-8 text (invalid bytes become U+FFFD), and back.
std::u32string Utf8ToCodePoints(std::string_view text);
std::string CodePointsToUtf8(std::u32string_view codePoints);
void AppendUtf8(std::string& out, char32_t codePoint);

// Removes leading and trailing blanks and control characters.
std::string Trim(std::string_view text);

// The system user-interface language as the platform's primary language id (English 9,
// Russian 0x19, Ukrainian 0x22, German 7, ...), from the locale's language.
int SystemPrimaryLanguageId();
