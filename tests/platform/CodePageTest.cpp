/*
 * Checks conversion between UTF-8 and the 8-bit code pages 1251 and 1252, UTF-16 big-endian and
 * code points, and the choice of code page and language from the locale.
 */
#include <gtest/gtest.h>

#include "platform/CodePage.h"

// Characters the target code page lacks are written as "?".
TEST(CodePage, DecodesAndEncodesEightBitTextOfBothCodePages) {
  EXPECT_EQ(AnsiToUtf8("\xCF\xE5\xF2\xF0", 1251), "Петр");
  EXPECT_EQ(Utf8ToAnsi("Петр", 1251), "\xCF\xE5\xF2\xF0");
  EXPECT_EQ(AnsiToUtf8("M\xFC"
                       "ller",
                       1252),
            "Müller");
  EXPECT_EQ(Utf8ToAnsi("Müller Ж", 1252),
            "M\xFC"
            "ller ?");
  // An embedded zero byte ends the input, so a five-byte string decodes only up to "ab".
  EXPECT_EQ(AnsiToUtf8(std::string("ab\0cd", 5), 1252), "ab");
}

// The four letters, the space and the emoji, which needs a surrogate pair, make 7 UTF-16 units, or
// 14 bytes, each high byte first.
TEST(CodePage, ConvertsUtf16BigEndianIncludingSurrogatesAndStopsAtZero) {
  const std::string text = "Ёлка 😀";
  const auto bytes = Utf8ToUtf16Be(text);
  EXPECT_EQ(bytes.size(), 7u * 2);
  EXPECT_EQ(bytes[0], 0x04);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(Utf16BeToUtf8(bytes.data(), bytes.size()), text);
  const uint8_t withZero[] = {0, 'A', 0, 0, 0, 'B'};
  // Decoding stops at the first zero unit, so the B after it is dropped.
  EXPECT_EQ(Utf16BeToUtf8(withZero, sizeof withZero), "A");
}

// Each malformed sequence becomes a single U+FFFD, and text before a cut-off sequence is kept.
TEST(CodePage, ReadsMalformedUtf8AsReplacementCharacters) {
  // A value beyond Unicode, an overlong slash, an encoded surrogate, a cut-off sequence.
  EXPECT_EQ(Utf8ToCodePoints("\xF5\x9B\x9A\x9C"), U"\uFFFD");
  EXPECT_EQ(Utf8ToCodePoints("\xC0\xAF"), U"\uFFFD");
  EXPECT_EQ(Utf8ToCodePoints("\xED\xA0\x80"), U"\uFFFD");
  EXPECT_EQ(Utf8ToCodePoints("a\xE2\x82"), U"a\uFFFD");
  EXPECT_EQ(Utf8ToCodePoints("\xF0\x9F\x98\x80"), U"\U0001F600");
}

// LC_ALL decides the locale. Russian maps to code page 1251 and primary language 0x19, German to
// 1252 and 7.
TEST(CodePage, ChoosesTheCodePageAndLanguageFromTheLocale) {
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(SystemCodePage(), 1251);
  EXPECT_EQ(SystemPrimaryLanguageId(), 0x19);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(SystemCodePage(), 1252);
  EXPECT_EQ(SystemPrimaryLanguageId(), 7);
  // Removes the override so later tests run without it.
  unsetenv("LC_ALL");
}
