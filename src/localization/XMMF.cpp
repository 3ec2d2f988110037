/*
 * Reads line-based XML text into a tree of elements with attributes, and writes the tree back one
 * element per line. TReader scans each line for comments and tags, adds each opening tag to the
 * children of the element open at that point, and decodes attribute values with XmlDecodeValue;
 * GetParamStr re-encodes them when WriteTeg emits them. Each TxmlTEG owns a TXmlParamList and a
 * child TxmlTEGList whose parent pointer leads back to it, which is how ParentTEG climbs the tree.
 * Lists own their items through unique_ptr, so a pointer returned by Add or Items dies with
 * Delete, DeleteObject, Clear or a new load.
 */
#include "localization/XMMF.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"
#include "platform/Stream.h"

namespace {

constexpr char32_t cReplacementChar = 0xFFFD;
constexpr size_t cMaxLineLength = 256;
constexpr const char* cXmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

bool IsBlank(char c) {
  // Every byte up to and including the space counts as blank, so tabs, carriage returns and NUL
  // also separate names and values.
  return static_cast<unsigned char>(c) <= ' ';
}

bool IsParamNameChar(char c) {
  // Attribute names are read only from these characters; any other character where a name should
  // start ends attribute reading in ReadParams.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':';
}

// Reads "&#x..;" or "&#..;" at the start of text; on success appends the character and returns
// the length of the reference, otherwise returns 0.
size_t DecodeNumericReference(std::string_view text, std::string& out) {
  if (!text.starts_with("&#")) return 0;
  size_t i = 2;
  int base = 10;
  // With "x" or "X" the digits are hexadecimal: "&#x41;" gives 0x41 and returns 6, the length up
  // to and including the semicolon.
  if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  const size_t firstDigit = i;
  uint32_t code = 0;
  bool tooLarge = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    // Once the value passes 0x10FFFF the remaining digits are still consumed but no longer
    // accumulated, so a long run of digits cannot overflow code.
    if (!tooLarge) {
      code = code * base + digit;
      tooLarge = code > 0x10FFFF;
    }
  }
  // No digits, no text left, or anything but ';' after the digits means this is not a reference,
  // and the caller keeps the "&" literally.
  if (i == firstDigit || i >= text.size() || text[i] != ';') return 0;
  // A reference to no character (0, a surrogate, beyond Unicode) becomes the replacement
  // character, so that the value stays valid UTF-8 and never holds a zero.
  const bool valid = !tooLarge && code != 0 && (code < 0xD800 || code > 0xDFFF);
  AppendUtf8(out, valid ? static_cast<char32_t>(code) : cReplacementChar);
  return i + 1;
}

void AppendHexReference(std::string& out, char32_t cp) {
  char buf[16];
  // At least four digits are written: U+00E9 becomes "&#x00E9;" and a line feed "&#x000A;"; larger
  // code points take as many digits as they need.
  std::snprintf(buf, sizeof buf, "&#x%04X;", static_cast<unsigned>(cp));
  out += buf;
}

bool ParseInts(std::string_view text, char separator, int* values, int count) {
  for (int k = 0; k < count; ++k) {
    const size_t end = k + 1 < count ? text.find(separator) : text.size();
    if (end == std::string_view::npos) return false;
    const std::string_view part = text.substr(0, end);
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), values[k]);
    if (ec != std::errc() || ptr != part.data() + part.size() || part.empty()) return false;
    text.remove_prefix(k + 1 < count ? end + 1 : end);
  }
  return true;
}

}  // namespace

std::string XmlDecodeValue(std::string_view text) {
  static const struct {
    std::string_view entity;
    char ch;
  } kEntities[] = {{"&nbsp;", ' '}, {"&amp;", '&'},  {"&lt;", '<'},
                   {"&gt;", '>'},   {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    // Named entities are tried first, then numeric references, and an "&" that starts neither is
    // copied as is. Decoding is one pass, so "&amp;lt;" yields "&lt;", not "<".
    const std::string_view rest = text.substr(i);
    size_t used = 0;
    for (const auto& e : kEntities) {
      if (rest.starts_with(e.entity)) {
        out += e.ch;
        used = e.entity.size();
        break;
      }
    }
    if (used == 0) used = DecodeNumericReference(rest, out);
    if (used == 0) {
      out += '&';
      used = 1;
    }
    i += used;
  }
  return out;
}

std::string XmlEncodeValue(std::string_view text) {
  // Works on code points, so a multi-byte character becomes one reference and the first and last
  // positions checked for spaces count characters, not bytes.
  const std::u32string cps = Utf8ToCodePoints(text);
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < cps.size(); ++k) {
    // A zero, like a byte that is not UTF-8, is written as the replacement character: neither
    // can come back from a reference.
    const char32_t cp = cps[k] == 0 ? cReplacementChar : cps[k];
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case ' ':
        // Only a space at either end becomes "&nbsp;", which XmlDecodeValue turns back into a
        // plain space; a text of one space is written "&nbsp;".
        out += (k == 0 || k + 1 == cps.size()) ? "&nbsp;" : " ";
        break;
      default:
        // Control characters are referenced too: a raw line break would split the line on
        // reading and be lost.
        if (cp >= 127 || cp < 32) {
          AppendHexReference(out, cp);
        } else {
          out += static_cast<char>(cp);
        }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// TXmlParam

TXmlParam::TXmlParam(std::string aName, std::string aValue)
    : fName(std::move(aName)), fValue(std::move(aValue)) {}

void TXmlParam::Assign(const TXmlParam& aSource) {
  fName = aSource.fName;
  fValue = aSource.fValue;
}

int TXmlParam::AsInteger() const {
  // With default 0, a malformed value and a real "0" read the same.
  return StrToIntDef(fValue, 0);
}

void TXmlParam::SetAsInteger(int aValue) {
  fValue = std::to_string(aValue);
}

bool TXmlParam::AsBoolean() const {
  // Any other text, "0", "yes" and empty included, reads as false; "true" is matched without
  // regard to case.
  return fValue == "1" || SameText(fValue, "true");
}

void TXmlParam::SetAsBoolean(bool aValue) {
  fValue = aValue ? "1" : "0";
}

TDateTime TXmlParam::AsDateTime() const {
  TDateTime date = 0;
  TDateTime time = 0;
  bool any = false;
  std::string_view rest = fValue;
  // Parts separated by spaces are read in turn, and repeated spaces give empty parts that are
  // skipped. A part with two dots is a date (day.month.year), one with a colon a time
  // (hour:minute); any other part, or an invalid date or time, makes the whole result 0.
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const std::string_view part = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (part.empty()) continue;
    int v[3];
    if (ParseInts(part, '.', v, 3)) {
      if (!TryEncodeDate(v[2], v[1], v[0], date)) return 0;
    } else if (ParseInts(part, ':', v, 2)) {
      if (!TryEncodeTime(v[0], v[1], 0, 0, time)) return 0;
    } else {
      return 0;
    }
    any = true;
  }
  // A date alone or a time alone is returned with the missing half left at 0.
  return any ? date + time : 0;
}

void TXmlParam::SetAsDateTime(TDateTime aValue) {
  int year, month, day, hour, minute, second, msec;
  DecodeDate(aValue, year, month, day);
  DecodeTime(aValue, hour, minute, second, msec);
  char buf[48];
  // Seconds and milliseconds are dropped, so writing and reading back keeps whole minutes only, in
  // the form AsDateTime reads.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", day, month, year, hour, minute);
  fValue = buf;
}

std::vector<uint8_t> TXmlParam::AsHexBytes() const {
  std::vector<uint8_t> bytes;
  // Takes two characters at a time, so the last lone digit of an odd-length value is ignored:
  // "ABC" yields just 0xAB.
  for (size_t i = 0; i + 1 < fValue.size(); i += 2) {
    uint8_t b = 0;
    const auto [ptr, ec] = std::from_chars(fValue.data() + i, fValue.data() + i + 2, b, 16);
    // from_chars must consume both characters; a non-hexadecimal character in either one stops
    // reading and keeps the bytes read before it.
    if (ec != std::errc() || ptr != fValue.data() + i + 2) break;
    bytes.push_back(b);
  }
  return bytes;
}

void TXmlParam::SetAsHexBytes(const std::vector<uint8_t>& aBytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  fValue.clear();
  for (uint8_t b : aBytes) {
    // High nibble first, in upper-case digits, so {0x0A, 0xFF} becomes "0AFF", which AsHexBytes
    // reads back.
    fValue += kDigits[b >> 4];
    fValue += kDigits[b & 15];
  }
}

std::string TXmlParam::GetParamStr() const {
  return fName + "=\"" + XmlEncodeValue(fValue) + "\"";
}

// ---------------------------------------------------------------------------------------------
// TXmlParamList

void TXmlParamList::Assign(const TXmlParamList& aSource) {
  if (&aSource == this) return;
  fList.clear();
  // Each attribute is copied into a new object, so the two lists share no pointers.
  for (const auto& p : aSource.fList)
    fList.push_back(std::make_unique<TXmlParam>(p->Name(), p->Value()));
}

TXmlParam* TXmlParamList::Items(int aIndex) const {
  // An out-of-range index raises ERangeError instead of reaching the vector unchecked.
  if (aIndex < 0 || aIndex >= Count())
    throw ERangeError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return fList[aIndex].get();
}

TXmlParam* TXmlParamList::Add(const std::string& aName) {
  return Add(aName, std::string());
}

TXmlParam* TXmlParamList::Add(const std::string& aName, const std::string& aValue) {
  fList.push_back(std::make_unique<TXmlParam>(aName, aValue));
  return fList.back().get();
}

TXmlParam* TXmlParamList::Add(const std::string& aName, int aValue) {
  return Add(aName, std::to_string(aValue));
}

const TXmlParam* TXmlParamList::SearchByName(const std::string& aParName) const {
  for (const auto& p : fList) {
    // The first match wins, so when two attributes differ only in case the later one is never
    // found.
    if (SameText(p->Name(), aParName)) return p.get();
  }
  return nullptr;
}

TXmlParam* TXmlParamList::SearchByName(const std::string& aParName, bool aCreate) {
  // The lookup is shared with the const overload; the cast only restores the mutability this
  // non-const list already has.
  if (const TXmlParam* p = std::as_const(*this).SearchByName(aParName)) {
    return const_cast<TXmlParam*>(p);
  }
  return aCreate ? Add(aParName) : nullptr;
}

int TXmlParamList::IndexOf(const TXmlParam* aParam) const {
  for (size_t i = 0; i < fList.size(); ++i) {
    if (fList[i].get() == aParam) return static_cast<int>(i);
  }
  return -1;
}

void TXmlParamList::Delete(int aIndex) {
  // Called for its range check alone: a bad index throws before erase is reached.
  Items(aIndex);
  fList.erase(fList.begin() + aIndex);
}

// ---------------------------------------------------------------------------------------------
// TxmlTEGList

void TxmlTEGList::Assign(const TxmlTEGList& aSource) {
  if (&aSource == this) return;
  fList.clear();
  // Each copy is built through AddTEG, so it gets this list as its parent, and then Assign copies
  // its attributes and children deeply.
  for (const auto& t : aSource.fList) AddTEG(t->Name())->Assign(*t);
}

TxmlTEG* TxmlTEGList::Items(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count())
    throw ERangeError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return fList[aIndex].get();
}

TxmlTEG* TxmlTEGList::AddTEG(const std::string& aName) {
  return InsertTeg(Count(), aName);
}

TxmlTEG* TxmlTEGList::InsertTeg(int aIndex, const std::string& aName) {
  if (aIndex < 0 || aIndex > Count())
    throw ERangeError("List index out of bounds (" + std::to_string(aIndex) + ")");
  // The new element takes this list as its parent and inherits the document pointer, which its own
  // child list passes on in turn.
  auto teg = std::make_unique<TxmlTEG>(aName, this, FParentXml);
  TxmlTEG* result = teg.get();
  fList.insert(fList.begin() + aIndex, std::move(teg));
  return result;
}

int TxmlTEGList::IndexOf(const TxmlTEG* aTEG) const {
  for (size_t i = 0; i < fList.size(); ++i) {
    if (fList[i].get() == aTEG) return static_cast<int>(i);
  }
  return -1;
}

void TxmlTEGList::DeleteObject(TxmlTEG* aTEG) {
  const int index = IndexOf(aTEG);
  // An element not in this list is ignored; a found one is freed together with its whole subtree.
  if (index >= 0) fList.erase(fList.begin() + index);
}

void TxmlTEGList::Swap(int aIndex1, int aIndex2) {
  // Both indexes are checked first, so an invalid one throws before anything moves.
  Items(aIndex1);
  Items(aIndex2);
  std::swap(fList[aIndex1], fList[aIndex2]);
}

void TxmlTEGList::Sort() {
  std::stable_sort(fList.begin(), fList.end(), [](const auto& a, const auto& b) {
    // Names are compared character by character after tolower, so "abc" sorts before "ABD" and a
    // name sorts before any longer name it begins.
    return std::lexicographical_compare(a->Name().begin(), a->Name().end(), b->Name().begin(),
                                        b->Name().end(), [](char x, char y) {
                                          return std::tolower(static_cast<unsigned char>(x)) <
                                                 std::tolower(static_cast<unsigned char>(y));
                                        });
  });
}

const TxmlTEG* TxmlTEGList::SearchByName(const std::string& aName) const {
  for (const auto& t : fList) {
    if (SameText(t->Name(), aName)) return t.get();
  }
  return nullptr;
}

TxmlTEG* TxmlTEGList::SearchByName(const std::string& aName, bool aCreate) {
  if (const TxmlTEG* t = std::as_const(*this).SearchByName(aName)) return const_cast<TxmlTEG*>(t);
  return aCreate ? AddTEG(aName) : nullptr;
}

TxmlTEG* TxmlTEGList::SearchByPath(const std::string& aPath, bool aCreate) {
  TxmlTEGList* list = this;
  TxmlTEG* teg = nullptr;
  size_t start = 0;
  // The loop also runs when start equals the size, so the last segment is looked at. "A\B" finds B
  // among the children of A, "A\\B" does the same because the empty segment is skipped, and a path
  // of only separators leaves teg null. With aCreate, every missing segment is appended on the
  // way.
  while (start <= aPath.size()) {
    size_t end = aPath.find('\\', start);
    if (end == std::string::npos) end = aPath.size();
    if (end > start) {
      teg = list->SearchByName(aPath.substr(start, end - start), aCreate);
      if (!teg) return nullptr;
      list = &teg->SubTEGs();
    }
    start = end + 1;
  }
  return teg;
}

TXmlParam* TxmlTEGList::SearchParamByPath(const std::string& aPath, bool aCreate) {
  const size_t slash = aPath.find_last_of('\\');
  const std::string paramName = slash == std::string::npos ? aPath : aPath.substr(slash + 1);
  // A path without a separator names no element and gives nullptr, as does one ending in a
  // separator; "Main\Size" looks up attribute Size of element Main.
  if (paramName.empty() || slash == std::string::npos) return nullptr;
  TxmlTEG* teg = SearchByPath(aPath.substr(0, slash), aCreate);
  // With aCreate, both the chain of elements and the attribute are created as needed.
  return teg ? teg->Params().SearchByName(paramName, aCreate) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TxmlTEG

TxmlTEG::TxmlTEG(std::string aName, TxmlTEGList* aParent, TXmlObject* aParentXml)
    : fName(std::move(aName)), fParent(aParent), fSubTEGs(this, aParentXml) {}

void TxmlTEG::Assign(const TxmlTEG& aSource) {
  if (&aSource == this) return;
  fName = aSource.fName;
  fParams.Assign(aSource.fParams);
  fSubTEGs.Assign(aSource.fSubTEGs);
}

TXmlParam* TxmlTEG::AddParam(const std::string& aName, const std::string& aValue) {
  return fParams.Add(aName, aValue);
}

std::string TxmlTEG::ParamByName(const std::string& aParName) const {
  return ParamByNameEx(aParName, std::string());
}

std::string TxmlTEG::ParamByNameEx(const std::string& aParName,
                                   const std::string& aDefValue) const {
  const TXmlParam* p = fParams.SearchByName(aParName);
  return p ? p->Value() : aDefValue;
}

int TxmlTEG::IntParamByName(const std::string& aParName) const {
  return IntParamByNameEx(aParName, 0);
}

int TxmlTEG::IntParamByNameEx(const std::string& aParName, int aDefValue) const {
  const TXmlParam* p = fParams.SearchByName(aParName);
  // A present attribute that is not an integer also yields aDefValue.
  return p ? StrToIntDef(p->Value(), aDefValue) : aDefValue;
}

int TxmlTEG::HexParamByNameEx(const std::string& aParName, int aDefValue) const {
  const TXmlParam* p = fParams.SearchByName(aParName);
  if (!p) return aDefValue;
  std::string_view text = p->Value();
  // A value already marked as hexadecimal is passed as it is; plain digits get a "$" prefix, so
  // "1F" is read as "$1F".
  if (text.starts_with("$") || text.starts_with("0x") || text.starts_with("0X")) {
    return StrToIntDef(text, aDefValue);
  }
  return StrToIntDef("$" + std::string(text), aDefValue);
}

void TxmlTEG::Clear() {
  // Only attributes and children go; the name and the parent stay.
  fParams.Clear();
  fSubTEGs.Clear();
}

// ---------------------------------------------------------------------------------------------
// Reading

// Scans lines character by character; the state (inside a comment, inside a tag, the tag text
// so far, the element being filled) carries over from one line to the next.
class TXmlObject::TReader {
 public:
  explicit TReader(TXmlObject& aXml) : fXml(aXml) {}

  // Comments take precedence over everything, even inside a tag. Text outside tags is dropped, and
  // inside a tag a ">" ends it wherever it appears.
  void ReadLine(std::string_view line) {
    // A tag continued on the next line: the line break separates like a blank, so a name and
    // the attribute after it never run together.
    if (fInTag && !fTag.empty()) fTag += ' ';
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (fInComment) {
        // fCommentTail keeps the last three characters. The four characters of "<!--" are skipped
        // and not counted, so "<!-->" does not end the comment but "<!---->" does.
        fCommentTail = fCommentTail.substr(fCommentTail.size() == 3 ? 1 : 0) + c;
        if (fCommentTail == "-->") fInComment = false;
        continue;
      }
      if (line.compare(i, 4, "<!--") == 0) {
        fInComment = true;
        fCommentTail.clear();
        // The blank keeps a comment inside a tag from joining the text on its two sides.
        fTag += ' ';
        i += 3;
        continue;
      }
      if (!fInTag) {
        if (c == '<') {
          fInTag = true;
          // Starting a tag discards whatever fTag held, such as a blank added by a comment outside
          // any tag.
          fTag.clear();
        }
        continue;
      }
      if (c == '>') {
        fInTag = false;
        // ProcessTag gets the text between "<" and ">" with the blanks around it trimmed.
        ProcessTag(Trim(fTag));
        fTag.clear();
      } else {
        fTag += c;
      }
    }
  }

 private:
  void ProcessTag(const std::string& aText) {
    // "<!DOCTYPE ...>" and the like (or a comment opener broken by a line end) are markup
    // declarations, not elements: as an element that is never closed one would swallow the
    // rest of the document.
    if (aText.empty() || aText[0] == '!') return;
    if (aText[0] == '/') {
      // For "</ item >" the blanks after the slash are skipped and only the first word, "item", is
      // used; a bare "</>" closes nothing.
      std::string_view name = std::string_view(aText).substr(1);
      while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
      size_t end = 0;
      while (end < name.size() && !IsBlank(name[end])) ++end;
      if (end > 0) CloseTo(name.substr(0, end));
      return;
    }
    const bool declaration = aText[0] == '?';
    // A lone "?" opens a declaration; it takes a second "?" to close one.
    const bool closed = aText.size() > 1 && aText.back() == (declaration ? '?' : '/');
    std::string_view body(aText);
    if (closed) body.remove_suffix(1);
    // The name starts at position 1, so a leading "?" belongs to it; it ends at a blank, "/" or
    // "?".
    size_t end = 1;
    while (end < body.size() && !IsBlank(body[end]) && body[end] != '/' && body[end] != '?') ++end;
    TxmlTEGList& list = fCurrentTEG ? fCurrentTEG->SubTEGs() : fXml.fTEGs;
    TxmlTEG* teg = list.AddTEG(std::string(body.substr(0, end)));
    ReadParams(*teg, body.substr(end));
    // At cXmlMaxDepth the element is still added but not entered, so the content that follows goes
    // into the deepest open element.
    if (!closed && fDepth < cXmlMaxDepth) {
      fCurrentTEG = teg;
      ++fDepth;
    }
  }

  // Closes elements up to and including the innermost open one of that name; when none has
  // that name, every element is closed.
  void CloseTo(std::string_view aName) {
    TxmlTEG* teg = fCurrentTEG;
    while (teg && !SameText(teg->Name(), aName)) teg = teg->ParentTEG();
    // A closing name that matches no open element climbs past the top, leaving nothing open, so
    // later elements go to the top level.
    fCurrentTEG = teg ? teg->ParentTEG() : nullptr;
    fDepth = 0;
    // Depth is recounted from the new current element rather than decremented, because one close
    // can pop several levels.
    for (TxmlTEG* t = fCurrentTEG; t; t = t->ParentTEG()) ++fDepth;
  }

  static void ReadParams(TxmlTEG& aTEG, std::string_view s) {
    size_t i = 0;
    const auto skipBlanks = [&] {
      while (i < s.size() && IsBlank(s[i])) ++i;
    };
    for (;;) {
      skipBlanks();
      if (i >= s.size() || s[i] == '/' || s[i] == '?') return;
      const size_t nameStart = i;
      while (i < s.size() && IsParamNameChar(s[i])) ++i;
      // A character that cannot start a name, such as a stray quote, ends attribute reading, and
      // the rest of the tag is ignored.
      if (i == nameStart) return;
      const std::string_view name = s.substr(nameStart, i - nameStart);
      skipBlanks();
      const size_t eqStart = i;
      while (i < s.size() && s[i] == '=') ++i;
      // A name without exactly one "=" is dropped, such as a bare "checked". Reading goes on at
      // the text that follows, so in "a==b" the "b" is read as the next name.
      if (i - eqStart != 1) continue;
      skipBlanks();
      std::string value;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        const char quote = s[i];
        size_t close = s.find(quote, i + 1);
        if (close == std::string_view::npos) close = s.size();
        const std::string_view raw = s.substr(i + 1, close - i - 1);
        // Double-quoted values keep their blanks and single-quoted ones are trimmed; an unclosed
        // quote takes the rest of the tag. An unquoted value runs to the next blank.
        value = quote == '"' ? std::string(raw) : Trim(raw);
        i = std::min(close + 1, s.size());
      } else {
        const size_t valueStart = i;
        while (i < s.size() && !IsBlank(s[i])) ++i;
        value = std::string(s.substr(valueStart, i - valueStart));
      }
      aTEG.AddParam(std::string(name), XmlDecodeValue(value));
    }
  }

  TXmlObject& fXml;
  // The element whose children are being read; nullptr at the top level.
  TxmlTEG* fCurrentTEG = nullptr;
  int fDepth = 0;  // open elements, the one being filled included
  bool fInComment = false;
  bool fInTag = false;
  std::string fTag;
  std::string fCommentTail;  // the last three characters read inside a comment
};

// ---------------------------------------------------------------------------------------------
// TXmlObject

TXmlObject::TXmlObject() : fTEGs(nullptr, this) {}

void TXmlObject::Clear() {
  fTEGs.Clear();
}

void TXmlObject::Assign(const TXmlObject& aSource) {
  if (&aSource == this) return;
  fTEGs.Assign(aSource.fTEGs);
  fFilename = aSource.fFilename;
}

bool TXmlObject::LoadFromStrings(const std::vector<std::string>& aStrings) {
  // Each load starts from an empty model with a fresh reader, so an unclosed tag or comment from
  // earlier input never carries over.
  Clear();
  TReader reader(*this);
  for (const std::string& line : aStrings) reader.ReadLine(line);
  return true;
}

namespace {

void WriteTeg(const TxmlTEG& aTEG, int aLevel, std::vector<std::string>& aOut) {
  // Three spaces per level. An attribute that would bring the line to cMaxLineLength or beyond
  // starts a continuation line indented four more, yet a single very long attribute still makes a
  // long line.
  const std::string indent(3 * aLevel, ' ');
  std::string line = indent + "<" + aTEG.Name();
  const TXmlParamList& params = aTEG.Params();
  for (int i = 0; i < params.Count(); ++i) {
    const std::string param = params.Items(i)->GetParamStr();
    if (line.size() + 1 + param.size() >= cMaxLineLength) {
      aOut.push_back(std::move(line));
      line = indent + "    " + param;
    } else {
      line += ' ';
      line += param;
    }
  }
  const TxmlTEGList& children = aTEG.SubTEGs();
  if (children.Count() == 0) {
    // Childless elements are written self-closing, with "?>" for a name beginning "?" such as
    // "?xml", so that they read back as the same element.
    line += aTEG.Name().starts_with('?') ? "?>" : " />";
    aOut.push_back(std::move(line));
    return;
  }
  line += '>';
  aOut.push_back(std::move(line));
  // Recursion follows the depth of the tree, which the reader limits to cXmlMaxDepth for loaded
  // documents.
  for (int i = 0; i < children.Count(); ++i) WriteTeg(*children.Items(i), aLevel + 1, aOut);
  aOut.push_back(indent + "</" + aTEG.Name() + ">");
}

}  // namespace

void TXmlObject::SaveToStrings(std::vector<std::string>& aStrings) const {
  aStrings.clear();
  // The standard header is written unless the first top-level element's name starts with "?x", so
  // a loaded "?xml" declaration is not doubled.
  if (fTEGs.Count() == 0 || !fTEGs.Items(0)->Name().starts_with("?x")) {
    aStrings.emplace_back(cXmlHeader);
  }
  for (int i = 0; i < fTEGs.Count(); ++i) WriteTeg(*fTEGs.Items(i), 0, aStrings);
}

bool TXmlObject::LoadFromFile(const std::string& aFileName) {
  std::error_code ec;
  // An error while checking for the file counts as a missing file, and the model is left
  // untouched.
  if (!std::filesystem::exists(aFileName, ec)) return false;
  Clear();
  try {
    TFileStream file(aFileName, fmOpenRead);
    // The whole file is read at once into a string of its size, then split into lines.
    std::string text(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    LoadFromStrings(SplitLines(text));
  } catch (...) {
    Clear();
    throw;
  }
  // fFilename changes only after a successful read.
  fFilename = aFileName;
  return true;
}

void TXmlObject::SaveToFile(const std::string& aFileName) {
  std::vector<std::string> lines;
  SaveToStrings(lines);
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    // Every line, the last one included, ends with a line feed.
    text += '\n';
  }
  TFileStream file(aFileName, fmCreate);
  file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // fFilename is set only when creating and writing the file raised nothing.
  fFilename = aFileName;
}
