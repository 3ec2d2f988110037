#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Object.h"

// The numbered resource strings (RS ids): every text the system shows is looked up here by id.

class TConstList;

// Fills a list with built-in texts.
using TDefaultProc = std::function<void(TConstList& aList)>;

// Largest RS id a list holds. Ids are 16-bit; the bound also keeps a table naming a huge id from
// growing the list without limit.
constexpr int cMaxConstId = 65535;

// Texts by RS id; position i holds RS i, empty where none is set. Reads and writes are safe from
// any thread: workers read texts while the main thread may switch the language.
class TConstList : public TObject {
 public:
  explicit TConstList(TDefaultProc aDefault = nullptr) : fDefault(std::move(aDefault)) {}
  TConstList(const TConstList&) = delete;
  TConstList& operator=(const TConstList&) = delete;

  // The text of an id; empty for an id that was never set (or outside the list).
  std::string Items(int aId) const;
  // Stores the text at the id, growing the list with empty texts as needed. Raises ERangeError
  // for an id outside 0 .. cMaxConstId.
  void SetItems(int aId, const std::string& aText);
  int Count() const;
  void Clear();
  // Clears the list, then fills it with the defaults when there are any.
  void Initialize();

 private:
  mutable std::mutex fLock;
  std::vector<std::string> fList;
  TDefaultProc fDefault;
};

// Fills the list with the built-in texts: those of the Russian language table.
void DefaultConstList(TConstList& aList);

// The process-wide list, filled with the built-in texts on first use.
TConstList& GlobalConstList();

// The text of an RS id from the process-wide list.
std::string ResStr(int aId);
