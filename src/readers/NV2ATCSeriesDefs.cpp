/*
 * Holds the archive folder definitions (title and path) as owned objects, keeps a selected index
 * that follows its item through deletions, and stores the list in the registry as numbered subkeys
 * of cArchiveDefsKey. nvArchiveDefList gives the one process-wide list, loaded from the registry
 * on first use; later changes are written back only by SaveToRegistry.
 */
#include "readers/NV2ATCSeriesDefs.h"

#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/Registry.h"

namespace {

[[noreturn]] void RaiseIndexError(int32_t aIndex) {
  throw ERangeError("List index out of bounds (" + std::to_string(aIndex) + ")");
}

std::string EntryKey(int32_t aNumber) {
  char name[16];
  // %.5d pads to five digits, so entry 7 is named AD00007.
  std::snprintf(name, sizeof name, "AD%.5d", aNumber);
  return std::string(TnvArchiveDefList::cArchiveDefsKey) + "\\" + name;
}

}  // namespace

TnvArchiveDefObject* TnvArchiveDefList::GetItem(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) RaiseIndexError(aIndex);
  return fList[static_cast<size_t>(aIndex)].get();
}

int32_t TnvArchiveDefList::Add(std::unique_ptr<TnvArchiveDefObject> aItem) {
  fList.push_back(std::move(aItem));
  return Count() - 1;
}

TnvArchiveDefObject* TnvArchiveDefList::AddItem(const std::string& aTitle,
                                                const std::string& aPath) {
  return GetItem(Add(std::make_unique<TnvArchiveDefObject>(aTitle, aPath)));
}

TnvArchiveDefObject* TnvArchiveDefList::InsertItem(int32_t aIndex, const std::string& aTitle,
                                                   const std::string& aPath) {
  // aIndex equal to Count() is allowed and appends.
  if (aIndex < 0 || aIndex > Count()) RaiseIndexError(aIndex);
  auto it =
      fList.insert(fList.begin() + aIndex, std::make_unique<TnvArchiveDefObject>(aTitle, aPath));
  return it->get();
}

void TnvArchiveDefList::Clear() {
  fList.clear();
}

int32_t TnvArchiveDefList::IndexOf(const TnvArchiveDefObject* aItem) const {
  for (size_t i = 0; i < fList.size(); ++i)
    if (fList[i].get() == aItem) return static_cast<int32_t>(i);
  return -1;
}

void TnvArchiveDefList::Delete(int32_t aIndex) {
  if (aIndex < 0 || aIndex >= Count()) RaiseIndexError(aIndex);
  fList.erase(fList.begin() + aIndex);
  // The selection stays on its item: with index 3 selected, deleting index 1 makes it 2. Deleting
  // the selected last item of three moves it to the new last (2 → 1), and an emptied list gives
  // -1.
  if (aIndex < fSelectedIndex) --fSelectedIndex;
  if (fSelectedIndex >= Count()) fSelectedIndex = Count() - 1;
}

void TnvArchiveDefList::LoadFromRegistry() {
  // Clear first, so a reload replaces the list rather than extending it.
  Clear();
  try {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(cArchiveDefsKey)) return;
    // Subkeys come in name order, which is number order for the five-digit names.
    for (const auto& name : reg.GetKeyNames()) {
      // Each subkey is opened by its full path; one that cannot be opened is skipped.
      reg.CloseKey();
      if (!reg.OpenKeyReadOnly(std::string(cArchiveDefsKey) + "\\" + name)) continue;
      std::string path = reg.ReadString("Path", "");
      std::string title = reg.ReadString("Title", "");
      // An empty title becomes "Title"; an empty path is kept as it is.
      AddItem(title.empty() ? "Title" : title, path);
    }
  } catch (const std::exception&) {
    // A settings store that cannot be read leaves the archive paths read so far.
  }
}

void TnvArchiveDefList::SaveToRegistry() const {
  TRegistry reg;
  // One write for the whole list, so a crash keeps the old list or the new one.
  reg.BeginUpdate();
  // Deleting the whole key first means no entry past the new count remains, and numbering starts
  // again at AD00001.
  reg.DeleteKey(cArchiveDefsKey);
  for (int32_t i = 0; i < Count(); ++i) {
    reg.CloseKey();
    // An entry whose key cannot be created is skipped, but later entries keep their numbers i + 1.
    if (!reg.OpenKey(EntryKey(i + 1), true)) continue;
    reg.WriteString("Title", fList[static_cast<size_t>(i)]->Title());
    reg.WriteString("Path", fList[static_cast<size_t>(i)]->Path());
  }
  reg.EndUpdate();
}

TnvArchiveDefObject* TnvArchiveDefList::Selected() const {
  // nullptr for -1 or for an index past the end.
  if (fSelectedIndex < 0 || fSelectedIndex >= Count()) return nullptr;
  return fList[static_cast<size_t>(fSelectedIndex)].get();
}

std::vector<std::string> TnvArchiveDefList::Titles() const {
  std::vector<std::string> titles;
  titles.reserve(fList.size());
  for (const auto& item : fList) titles.push_back(item->Title());
  return titles;
}

TnvArchiveDefList& nvArchiveDefList() {
  static TnvArchiveDefList list;
  // A function-local static is initialized once, even when first called from several threads, so
  // the registry is read only on the first call.
  static const bool loaded = (list.LoadFromRegistry(), true);
  (void)loaded;
  return list;
}
