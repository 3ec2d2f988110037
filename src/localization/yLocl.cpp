/*
 * TLocl holds a language document and a borrowed TConstList. SetConstList copies the list's texts
 * into the document as Lang\ResourceStrings entries named RS<id> with a Value parameter.
 * SetLangXml does the reverse, storing each RS entry into the list. Localization finds the Lang
 * section named after a form's base name, applies its parameters as string properties, and
 * recurses. Child sections go to owned components whose base names match; the others go to object
 * properties handled by their kind. A process-wide TLocl lives in a static slot.
 */
#include "localization/yLocl.h"

#include <algorithm>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

namespace {

// The number after a name's first aPrefixLength characters; false when there is none.
bool NumberAfter(const std::string& aName, size_t aPrefixLength, int& aNumber) {
  // "RS12" with prefix length 2 gives 12; a bare "RS" fails the size test before any conversion.
  return aName.size() > aPrefixLength && TryStrToInt(aName.substr(aPrefixLength), aNumber);
}

std::unique_ptr<TLocl>& GlobalLoclSlot() {
  static std::unique_ptr<TLocl> locl;
  return locl;
}

}  // namespace

std::string LoclBaseName(const std::string& aName) {
  size_t end = aName.size();
  while (end > 0 && aName[end - 1] >= '0' && aName[end - 1] <= '9') --end;
  // Trace "Label_2": digits stop at end 6, aName[5] is '_', giving "Label". "Label2" has no
  // underscore and "_2" has end 1, so both come back unchanged.
  if (end < aName.size() && end > 1 && aName[end - 1] == '_') return aName.substr(0, end - 1);
  return aName;
}

TLocl::TLocl() : fXML(std::make_unique<TXmlObject>()) {}

void TLocl::SetConstList(TConstList* aConstList) {
  fConstList = aConstList;
  if (!fConstList) return;
  TxmlTEG* root = fXML->TEGs().SearchByName("Lang");
  // A document without a Lang root gets an English one, so the resource strings always have a
  // parent.
  if (!root) {
    root = fXML->TEGs().AddTEG("Lang");
    root->AddParam("Code", "English");
    root->AddParam("Description", "English");
  }
  TxmlTEGList& strings = root->SubTEGs().SearchByName("ResourceStrings", true)->SubTEGs();
  // Into a new section the entries go straight in; only an existing one needs a search per id.
  const bool fresh = strings.Count() == 0;
  const int count = fConstList->Count();
  for (int id = 0; id < count; ++id) {
    const std::string text = fConstList->Items(id);
    // Unset ids hold empty texts and get no entry, so the section stays sparse.
    if (text.empty()) continue;
    const std::string name = "RS" + std::to_string(id);
    TxmlTEG* entry = fresh ? strings.AddTEG(name) : strings.SearchByName(name, true);
    entry->Params().SearchByName("Value", true)->SetValue(text);
  }
}

void TLocl::SetLangXml(std::unique_ptr<TXmlObject> aXml) {
  // A null document becomes an empty one. fXML is replaced before the list check, so it changes
  // even when the exception follows.
  fXML = aXml ? std::move(aXml) : std::make_unique<TXmlObject>();
  if (!fConstList) throw EInvalidOperation("ConstList not assigned");
  const TxmlTEG* strings = fXML->TegByPath("Lang\\ResourceStrings");
  if (!strings) return;
  const TxmlTEGList& entries = strings->SubTEGs();
  for (int i = 0; i < entries.Count(); ++i) {
    const TxmlTEG& entry = *entries.Items(i);
    int id = 0;
    // Names that are not an id within the list's range are skipped, like names without a number.
    if (!NumberAfter(entry.Name(), 2, id) || id < 0 || id > cMaxConstId) continue;
    // An entry "RS5" stores position 5, growing the list with empty texts in between.
    fConstList->SetItems(id, entry.ParamByName("Value"));
  }
}

void TLocl::Localization(TLoclTarget& aComponent) {
  const TxmlTEG* root = std::as_const(*fXML).TEGs().SearchByName("Lang");
  if (!root) return;
  // The section is chosen by base name: a form named "Main_3" uses section "Main".
  const TxmlTEG* section = root->SubTEGs().SearchByName(LoclBaseName(aComponent.ComponentName()));
  if (section) ApplySection(*section, aComponent);
}

void TLocl::SetStrProps(const TxmlTEG& aSection, TLoclTarget& aObject) {
  const TXmlParamList& params = aSection.Params();
  for (int i = 0; i < params.Count(); ++i) {
    try {
      // Only std::exception is caught here; anything else thrown by an adapter leaves the loop.
      aObject.SetStrProp(params.Items(i)->Name(), params.Items(i)->Value());
    } catch (const std::exception&) {
      // A property that refuses the text keeps its old one; the other texts still apply.
    }
  }
}

void TLocl::ApplySection(const TxmlTEG& aSection, TLoclTarget& aComponent) {
  SetStrProps(aSection, aComponent);
  const TxmlTEGList& children = aSection.SubTEGs();
  for (int i = 0; i < children.Count(); ++i) {
    const TxmlTEG& child = *children.Items(i);
    bool matched = false;
    // Every owned component whose base name matches receives the section, so numbered instances
    // share one section.
    for (TLoclTarget* owned : aComponent.Components()) {
      if (owned && SameText(LoclBaseName(owned->ComponentName()), child.Name())) {
        ApplySection(child, *owned);
        matched = true;
      }
    }
    // A child section goes to an object property only when no owned component matched it.
    if (matched) continue;
    if (TLoclTarget* object = aComponent.ObjProp(child.Name())) ApplyToObject(child, *object);
  }
}

void TLocl::ApplyToObject(const TxmlTEG& aSection, TLoclTarget& aObject) {
  switch (aObject.Kind()) {
    case TLoclTarget::lkStrings: {
      // The list keeps its length: extra lines are dropped, missing ones leave the old text.
      const std::vector<std::string> lines = SplitLines(aSection.ParamByName("Text"));
      const int count = std::min(static_cast<int>(lines.size()), aObject.LineCount());
      for (int i = 0; i < count; ++i) aObject.SetLine(i, lines[i]);
      break;
    }
    case TLoclTarget::lkWideStrings:
      aObject.SetText(aSection.ParamByName("Text"));
      break;
    case TLoclTarget::lkCollection: {
      const TxmlTEGList& items = aSection.SubTEGs();
      for (int i = 0; i < items.Count(); ++i) {
        const TxmlTEG& item = *items.Items(i);
        int index = 0;
        // "Item3" yields index 3. Names not starting with "Item", or a bare "Item" with no number,
        // are skipped.
        if (!SameText(item.Name().substr(0, 4), "Item") || !NumberAfter(item.Name(), 4, index)) {
          continue;
        }
        if (index < 0 || index >= aObject.ItemCount()) continue;
        if (TLoclTarget* target = aObject.Item(index)) SetStrProps(item, *target);
      }
      break;
    }
    case TLoclTarget::lkObject: {
      SetStrProps(aSection, aObject);
      const TxmlTEGList& children = aSection.SubTEGs();
      for (int i = 0; i < children.Count(); ++i) {
        const TxmlTEG& child = *children.Items(i);
        // Objects recurse only through their object properties; owned components are not consulted
        // here.
        if (TLoclTarget* object = aObject.ObjProp(child.Name())) ApplyToObject(child, *object);
      }
      break;
    }
  }
}

TLocl* GlobalLocl() {
  return GlobalLoclSlot().get();
}

void SetGlobalLocl(std::unique_ptr<TLocl> aLocl) {
  // Assigning the slot destroys the previous TLocl, so pointers obtained earlier from GlobalLocl
  // no longer refer to a live object.
  GlobalLoclSlot() = std::move(aLocl);
}
