// Arbitrary text through the XML reader, the writer and the language-table code.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "localization/XMMF.h"
#include "localization/yConsts.h"
#include "localization/yLocl.h"
#include "platform/StrUtils.h"

namespace {

// Accepts every property; the kind of an object property follows from its name, so that all
// kinds of objects are reached. Indexes outside the lists stop the run.
class AnyTarget : public TLoclTarget {
 public:
  AnyTarget(std::string name, TKind kind) : fName(std::move(name)), fKind(kind) {}

  TKind Kind() const override { return fKind; }
  std::string ComponentName() const override { return fName; }
  std::vector<TLoclTarget*> Components() override { return {}; }
  void SetStrProp(const std::string&, const std::string&) override {}
  TLoclTarget* ObjProp(const std::string& aName) override {
    fChildren.emplace_back(std::string(), static_cast<TKind>(aName.size() % 4));
    return &fChildren.back();
  }
  int LineCount() const override { return 3; }
  void SetLine(int aIndex, const std::string&) override {
    if (aIndex < 0 || aIndex >= 3) __builtin_trap();
  }
  int ItemCount() const override { return 3; }
  TLoclTarget* Item(int aIndex) override {
    if (aIndex < 0 || aIndex >= 3) __builtin_trap();
    return ObjProp(std::string());
  }

 private:
  std::string fName;
  TKind fKind;
  std::deque<AnyTarget> fChildren;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto xml = std::make_unique<TXmlObject>();
  xml->LoadFromStrings(SplitLines(text));

  // What the writer produces reads back as the same document.
  std::vector<std::string> saved;
  xml->SaveToStrings(saved);
  TXmlObject again;
  again.LoadFromStrings(saved);
  std::vector<std::string> resaved;
  again.SaveToStrings(resaved);
  if (saved != resaved) __builtin_trap();

  std::string formName;
  if (const TxmlTEG* lang = xml->TEGs().SearchByName("Lang")) {
    if (lang->SubTEGs().Count() > 0) formName = lang->SubTEGs().Items(0)->Name();
  }
  TConstList list;
  TLocl locl;
  locl.SetConstList(&list);
  locl.SetLangXml(std::move(xml));
  AnyTarget form(formName, TLoclTarget::lkObject);
  locl.Localization(form);
  return 0;
}
