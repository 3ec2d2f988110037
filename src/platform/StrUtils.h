#pragma once

#include <string>
#include <string_view>
#include <vector>

// Compares two texts without regard to the case of ASCII letters (names of elements, attributes
// and components are ASCII).
bool SameText(std::string_view a, std::string_view b);

// Reads an integer as the platform does: optional blanks before, an optional sign, then decimal
// digits, or hexadecimal digits after "$" or "0x". False when the text is not such a number or
// does not fit an int.
bool TryStrToInt(std::string_view text, int& value);
int StrToIntDef(std::string_view text, int defValue);

// Splits a text into lines at CR LF, LF or CR; a break at the very end adds no empty line, and a
// UTF-8 byte order mark at the start is dropped.
std::vector<std::string> SplitLines(std::string_view text);

// The text with its printf-style placeholders ("%s", "%d") replaced by the arguments in order, as
// the language tables write them; "%%" is a percent sign. Missing arguments leave a placeholder
// empty.
std::string FormatText(std::string_view pattern, const std::vector<std::string>& args);
