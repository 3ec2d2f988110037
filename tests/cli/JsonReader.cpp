/*
 * Parses JSON by recursive descent over a borrowed string with one cursor, fPos. Document reads a
 * single value and then allows only white space after it. Value chooses the kind of node from the
 * text at the cursor, recursing for array elements and object members, while String decodes quoted
 * text and its escapes. Any error throws std::runtime_error naming the offset where it was found.
 */
#include "JsonReader.h"

#include <cstring>
#include <stdexcept>

// The search runs in document order, so when names repeat the first member wins.
const TJsonNode& TJsonNode::operator[](const std::string& aName) const {
  for (size_t i = 0; i < Names.size(); ++i) {
    if (Names[i] == aName) return Values[i];
  }
  throw std::runtime_error("no member " + aName);
}

namespace {

class TParser {
 public:
  // Only a reference to the text is kept, so the text must outlive the parser. ParseJson satisfies
  // this because the parser lives only within its single expression.
  explicit TParser(const std::string& aText) : fText(aText) {}

  TJsonNode Document() {
    TJsonNode node = Value();
    SkipSpace();
    // Text such as "1 2" is rejected here once the first value has been read.
    if (fPos != fText.size()) Fail("text after the document");
    return node;
  }

 private:
  [[noreturn]] void Fail(const std::string& aWhat) {
    throw std::runtime_error("JSON: " + aWhat + " at offset " + std::to_string(fPos));
  }
  void SkipSpace() {
    while (fPos < fText.size() && std::strchr(" \t\r\n", fText[fPos]) != nullptr) ++fPos;
  }
  bool Take(const char* aWord) {
    const size_t n = std::strlen(aWord);
    // compare clamps the count to what remains, so a word cut off by the end of the text does not
    // match.
    if (fText.compare(fPos, n, aWord) != 0) return false;
    fPos += n;
    return true;
  }
  void Expect(char c) {
    SkipSpace();
    if (fPos >= fText.size() || fText[fPos] != c) Fail(std::string("expected ") + c);
    ++fPos;
  }

  TJsonNode Value() {
    SkipSpace();
    if (fPos >= fText.size()) Fail("unexpected end");
    TJsonNode node;
    const char c = fText[fPos];
    // A keyword matches as a prefix only. A following character such as the x in "nullx" is caught
    // by whoever reads next, either Document or a separator check.
    if (Take("null")) return node;
    if (Take("true") || Take("false")) {
      node.Type = TJsonNode::TType::Bool;
      // After "true" the last two characters are "ue", and after "false" they are "se", which
      // tells the two apart.
      node.Bool = fText[fPos - 1] == 'e' && fText[fPos - 2] == 'u';
      return node;
    }
    if (c == '"') {
      node.Type = TJsonNode::TType::String;
      node.Text = String();
      return node;
    }
    if (c == '[') {
      node.Type = TJsonNode::TType::Array;
      ++fPos;
      SkipSpace();
      // For an empty array, the comma expression steps past ']' and returns the node with no
      // elements.
      if (fPos < fText.size() && fText[fPos] == ']') return ++fPos, node;
      do {
        node.Elements.push_back(Value());
        SkipSpace();
      } while (fPos < fText.size() && fText[fPos] == ',' && ++fPos);
      Expect(']');
      return node;
    }
    if (c == '{') {
      node.Type = TJsonNode::TType::Object;
      ++fPos;
      SkipSpace();
      if (fPos < fText.size() && fText[fPos] == '}') return ++fPos, node;
      do {
        SkipSpace();
        if (fPos >= fText.size() || fText[fPos] != '"') Fail("expected a member name");
        std::string name = String();
        Expect(':');
        node.Names.push_back(std::move(name));
        node.Values.push_back(Value());
        SkipSpace();
      } while (fPos < fText.size() && fText[fPos] == ',' && ++fPos);
      Expect('}');
      return node;
    }
    const size_t start = fPos;
    if (fText[fPos] == '-') ++fPos;
    const size_t digits = fPos;
    while (fPos < fText.size() && std::strchr("0123456789.eE+-", fText[fPos]) != nullptr) ++fPos;
    // A lone '-' or any other unexpected character yields no digits and fails here.
    if (fPos == digits) Fail("unexpected character");
    node.Type = TJsonNode::TType::Number;
    node.Text = fText.substr(start, fPos - start);
    return node;
  }

  std::string String() {
    // Value has already seen the opening quote at fPos, so it is skipped without a check.
    ++fPos;
    std::string out;
    while (true) {
      if (fPos >= fText.size()) Fail("unterminated string");
      // The cast keeps bytes of 0x80 and above non-negative, so they pass the control-character
      // test and are copied unchanged.
      const auto c = static_cast<unsigned char>(fText[fPos++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (fPos >= fText.size()) Fail("unterminated escape");
      const char e = fText[fPos++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (fPos + 4 > fText.size()) Fail("short \\u escape");
          const unsigned code = std::stoul(fText.substr(fPos, 4), nullptr, 16);
          fPos += 4;
          if (code >= 0x80) Fail("test reader handles \\u escapes of ASCII only");
          out += static_cast<char>(code);
          break;
        }
        default:
          Fail("bad escape");
      }
    }
  }

  const std::string& fText;
  size_t fPos = 0;
};

}  // namespace

TJsonNode ParseJson(const std::string& aText) {
  return TParser(aText).Document();
}
