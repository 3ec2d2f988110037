/*
 * TConstList keeps texts by RS id in a mutex-guarded vector. GlobalConstList builds one
 * process-wide list on its first call and fills it through DefaultConstList, which loads the
 * Russian language table into a temporary TLocl so that its resource strings land in the list.
 * ResStr reads that list.
 */
#include "localization/yConsts.h"

#include <memory>

#include "localization/LangResources.h"
#include "localization/XMMF.h"
#include "localization/yLocl.h"
#include "platform/Exceptions.h"
#include "platform/StrUtils.h"

std::string TConstList::Items(int aId) const {
  std::lock_guard lock(fLock);
  if (aId < 0 || aId >= static_cast<int>(fList.size())) return {};
  return fList[aId];
}

void TConstList::SetItems(int aId, const std::string& aText) {
  // The bound is checked before locking, so an id such as 70000 throws and never resizes the
  // vector.
  if (aId < 0 || aId > cMaxConstId) {
    throw ERangeError("Resource string id out of range (" + std::to_string(aId) + ")");
  }
  std::lock_guard lock(fLock);
  if (aId >= static_cast<int>(fList.size())) fList.resize(aId + 1);
  fList[aId] = aText;
}

int TConstList::Count() const {
  std::lock_guard lock(fLock);
  return static_cast<int>(fList.size());
}

void TConstList::Clear() {
  std::lock_guard lock(fLock);
  fList.clear();
}

void TConstList::Initialize() {
  Clear();
  if (fDefault) fDefault(*this);
}

void DefaultConstList(TConstList& aList) {
  auto xml = std::make_unique<TXmlObject>();
  xml->LoadFromStrings(SplitLines(LanguageResource(cLangRussianResource)));
  TLocl locl;
  // SetConstList must come first: SetLangXml throws EInvalidOperation when no list is set.
  locl.SetConstList(&aList);
  locl.SetLangXml(std::move(xml));
}

TConstList& GlobalConstList() {
  static TConstList list(DefaultConstList);
  // A static local's initializer runs once even under concurrent first calls, so Initialize fills
  // the list exactly once.
  static const bool initialized = (list.Initialize(), true);
  (void)initialized;
  return list;
}

std::string ResStr(int aId) {
  return GlobalConstList().Items(aId);
}
