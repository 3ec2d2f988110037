/*
 * A small JSON value type with two renderings: compact or indented JSON text, and aligned "name:
 * value" lines for people. Add and Push append to an object or array in call order and throw
 * EInvalidOperation on any other kind. DumpTo walks the tree recursively and sends every string
 * and member name through AppendJsonString, which checks the UTF-8 and escapes control characters.
 * JsonToText renders an object's members one per line, nesting object members by indentation.
 */
#include "Json.h"

#include <charconv>
#include <cmath>

#include "TerminalText.h"
#include "platform/Exceptions.h"

// Members are kept in a vector, not a map: a repeated name is not merged and both members are
// written.
TJsonValue& TJsonValue::Add(std::string aName, TJsonValue aValue) {
  if (fKind != TKind::Object) throw EInvalidOperation("JSON value is not an object");
  fMembers.emplace_back(std::move(aName), std::move(aValue));
  return *this;
}

TJsonValue& TJsonValue::Push(TJsonValue aValue) {
  if (fKind != TKind::Array) throw EInvalidOperation("JSON value is not an array");
  fElements.push_back(std::move(aValue));
  return *this;
}

namespace {

// std::to_chars gives the shortest text that reads back to the same value; 64 bytes hold any
// integer or double in that form.
template <typename T>
void AppendNumber(std::string& aOut, T aValue) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, aValue);
  aOut.append(buffer, result.ptr);
}

// Length of the valid UTF-8 sequence at the start of aText, 0 when it is not one.
size_t Utf8SequenceLength(std::string_view aText) {
  const auto b0 = static_cast<unsigned char>(aText[0]);
  size_t length;
  uint32_t min;
  uint32_t cp;
  if (b0 < 0x80) return 1;
  // Lead bytes C0 and C1 are left out because they can only start overlong two-byte forms; F5 and
  // up would exceed 0x10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, min = 0x80, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, min = 0x800, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (aText.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(aText[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (cp below the minimum for its length), values past U+10FFFF and UTF-16
  // surrogate halves.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

void AppendIndent(std::string& aOut, bool aIndent, int aLevel) {
  if (!aIndent) return;
  aOut += '\n';
  aOut.append(static_cast<size_t>(aLevel) * 2, ' ');
}

}  // namespace

// An invalid byte becomes U+FFFD and only that one byte is skipped, so the bytes after it are
// examined again as possible starts of valid sequences.
void AppendJsonString(std::string& aOut, std::string_view aText) {
  static const char kHex[] = "0123456789abcdef";
  aOut += '"';
  while (!aText.empty()) {
    const auto c = static_cast<unsigned char>(aText[0]);
    const size_t length = Utf8SequenceLength(aText);
    if (length == 0) {
      aOut += "\xEF\xBF\xBD";
      aText.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      aOut += '\\';
      aOut += static_cast<char>(c);
    } else if (c == '\n') {
      aOut += "\\n";
    } else if (c == '\r') {
      aOut += "\\r";
    } else if (c == '\t') {
      aOut += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      aOut += "\\u00";
      aOut += kHex[c >> 4];
      aOut += kHex[c & 15];
    } else {
      aOut.append(aText.substr(0, length));
    }
    aText.remove_prefix(length);
  }
  aOut += '"';
}

void TJsonValue::DumpTo(std::string& aOut, bool aIndent, int aLevel) const {
  switch (fKind) {
    case TKind::Null:
      aOut += "null";
      break;
    case TKind::Bool:
      aOut += fBool ? "true" : "false";
      break;
    case TKind::Integer:
      AppendNumber(aOut, fInteger);
      break;
    case TKind::Unsigned:
      AppendNumber(aOut, fUnsigned);
      break;
    // A Single value is printed as float so the shortest float digits appear: 0.1f held as a
    // double prints "0.1" rather than "0.10000000149011612".
    case TKind::Float:
    case TKind::Single:
      // JSON has no infinities or NaN.
      if (!std::isfinite(fFloat)) {
        aOut += "null";
      } else if (fKind == TKind::Single) {
        AppendNumber(aOut, static_cast<float>(fFloat));
      } else {
        AppendNumber(aOut, fFloat);
      }
      break;
    case TKind::String:
      AppendJsonString(aOut, fString);
      break;
    case TKind::Array:
      aOut += '[';
      for (size_t i = 0; i < fElements.size(); ++i) {
        if (i > 0) aOut += ',';
        AppendIndent(aOut, aIndent, aLevel + 1);
        fElements[i].DumpTo(aOut, aIndent, aLevel + 1);
      }
      // An empty array or object closes on the same line, giving "[]" or "{}" even when indenting.
      if (!fElements.empty()) AppendIndent(aOut, aIndent, aLevel);
      aOut += ']';
      break;
    case TKind::Object:
      aOut += '{';
      for (size_t i = 0; i < fMembers.size(); ++i) {
        if (i > 0) aOut += ',';
        AppendIndent(aOut, aIndent, aLevel + 1);
        AppendJsonString(aOut, fMembers[i].first);
        aOut += aIndent ? ": " : ":";
        fMembers[i].second.DumpTo(aOut, aIndent, aLevel + 1);
      }
      if (!fMembers.empty()) AppendIndent(aOut, aIndent, aLevel);
      aOut += '}';
      break;
  }
}

std::string TJsonValue::Dump(bool aIndent) const {
  std::string out;
  DumpTo(out, aIndent, 0);
  return out;
}

// Null gives an empty string, so AppendText prints just the name; a string is returned raw without
// quotes; anything else is compact JSON, e.g. an array as "[1,2]".
std::string TJsonValue::ScalarText() const {
  switch (fKind) {
    case TKind::Null:
      return {};
    case TKind::String:
      return fString;
    default:
      return Dump(false);
  }
}

namespace {

// Values line up one column after the colon of the longest name at this level. With "File" and
// "Lead system" the width is 11, so "File:" gets 11 - 4 + 1 = 8 spaces. A nested object is printed
// under its name two spaces deeper, with its own width.
void AppendText(std::string& aOut, const TJsonValue& aObject, int aLevel) {
  size_t width = 0;
  for (const auto& [name, value] : aObject.Members()) width = std::max(width, name.size());
  const std::string indent(static_cast<size_t>(aLevel) * 2, ' ');
  for (const auto& [name, value] : aObject.Members()) {
    aOut += indent;
    aOut += name;
    aOut += ':';
    if (value.Kind() == TJsonValue::TKind::Object) {
      aOut += '\n';
      AppendText(aOut, value, aLevel + 1);
      continue;
    }
    // One line per value: line breaks inside a text would look like further fields, and other
    // control characters from a record must not reach the terminal.
    const std::string text = PrintableText(value.ScalarText());
    // An empty value leaves no trailing spaces after the colon.
    if (!text.empty()) {
      aOut.append(width - name.size() + 1, ' ');
      aOut += text;
    }
    aOut += '\n';
  }
}

}  // namespace

std::string JsonToText(const TJsonValue& aObject) {
  std::string out;
  AppendText(out, aObject, 0);
  return out;
}
