#pragma once

#include <memory>
#include <string>
#include <vector>

#include "localization/XMMF.h"
#include "localization/yConsts.h"
#include "platform/Object.h"

// What Localization sees of a form, a component or an object held by a property. The windows
// plug in an adapter over their widgets; every operation has a harmless default so that an
// adapter implements only what its object has.
class TLoclTarget {
 public:
  enum TKind {
    lkObject,       // string properties and object properties
    lkStrings,      // a string list: its lines are replaced one by one
    lkWideStrings,  // a wide string list: its whole text is replaced
    lkCollection    // a collection: its items get string properties
  };

  virtual ~TLoclTarget() = default;

  virtual TKind Kind() const { return lkObject; }

  // A component's name and the components it owns (empty for other objects).
  virtual std::string ComponentName() const { return {}; }
  virtual std::vector<TLoclTarget*> Components() { return {}; }

  // Sets the published string property of that name (matched without regard to case); a
  // property that does not exist is ignored. May raise; Localization ignores such errors.
  virtual void SetStrProp(const std::string& aName, const std::string& aValue) {}
  // The object held by the published property of that name (matched with case), or nullptr.
  virtual TLoclTarget* ObjProp(const std::string& aName) { return nullptr; }

  // lkStrings: the number of lines and the replacement of one.
  virtual int LineCount() const { return 0; }
  virtual void SetLine(int aIndex, const std::string& aText) {}
  // lkWideStrings: the replacement of the whole text.
  virtual void SetText(const std::string& aText) {}
  // lkCollection: the number of items and one item.
  virtual int ItemCount() const { return 0; }
  virtual TLoclTarget* Item(int aIndex) { return nullptr; }
};

// A component name without a trailing underscore and digits ("Label_2" gives "Label"), so that
// numbered instances share one section of a language table.
std::string LoclBaseName(const std::string& aName);

// Applies a language table: its resource strings to a constant list, its form sections to forms.
class TLocl : public TObject {
 public:
  TLocl();
  TLocl(const TLocl&) = delete;
  TLocl& operator=(const TLocl&) = delete;

  TConstList* ConstList() const { return fConstList; }
  // Remembers the list (not owned) and writes its non-empty texts as a ResourceStrings section
  // into the current document, creating a Lang root when there is none.
  void SetConstList(TConstList* aConstList);

  const TXmlObject& LangXml() const { return *fXML; }
  // Takes the document (owned from now on) and stores its resource strings in the constant
  // list. Raises EInvalidOperation "ConstList not assigned" when no list has been set.
  void SetLangXml(std::unique_ptr<TXmlObject> aXml);

  // Applies the section named after the form to it and to the components it owns.
  void Localization(TLoclTarget& aComponent);

 private:
  void ApplySection(const TxmlTEG& aSection, TLoclTarget& aComponent);
  void ApplyToObject(const TxmlTEG& aSection, TLoclTarget& aObject);
  static void SetStrProps(const TxmlTEG& aSection, TLoclTarget& aObject);

  std::unique_ptr<TXmlObject> fXML;
  TConstList* fConstList = nullptr;
};

// The localization object of the language applied last (nullptr before the first).
TLocl* GlobalLocl();
void SetGlobalLocl(std::unique_ptr<TLocl> aLocl);
