#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A JSON value for the program's output: objects keep their members in the order they were added,
// 64-bit integers keep every digit, single-precision floats print their shortest exact form.
class TJsonValue {
 public:
  enum class TKind { Null, Bool, Integer, Unsigned, Float, Single, String, Array, Object };

  TJsonValue() = default;
  TJsonValue(std::nullptr_t) {}
  TJsonValue(bool aValue) : fKind(TKind::Bool), fBool(aValue) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) TJsonValue(T aValue) {
    if constexpr (std::is_signed_v<T>) {
      fKind = TKind::Integer;
      fInteger = aValue;
    } else {
      fKind = TKind::Unsigned;
      fUnsigned = aValue;
    }
  }
  TJsonValue(double aValue) : fKind(TKind::Float), fFloat(aValue) {}
  TJsonValue(float aValue) : fKind(TKind::Single), fFloat(aValue) {}
  TJsonValue(std::string aValue) : fKind(TKind::String), fString(std::move(aValue)) {}
  TJsonValue(const char* aValue) : fKind(TKind::String), fString(aValue) {}

  static TJsonValue Array() { return TJsonValue(TKind::Array); }
  static TJsonValue Object() { return TJsonValue(TKind::Object); }

  TKind Kind() const { return fKind; }
  // Appends a member to an object; returns the object for chaining.
  TJsonValue& Add(std::string aName, TJsonValue aValue);
  // Appends an element to an array.
  TJsonValue& Push(TJsonValue aValue);
  const std::vector<std::pair<std::string, TJsonValue>>& Members() const { return fMembers; }
  const std::vector<TJsonValue>& Elements() const { return fElements; }

  // The JSON text, indented by two spaces per level (compact with aIndent false).
  std::string Dump(bool aIndent = true) const;
  // A scalar as plain text: strings unquoted, null empty; containers as JSON.
  std::string ScalarText() const;

 private:
  explicit TJsonValue(TKind aKind) : fKind(aKind) {}
  void DumpTo(std::string& aOut, bool aIndent, int aLevel) const;

  TKind fKind = TKind::Null;
  bool fBool = false;
  int64_t fInteger = 0;
  uint64_t fUnsigned = 0;
  double fFloat = 0;
  std::string fString;
  std::vector<TJsonValue> fElements;
  std::vector<std::pair<std::string, TJsonValue>> fMembers;
};

// Appends aText as a JSON string literal; bytes that are not valid UTF-8 become U+FFFD.
void AppendJsonString(std::string& aOut, std::string_view aText);

// An object as aligned "name: value" lines, each value made printable on its one line; nested
// objects as an indented section under their name.
std::string JsonToText(const TJsonValue& aObject);
