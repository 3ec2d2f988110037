#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Object.h"

// A small tree model of XML documents: elements ("TEGs") with attributes ("params"). Text between
// tags is not kept. The reader is forgiving and line based; the writer puts one element per line.

class TXmlObject;
class TxmlTEG;
class TxmlTEGList;

// Deepest nesting the reader builds: an opening tag below it is added as an element without
// children, so that a hostile document cannot exhaust the stack of the recursive operations.
constexpr int cXmlMaxDepth = 256;

// Decodes the entity names nbsp (to a plain space), amp, lt, gt, quot, apos and the numeric
// references "&#x..;" and "&#..;" in one pass; anything else is kept as written.
std::string XmlDecodeValue(std::string_view text);
// Encodes a value for writing: the five entity names, "&nbsp;" for a first or last space, and a
// numeric reference for every character from 127 up and every control character.
std::string XmlEncodeValue(std::string_view text);

class TXmlParam : public TObject {
 public:
  TXmlParam() = default;
  TXmlParam(std::string aName, std::string aValue);
  TXmlParam(const TXmlParam&) = delete;
  TXmlParam& operator=(const TXmlParam&) = delete;

  void Assign(const TXmlParam& aSource);

  const std::string& Name() const { return fName; }
  void SetName(const std::string& aName) { fName = aName; }
  const std::string& Value() const { return fValue; }
  void SetValue(const std::string& aValue) { fValue = aValue; }

  // Typed views of the value.
  int AsInteger() const;  // 0 when the text is not an integer
  void SetAsInteger(int aValue);
  bool AsBoolean() const;  // "1" or "true"
  void SetAsBoolean(bool aValue);
  // "dd.mm.yyyy hh:mm", "dd.mm.yyyy" or "hh:mm"; 0 when the text is none of them.
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime aValue);
  // The value as bytes written in pairs of hexadecimal digits; reading stops at the first pair
  // that is not hexadecimal.
  std::vector<uint8_t> AsHexBytes() const;
  void SetAsHexBytes(const std::vector<uint8_t>& aBytes);

  // The attribute as written: name, "=", and the encoded value in double quotes.
  std::string GetParamStr() const;

 private:
  std::string fName;
  std::string fValue;  // decoded
};

class TXmlParamList : public TObject {
 public:
  TXmlParamList() = default;
  TXmlParamList(const TXmlParamList&) = delete;
  TXmlParamList& operator=(const TXmlParamList&) = delete;

  void Assign(const TXmlParamList& aSource);

  int Count() const { return static_cast<int>(fList.size()); }
  TXmlParam* Items(int aIndex) const;
  TXmlParam* Add(const std::string& aName);
  TXmlParam* Add(const std::string& aName, const std::string& aValue);
  TXmlParam* Add(const std::string& aName, int aValue);
  // The first attribute named aParName without regard to case; appended when missing and aCreate.
  TXmlParam* SearchByName(const std::string& aParName, bool aCreate = false);
  const TXmlParam* SearchByName(const std::string& aParName) const;
  int IndexOf(const TXmlParam* aParam) const;
  void Delete(int aIndex);
  void Clear() { fList.clear(); }

 private:
  std::vector<std::unique_ptr<TXmlParam>> fList;
};

class TxmlTEGList : public TObject {
 public:
  TxmlTEGList(TxmlTEG* aParentTEG, TXmlObject* aParentXml)
      : fParentTEG(aParentTEG), FParentXml(aParentXml) {}
  TxmlTEGList(const TxmlTEGList&) = delete;
  TxmlTEGList& operator=(const TxmlTEGList&) = delete;

  void Assign(const TxmlTEGList& aSource);

  int Count() const { return static_cast<int>(fList.size()); }
  TxmlTEG* Items(int aIndex) const;
  TxmlTEG* AddTEG(const std::string& aName);
  // Inserts a new element before position aIndex (appends when aIndex is Count).
  TxmlTEG* InsertTeg(int aIndex, const std::string& aName);
  int IndexOf(const TxmlTEG* aTEG) const;
  // Removes and frees the element.
  void DeleteObject(TxmlTEG* aTEG);
  void Swap(int aIndex1, int aIndex2);
  // Orders the elements by name without regard to case, keeping the order of equal names.
  void Sort();
  void Clear() { fList.clear(); }

  // The first element named aName without regard to case; appended when missing and aCreate.
  TxmlTEG* SearchByName(const std::string& aName, bool aCreate = false);
  const TxmlTEG* SearchByName(const std::string& aName) const;
  // Follows names separated by "\" through the children; empty segments are skipped. An empty
  // path gives nullptr.
  TxmlTEG* SearchByPath(const std::string& aPath, bool aCreate = false);
  // As SearchByPath, the last segment naming an attribute of the element found.
  TXmlParam* SearchParamByPath(const std::string& aPath, bool aCreate = false);

  TxmlTEG* ParentTEG() const { return fParentTEG; }
  TXmlObject* ParentXml() const { return FParentXml; }

 private:
  std::vector<std::unique_ptr<TxmlTEG>> fList;
  TxmlTEG* fParentTEG;
  TXmlObject* FParentXml;
};

class TxmlTEG : public TObject {
 public:
  TxmlTEG(std::string aName, TxmlTEGList* aParent, TXmlObject* aParentXml);
  TxmlTEG(const TxmlTEG&) = delete;
  TxmlTEG& operator=(const TxmlTEG&) = delete;

  // Copies the name, the attributes and the children (deeply); the parent stays.
  void Assign(const TxmlTEG& aSource);

  const std::string& Name() const { return fName; }
  void SetName(const std::string& aName) { fName = aName; }
  TxmlTEGList& SubTEGs() { return fSubTEGs; }
  const TxmlTEGList& SubTEGs() const { return fSubTEGs; }
  TXmlParamList& Params() { return fParams; }
  const TXmlParamList& Params() const { return fParams; }
  TxmlTEGList* Parent() const { return fParent; }
  // The element whose child this is; nullptr at the top level.
  TxmlTEG* ParentTEG() const { return fParent ? fParent->ParentTEG() : nullptr; }
  TXmlObject* ParentXml() const { return fSubTEGs.ParentXml(); }

  TXmlParam* AddParam(const std::string& aName, const std::string& aValue);
  std::string ParamByName(const std::string& aParName) const;
  std::string ParamByNameEx(const std::string& aParName, const std::string& aDefValue) const;
  int IntParamByName(const std::string& aParName) const;
  int IntParamByNameEx(const std::string& aParName, int aDefValue) const;
  // The value read as hexadecimal digits (with or without "$" or "0x").
  int HexParamByNameEx(const std::string& aParName, int aDefValue) const;
  void Clear();

 private:
  std::string fName;
  TxmlTEGList* fParent;
  TxmlTEGList fSubTEGs;
  TXmlParamList fParams;
};

class TXmlObject : public TObject {
 public:
  TXmlObject();
  TXmlObject(const TXmlObject&) = delete;
  TXmlObject& operator=(const TXmlObject&) = delete;

  void Clear();
  void Assign(const TXmlObject& aSource);

  TxmlTEGList& TEGs() { return fTEGs; }
  const TxmlTEGList& TEGs() const { return fTEGs; }
  const std::string& Filename() const { return fFilename; }

  // Replaces the model with the elements read from the lines. Never fails: what cannot be
  // recognised is skipped.
  bool LoadFromStrings(const std::vector<std::string>& aStrings);
  void SaveToStrings(std::vector<std::string>& aStrings) const;
  // False when the file does not exist; a read error clears the model and is raised again.
  bool LoadFromFile(const std::string& aFileName);
  void SaveToFile(const std::string& aFileName);

  TxmlTEG* TegByPath(const std::string& aPath) { return fTEGs.SearchByPath(aPath); }
  TXmlParam* ParamByPath(const std::string& aPath) { return fTEGs.SearchParamByPath(aPath); }

 private:
  class TReader;

  TxmlTEGList fTEGs;
  std::string fFilename;
};
