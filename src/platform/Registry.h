#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Object.h"

// Settings store with the keys, value names and types of the desktop registry, kept in text files
// of the registry's export format (REGEDIT4):
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\SOFTWARE\Brennic\NVReader]
//   "DevMode"=dword:00000000
//   "Title"="C:\\records \"old\""
//
// Text is UTF-8. Besides \\ and \" a string may hold \n and \r, so every value stays on one line.
// Key and value names compare without regard to ASCII case, as the registry's do.

class ERegistryException : public Exception {
  using Exception::Exception;
};

struct TRegValue {
  enum class TKind { rvString, rvInteger, rvOther };
  TKind Kind = TKind::rvString;
  std::string Text;  // the string, or for rvOther the data text as written ("hex:01,02")
  uint32_t Integer = 0;
};

struct TRegNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// One key: its values and its subkeys, both in name order. The value named "" is the key's
// default value ("@").
struct TRegKeyNode {
  std::map<std::string, TRegValue, TRegNameLess> Values;
  std::map<std::string, std::unique_ptr<TRegKeyNode>, TRegNameLess> SubKeys;

  TRegKeyNode* Find(const std::vector<std::string>& path);
  // Finds the key, creating the missing ones along the path.
  TRegKeyNode& Create(const std::vector<std::string>& path);
  // Removes the key with all its subkeys; false when it did not exist. An empty path is refused.
  bool Remove(const std::vector<std::string>& path);
  const TRegValue* FindValue(const std::string& name) const;
  // Replaces a value of the same name (in any case), keeping the name as first written.
  void SetValue(const std::string& name, TRegValue value);
};

// Deepest key path and longest key name the parser accepts; longer ones are skipped as damage,
// which bounds the recursion over the tree.
constexpr size_t cRegMaxKeyDepth = 512;
constexpr size_t cRegMaxKeyNameLength = 255;

// Reads what can be read: lines that do not parse are skipped, a section that does not parse
// drops its values, a truncated file gives the keys and values before the cut.
std::unique_ptr<TRegKeyNode> ParseRegFile(std::string_view text);
std::string FormatRegFile(const TRegKeyNode& root);

enum class TRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

// The file of a root key: $NVREADER_USER_REG, else $XDG_CONFIG_HOME/NV-Reader/user.reg (default
// ~/.config); $NVREADER_MACHINE_REG, else /etc/NV-Reader/machine.reg.
std::string RegistryFileName(TRootKey root);

// Access to one root key in the manner of the desktop registry: open a key (key paths separated
// by "\", relative to the open key unless they begin with "\"), then read and write its values.
// Reads see the file as it was when the key was opened or last written. Each change is written at
// once: under an exclusive lock on "<file>.lock" the file is read again, changed and replaced
// through a temporary file and a rename, so a second instance's changes are kept and a crash
// leaves the old or the new file, never a mix. Between BeginUpdate and EndUpdate the changes are
// collected and written together as one replacement.
class TRegistry : public TObject {
 public:
  explicit TRegistry(TRootKey root = TRootKey::HKEY_CURRENT_USER);
  ~TRegistry() override;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  TRootKey RootKey() const { return fRootKey; }
  void SetRootKey(TRootKey root);
  const std::string& FileName() const { return fFileName; }

  // Opens an existing key, or creates it when canCreate is set; false when the key is missing
  // (or cannot be created because the file cannot be written).
  bool OpenKey(const std::string& key, bool canCreate);
  // Opens an existing key for reading; writes to it raise.
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  // The open key's path without the root, "" when none is open.
  std::string CurrentPath() const;

  bool KeyExists(const std::string& key);
  // Deletes the key with its subkeys; false when it did not exist. Raises when the file cannot
  // be written.
  bool DeleteKey(const std::string& key);
  // The open key's subkeys, in name order.
  std::vector<std::string> GetKeyNames() const;
  std::vector<std::string> GetValueNames() const;

  bool ValueExists(const std::string& name) const;
  bool DeleteValue(const std::string& name);

  // A missing key, a missing value or a value of another type reads as the default.
  int32_t ReadInteger(const std::string& name, int32_t defaultValue) const;
  bool ReadBool(const std::string& name, bool defaultValue) const;
  std::string ReadString(const std::string& name, const std::string& defaultValue) const;

  // Raise ERegistryException when no key is open for writing or the file cannot be written.
  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value);
  void WriteString(const std::string& name, const std::string& value);

  void BeginUpdate();
  // Writes the collected changes; raises ERegistryException when the file cannot be written (the
  // file then keeps its old content). Changes still collected when the object is destroyed are
  // dropped.
  void EndUpdate();

 private:
  using TChange = std::function<bool(TRegKeyNode& root)>;

  std::vector<std::string> ResolvePath(const std::string& key) const;
  std::vector<std::string> FullPath(const std::vector<std::string>& path) const;
  void Reload();
  const TRegKeyNode* CurrentKey() const;
  // Applies the change to the file (or to the collected changes); false when the file cannot be
  // written. result receives the change's own answer.
  bool Modify(const TChange& change, bool& result);
  void WriteValue(const std::string& name, TRegValue value);

  TRootKey fRootKey;
  std::string fFileName;
  std::unique_ptr<TRegKeyNode> fTree;
  std::vector<std::string> fCurrentPath;
  bool fKeyOpen = false;
  bool fReadOnly = false;
  int fUpdateCount = 0;
  std::vector<TChange> fPending;
};
