/*
 * Converts text between UTF-8, UTF-16 big-endian, code points and the two 8-bit code pages 1251
 * and 1252, and reads the process locale from the environment to pick the code page and the
 * language id. Each 8-bit conversion uses a 128-entry table per code page for bytes 0x80 and up;
 * bytes below 0x80 pass through unchanged. Utf8ToCodePoints is the decoder the other UTF-8 readers
 * build on, and AppendUtf8 is the encoder they all share. SystemCodePage checks the process-wide
 * atomic override before the locale, and the locale is read from the environment on every call
 * rather than cached.
 */
#include "platform/CodePage.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Unicode of the bytes 0x80..0xFF of each code page (undefined bytes map to themselves in 1252,
// as the platform decodes them, and to U+FFFD in 1251).
const char16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
const char16_t kCp1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// Zero means no override; SystemCodePage returns any other value as it is.
std::atomic<int> gCodePageOverride{0};

// Any code page other than 1251 gets the 1252 table, so an unknown number decodes as 1252.
const char16_t* TableOf(int codePage) {
  return codePage == 1251 ? kCp1251 : kCp1252;
}

// The language part ("ru" of "ru_RU.UTF-8") of the locale the process runs in.
std::string LocaleLanguage() {
  // The variables are checked in this order and the first non-empty one wins, so LC_ALL set to
  // "de_DE" beats LANG set to "ru_RU"; with none set the language is "en".
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) {
      std::string lang(value);
      // Cuts at the first territory, codeset or modifier mark: "sr@latin" gives "sr" and "C.UTF-8"
      // gives "C".
      const size_t cut = lang.find_first_of("_.@");
      if (cut != std::string::npos) lang.resize(cut);
      return lang;
    }
  }
  return "en";
}

}  // namespace

int SystemCodePage() {
  // A non-zero override wins without looking at the locale.
  if (const int forced = gCodePageOverride.load()) return forced;
  static const char* cyrillic[] = {"ru", "uk", "be", "bg", "sr"};
  const std::string lang = LocaleLanguage();
  for (const char* c : cyrillic)
    if (lang == c) return 1251;
  return 1252;
}

void SetSystemCodePageOverride(int codePage) {
  gCodePageOverride.store(codePage);
}

// Picks 1 to 4 bytes by range; for example 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string Utf8ToCodePoints(std::string_view text) {
  std::u32string out;
  // The result never holds more code points than the input has bytes, so this reserve is enough.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the number of continuation bytes and its low bits the
    // start of the value; a lone continuation byte or 0xF8..0xFF lands in the last branch.
    int extra = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    if (i + extra >= text.size()) {  // sequence cut off by the end of the text
      out += U'\uFFFD';
      break;
    }
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // A bad continuation byte yields one U+FFFD and decoding resumes at the byte after the lead,
    // so the bad byte is read again as a lead byte.
    if (!valid) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    // Overlong forms, surrogates and values beyond Unicode are not characters.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Example: 0xC0 0x80 decodes to 0 with one extra byte, which is below the smallest value 0x80
    // for that length, so it becomes U+FFFD.
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
      cp = U'\uFFFD';
    out += cp;
    i += extra + 1;
  }
  return out;
}

std::string CodePointsToUtf8(std::u32string_view codePoints) {
  std::string out;
  for (char32_t cp : codePoints) AppendUtf8(out, cp);
  return out;
}

// Decoding stops at the first zero byte, so "AB\0C" gives "AB"; higher bytes look up table[b -
// 0x80], so byte 0xC0 reads entry 0x40.
std::string AnsiToUtf8(std::string_view bytes, int codePage) {
  const char16_t* table = TableOf(codePage);
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0) break;
    AppendUtf8(out, b < 0x80 ? b : table[b - 0x80]);
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view text, int codePage) {
  const char16_t* table = TableOf(codePage);
  std::string out;
  for (char32_t cp : Utf8ToCodePoints(text)) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    // Each non-ASCII code point is searched linearly and the first matching byte is used; U+FFFD
    // is never matched, so invalid UTF-8 and undefined table slots both become '?'.
    char found = '?';
    for (int i = 0; i < 128; ++i)
      if (table[i] == cp && cp != 0xFFFD) {
        found = static_cast<char>(0x80 + i);
        break;
      }
    out += found;
  }
  return out;
}

std::string Utf16BeToUtf8(const uint8_t* data, size_t byteCount) {
  std::string out;
  // Reads two bytes per unit, most significant first; an odd trailing byte is ignored and a zero
  // unit ends the text.
  for (size_t i = 0; i + 1 < byteCount; i += 2) {
    char32_t unit = (static_cast<char32_t>(data[i]) << 8) | data[i + 1];
    if (unit == 0) break;
    // A high surrogate followed by a low one combines into one code point and uses both units:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < byteCount) {
      const char32_t low = (static_cast<char32_t>(data[i + 2]) << 8) | data[i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // An unpaired high surrogate becomes U+FFFD and the unit after it is read on its own.
        unit = 0xFFFD;
      }
    } else if (unit >= 0xD800 && unit < 0xE000) {
      unit = 0xFFFD;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

std::vector<uint8_t> Utf8ToUtf16Be(std::string_view text) {
  std::vector<uint8_t> out;
  const auto put = [&out](char32_t unit) {
    out.push_back(static_cast<uint8_t>(unit >> 8));
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
  };
  for (char32_t cp : Utf8ToCodePoints(text)) {
    // Supplementary code points are split into a surrogate pair, the inverse of Utf16BeToUtf8:
    // 0x1F600 gives D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string Trim(std::string_view text) {
  // Every byte up to 0x20 counts as blank, so tabs, newlines and other control bytes are cut;
  // bytes from 0x80 up stay, so multi-byte UTF-8 is never split.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

int SystemPrimaryLanguageId() {
  // Several languages share an id, such as "no" and "nb"; a language not in the map gives 0.
  static const std::map<std::string, int> ids = {
      {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
      {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
      {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
      {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
      {"ru", 0x19}, {"hr", 0x1A}, {"sr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D},
      {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24},
      {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"kk", 0x3F},
  };
  const std::string lang = LocaleLanguage();
  // The C and POSIX locales name no language and are treated as English.
  if (lang == "C" || lang == "POSIX") return 0x09;
  const auto it = ids.find(lang);
  return it == ids.end() ? 0 : it->second;
}
