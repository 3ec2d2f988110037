#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"

// One archive path: a directory in which the user keeps record files.
class TnvArchiveDefObject : public TObject {
 public:
  TnvArchiveDefObject() = default;
  TnvArchiveDefObject(std::string title, std::string path)
      : fTitle(std::move(title)), fPath(std::move(path)) {}

  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& v) { fTitle = v; }
  // A directory, normally ending with a path delimiter.
  const std::string& Path() const { return fPath; }
  void SetPath(const std::string& v) { fPath = v; }

 private:
  std::string fTitle;
  std::string fPath;
};

// The user's archive paths, kept in the registry under cArchiveDefsKey as the subkeys AD00001,
// AD00002, ... with the string values "Title" and "Path".
class TnvArchiveDefList : public TObject {
 public:
  static constexpr const char* cArchiveDefsKey =
      "SOFTWARE\\Brennic\\Norvik\\V200\\Reader\\KSArchDefs";

  int32_t Count() const { return static_cast<int32_t>(fList.size()); }
  // Raises ERangeError for an index outside the list.
  TnvArchiveDefObject* Items(int32_t aIndex) const { return GetItem(aIndex); }
  TnvArchiveDefObject* GetItem(int32_t aIndex) const;
  // Takes ownership; returns the new entry's index.
  int32_t Add(std::unique_ptr<TnvArchiveDefObject> aItem);
  TnvArchiveDefObject* AddItem(const std::string& aTitle, const std::string& aPath);
  // aIndex may be Count (append); outside 0 .. Count raises ERangeError.
  TnvArchiveDefObject* InsertItem(int32_t aIndex, const std::string& aTitle,
                                  const std::string& aPath);
  void Clear();
  int32_t IndexOf(const TnvArchiveDefObject* aItem) const;
  // Removes the entry; the selection keeps pointing at the same entry when one before it goes, and
  // stays inside the list.
  void Delete(int32_t aIndex);

  // Replaces the list by the registry's entries; registry errors are swallowed, keeping what could
  // be read.
  void LoadFromRegistry();
  // Replaces the registry's entries by the list in one write; raises ERegistryException when the
  // settings file cannot be written.
  void SaveToRegistry() const;

  // The entry at SelectedIndex, nullptr when there is none.
  TnvArchiveDefObject* Selected() const;
  void SetSelected(const TnvArchiveDefObject* aItem) { fSelectedIndex = IndexOf(aItem); }
  int32_t SelectedIndex() const { return fSelectedIndex; }
  void SetSelectedIndex(int32_t v) { fSelectedIndex = v; }
  std::vector<std::string> Titles() const;

 private:
  std::vector<std::unique_ptr<TnvArchiveDefObject>> fList;
  int32_t fSelectedIndex = -1;
};

// The process-wide archive path list, loaded from the registry on first use.
TnvArchiveDefList& nvArchiveDefList();
