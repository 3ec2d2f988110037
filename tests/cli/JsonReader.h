#pragma once

#include <string>
#include <vector>

// A strict reader of JSON documents for checking the program's output: a syntax
// error fails the parse. Numbers keep their text so that 64-bit values can be
// compared digit for digit.
struct TJsonNode {
  enum class TType { Null, Bool, Number, String, Array, Object } Type = TType::Null;
  bool Bool = false;
  std::string Text;  // number text or string value
  std::vector<TJsonNode> Elements;
  std::vector<std::string> Names;  // of the object's members, in document order
  std::vector<TJsonNode> Values;   // of the object's members

  // The member with that name; raises when there is none.
  const TJsonNode& operator[](const std::string& aName) const;
  const TJsonNode& operator[](size_t aIndex) const { return Elements.at(aIndex); }
  bool IsNull() const { return Type == TType::Null; }
  long long Int() const { return std::stoll(Text); }
  double Double() const { return std::stod(Text); }
};

// Parses a whole document (surrounding white space allowed); raises
// std::runtime_error.
TJsonNode ParseJson(const std::string& aText);
