/*
 * Keeps settings in REGEDIT4-style text files. ParseRegFile turns the text into a tree of
 * TRegKeyNode whose maps order names with TRegNameLess, and FormatRegFile writes a tree back out.
 * TRegistry holds the tree of one root key. Every change goes through Modify as a TChange closure:
 * outside an update, Modify takes the file lock, reads the file again, applies the closure, saves
 * through a temporary file and keeps the saved tree. Between BeginUpdate and the outermost
 * EndUpdate, each closure is applied to the held tree and kept in fPending, then replayed on a
 * fresh reading of the file. Paths inside the tree begin with the hive name that FullPath adds.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// A settings file larger than this is not ours; only its beginning is read.
constexpr size_t cMaxRegFileSize = 16 * 1024 * 1024;

// Every root other than the machine key maps to the current-user hive.
const char* HiveName(TRootKey root) {
  return root == TRootKey::HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A trailing '\r' is also removed, so files with CRLF line ends parse the same.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Empty parts are dropped, so "\A\\B\" gives {"A","B"} and "" gives no parts. The <= bound lets
// the last part, after the final backslash, be taken.
std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A path the file can hold: a leading "-" would read as a deletion section, a line break would
// split the section line.
bool ValidKeyPath(const std::vector<std::string>& path) {
  // The parts never come out empty from SplitKeyPath, so front().front() has a character to look
  // at.
  if (path.empty() || path.size() > cRegMaxKeyDepth || path.front().front() == '-') return false;
  for (const auto& part : path)
    if (part.size() > cRegMaxKeyNameLength || part.find('\n') != std::string::npos) return false;
  return true;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote. False when the
// quote is not closed.
bool ReadQuoted(std::string_view s, size_t& pos, std::string& out) {
  // An unknown escape is kept as written, so "\t" stays a backslash and a 't'. A backslash as the
  // last character is copied, and the missing closing quote then gives false.
  out.clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) {
      const char e = s[++i];
      if (e == 'n')
        out += '\n';
      else if (e == 'r')
        out += '\r';
      else if (e == '\\' || e == '"')
        out += e;
      else {
        out += '\\';
        out += e;
      }
      continue;
    }
    out += c;
  }
  return false;
}

// Escapes exactly the four characters that ReadQuoted turns back, so a name or string survives a
// round trip.
void WriteQuoted(std::string& out, const std::string& s) {
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  out += '"';
}

// A section line starts with '[' and a value line with '"' or '@', so neither counts as a
// continuation and either one ends the binary data.
bool IsHexContinuation(std::string_view line) {
  line = Trim(line);
  if (line.empty()) return false;
  for (const char c : line)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ',' && c != ' ' && c != '\\')
      return false;
  return true;
}

// At most 8 hex digits, so the value cannot overflow 32 bits; "0000001f" gives 31.
bool ParseDword(std::string_view s, uint32_t& value) {
  if (s.empty() || s.size() > 8) return false;
  value = 0;
  for (const char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    const int digit = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return true;
}

// The data of a binary line without its continuation mark.
std::string_view StripContinuation(std::string_view s) {
  s = Trim(s);
  while (!s.empty() && s.back() == '\\') s = Trim(s.substr(0, s.size() - 1));
  return s;
}

// The root node (empty path) writes no section line, only its subkeys. Every other key writes its
// section even with no values, so empty keys survive saving. rvOther text is written back
// verbatim.
void FormatKey(std::string& out, const TRegKeyNode& key, const std::string& path) {
  if (!path.empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& [name, v] : key.Values) {
      if (name.empty())
        out += '@';
      else
        WriteQuoted(out, name);
      out += '=';
      switch (v.Kind) {
        case TRegValue::TKind::rvString:
          WriteQuoted(out, v.Text);
          break;
        case TRegValue::TKind::rvInteger: {
          char buf[16];
          // 31 is written as dword:0000001f; the 16-byte buffer holds the 14 characters and the
          // terminator.
          std::snprintf(buf, sizeof buf, "dword:%08x", v.Integer);
          out += buf;
          break;
        }
        case TRegValue::TKind::rvOther:
          out += v.Text;
          break;
      }
      out += '\n';
    }
    out += '\n';
  }
  for (const auto& [name, sub] : key.SubKeys)
    FormatKey(out, *sub, path.empty() ? name : path + '\\' + name);
}

// Holds an exclusive lock on "<file>.lock" for the lifetime of the object. The lock is released
// by the kernel when the process dies, so a killed writer never blocks the next one.
class TRegFileLock {
 public:
  // The open is not retried, but flock is retried after EINTR. On any failure the handle is -1,
  // and Modify then refuses to write. The lock file is never removed.
  explicit TRegFileLock(const std::string& fileName) {
    fHandle = ::open((fileName + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fHandle < 0) return;
    int rc;
    do rc = ::flock(fHandle, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fHandle);
      fHandle = -1;
    }
  }
  ~TRegFileLock() {
    if (fHandle >= 0) ::close(fHandle);
  }
  TRegFileLock(const TRegFileLock&) = delete;
  TRegFileLock& operator=(const TRegFileLock&) = delete;
  bool Locked() const { return fHandle >= 0; }

 private:
  int fHandle = -1;
};

// A missing or unreadable file gives empty text and so an empty tree. A read error keeps what was
// read before it, and reading stops at cMaxRegFileSize.
std::unique_ptr<TRegKeyNode> LoadRegFile(const std::string& fileName) {
  std::string text;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[65536];
    while (text.size() < cMaxRegFileSize) {
      const ssize_t n = ::read(fd, buf, std::min(sizeof buf, cMaxRegFileSize - text.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  }
  return ParseRegFile(text);
}

// Loops over partial writes. A write of zero bytes counts as failure, so the loop cannot spin
// forever.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file by a complete new one. The caller holds the lock, so the temporary name is
// ours alone; a temporary left by a killed writer is simply overwritten.
bool SaveRegFile(const std::string& fileName, const TRegKeyNode& root) {
  // The data is synced before the rename, so the new name never points at a file whose content is
  // not yet on disk. On any failure the temporary is removed and the old file stays as it was.
  const std::string tempName = fileName + ".tmp";
  const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, FormatRegFile(root)) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(tempName.c_str(), fileName.c_str()) != 0) {
    ::unlink(tempName.c_str());
    return false;
  }
  // Syncing the folder makes the rename itself durable; a failure here is ignored because the new
  // file is already in place.
  const std::string folder = std::filesystem::path(fileName).parent_path().string();
  const int dirFd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

// Only ASCII letters are folded: "Title" and "TITLE" name one key, but UTF-8 letters differing in
// case stay distinct. On a shared prefix the shorter name sorts first, so "ab" comes before "ABC".
bool TRegNameLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

// An empty path returns this node itself.
TRegKeyNode* TRegKeyNode::Find(const std::vector<std::string>& path) {
  TRegKeyNode* node = this;
  for (const auto& part : path) {
    const auto it = node->SubKeys.find(part);
    if (it == node->SubKeys.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

TRegKeyNode& TRegKeyNode::Create(const std::vector<std::string>& path) {
  TRegKeyNode* node = this;
  for (const auto& part : path) {
    // Because of the case-blind comparator, a key that exists in another case is reused and keeps
    // the spelling it was stored with.
    auto& sub = node->SubKeys[part];
    if (!sub) sub = std::make_unique<TRegKeyNode>();
    node = sub.get();
  }
  return *node;
}

bool TRegKeyNode::Remove(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  // The parent is looked up through every part but the last, and the last part is erased from it.
  TRegKeyNode* parent = Find(std::vector<std::string>(path.begin(), path.end() - 1));
  return parent != nullptr && parent->SubKeys.erase(path.back()) > 0;
}

const TRegValue* TRegKeyNode::FindValue(const std::string& name) const {
  const auto it = Values.find(name);
  return it == Values.end() ? nullptr : &it->second;
}

void TRegKeyNode::SetValue(const std::string& name, TRegValue value) {
  // std::map assignment through operator[] keeps the stored key, so the first spelling of the name
  // stays.
  Values[name] = std::move(value);
}

std::unique_ptr<TRegKeyNode> ParseRegFile(std::string_view text) {
  auto root = std::make_unique<TRegKeyNode>();
  TRegKeyNode* current = nullptr;
  std::vector<std::string_view> lines;
  // A last line without '\n' is kept, so a truncated file still yields its final complete entries.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::string_view line = Trim(lines[li]);
    // The "REGEDIT4" header needs no check; it comes before any section, when current is null, so
    // it is skipped.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // Clearing current first means the values under a section that does not parse are dropped,
      // not added to the previous key.
      current = nullptr;
      const size_t close = line.rfind(']');
      // rfind lets key names contain ']'. A close of 1 ("[]") is refused, and "[-" marks a
      // deletion section, which is skipped.
      if (close == std::string_view::npos || close < 2 || line[1] == '-') continue;
      const auto path = SplitKeyPath(line.substr(1, close - 1));
      if (ValidKeyPath(path)) current = &root->Create(path);
      continue;
    }
    if (current == nullptr || (line.front() != '"' && line.front() != '@')) continue;

    TRegValue value;
    std::string name;
    size_t pos = 0;
    if (line.front() == '@')
      pos = 1;
    else if (!ReadQuoted(line, pos, name))
      continue;
    // The '=' must follow the name directly; a blank between them drops the line.
    if (pos >= line.size() || line[pos] != '=') continue;
    const std::string_view data = line.substr(pos + 1);
    if (!data.empty() && data.front() == '"') {
      size_t dataPos = 0;
      // The string must end at its closing quote; any text after it drops the line.
      if (!ReadQuoted(data, dataPos, value.Text) || dataPos != data.size()) continue;
      value.Kind = TRegValue::TKind::rvString;
    } else if (data.substr(0, 6) == "dword:") {
      if (!ParseDword(data.substr(6), value.Integer)) continue;
      value.Kind = TRegValue::TKind::rvInteger;
    } else if (data.substr(0, 3) == "hex") {
      // Long binary data continues on the next lines after a trailing backslash.
      std::string raw(StripContinuation(data));
      // data is not empty here because it starts with "hex".
      bool more = data.back() == '\\';
      while (more && li + 1 < lines.size() && IsHexContinuation(lines[li + 1])) {
        const std::string_view next = Trim(lines[++li]);
        raw += StripContinuation(next);
        more = next.back() == '\\';
      }
      value.Text = std::move(raw);
      value.Kind = TRegValue::TKind::rvOther;
    } else {
      continue;
    }
    // A later line with the same name, in any case, replaces the earlier value.
    current->SetValue(name, std::move(value));
  }
  return root;
}

std::string FormatRegFile(const TRegKeyNode& root) {
  std::string out = "REGEDIT4\n\n";
  FormatKey(out, root, "");
  return out;
}

// The environment override wins when set and non-empty.
std::string RegistryFileName(TRootKey root) {
  const char* env = std::getenv(root == TRootKey::HKEY_LOCAL_MACHINE ? "NVREADER_MACHINE_REG"
                                                                     : "NVREADER_USER_REG");
  if (env != nullptr && *env != '\0') return env;
  if (root == TRootKey::HKEY_LOCAL_MACHINE) return "/etc/NV-Reader/machine.reg";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // XDG_CONFIG_HOME is used only when it is an absolute path. An unset HOME gives a path under
  // "/.config".
  if (config != nullptr && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/NV-Reader/user.reg";
}

TRegistry::TRegistry(TRootKey root) {
  SetRootKey(root);
}

TRegistry::~TRegistry() = default;

// Changing the root drops any collected changes and the update nesting, closes the key and loads
// the new root's file.
void TRegistry::SetRootKey(TRootKey root) {
  fRootKey = root;
  fFileName = RegistryFileName(root);
  fPending.clear();
  fUpdateCount = 0;
  CloseKey();
  Reload();
}

// A leading backslash makes the path absolute; otherwise it is appended to the open key. With
// "SOFTWARE" open, "A\B" gives {"SOFTWARE","A","B"}, and "" gives the open key itself.
std::vector<std::string> TRegistry::ResolvePath(const std::string& key) const {
  auto parts = SplitKeyPath(key);
  if (!key.empty() && key.front() == '\\') return parts;
  auto path = fCurrentPath;
  path.insert(path.end(), parts.begin(), parts.end());
  return path;
}

std::vector<std::string> TRegistry::FullPath(const std::vector<std::string>& path) const {
  std::vector<std::string> full{HiveName(fRootKey)};
  full.insert(full.end(), path.begin(), path.end());
  return full;
}

// During an update fTree holds the collected changes, so it is not replaced by the file's content.
void TRegistry::Reload() {
  // Collected changes live only in the snapshot until EndUpdate.
  if (fUpdateCount == 0) fTree = LoadRegFile(fFileName);
}

const TRegKeyNode* TRegistry::CurrentKey() const {
  // The key is looked up each time, so after it is deleted, reads return their defaults and name
  // lists come back empty.
  return fKeyOpen ? fTree->Find(FullPath(fCurrentPath)) : nullptr;
}

// Inside an update, result comes from the held tree. The same closure is replayed in EndUpdate on
// a fresh reading of the file, where its answer is ignored.
bool TRegistry::Modify(const TChange& change, bool& result) {
  if (fUpdateCount > 0) {
    result = change(*fTree);
    fPending.push_back(change);
    return true;
  }
  std::error_code ec;
  const auto folder = std::filesystem::path(fFileName).parent_path();
  // Failure to create the folder is ignored here; it shows up as the lock or the save failing.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  const TRegFileLock lock(fFileName);
  if (!lock.Locked()) return false;
  auto tree = LoadRegFile(fFileName);
  result = change(*tree);
  if (!SaveRegFile(fFileName, *tree)) return false;
  // fTree is replaced only after a successful save, so after a failure reads keep the tree from
  // before.
  fTree = std::move(tree);
  return true;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  const auto path = ResolvePath(key);
  if (path.size() > cRegMaxKeyDepth) return false;
  // Reading the file again lets the existence check see keys written by another instance.
  Reload();
  if (fTree->Find(FullPath(path)) == nullptr) {
    const auto full = FullPath(path);
    // ValidKeyPath is applied to the full path, hive name included, so the depth limit counts the
    // hive part too.
    if (!canCreate || !ValidKeyPath(full)) return false;
    bool ignored = false;
    if (!Modify(
            [full](TRegKeyNode& root) {
              root.Create(full);
              return true;
            },
            ignored))
      return false;
  }
  fCurrentPath = path;
  fKeyOpen = true;
  fReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  const auto path = ResolvePath(key);
  Reload();
  if (fTree->Find(FullPath(path)) == nullptr) return false;
  fCurrentPath = path;
  fKeyOpen = true;
  fReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  fCurrentPath.clear();
  fKeyOpen = false;
  fReadOnly = false;
}

std::string TRegistry::CurrentPath() const {
  std::string path;
  for (const auto& part : fCurrentPath) {
    if (!path.empty()) path += '\\';
    path += part;
  }
  return path;
}

// Reloads first, so keys created or deleted by another instance since the last read are seen.
bool TRegistry::KeyExists(const std::string& key) {
  Reload();
  return fTree->Find(FullPath(ResolvePath(key))) != nullptr;
}

bool TRegistry::DeleteKey(const std::string& key) {
  const auto path = ResolvePath(key);
  // An empty resolved path, from "\" or from "" with no key open, is refused, so the hive node
  // itself is never removed. With a key open, "" deletes the open key.
  if (path.empty()) return false;
  const auto full = FullPath(path);
  bool existed = false;
  if (!Modify([full](TRegKeyNode& root) { return root.Remove(full); }, existed))
    throw ERegistryException("Unable to delete key \"" + key + "\"");
  return existed;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (const auto* node = CurrentKey())
    for (const auto& [name, sub] : node->SubKeys) names.push_back(name);
  return names;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (const auto* node = CurrentKey())
    for (const auto& [name, v] : node->Values) names.push_back(name);
  return names;
}

bool TRegistry::ValueExists(const std::string& name) const {
  const auto* node = CurrentKey();
  return node != nullptr && node->FindValue(name) != nullptr;
}

bool TRegistry::DeleteValue(const std::string& name) {
  // With no key open or a read-only key, nothing is written and false is returned.
  if (!fKeyOpen || fReadOnly) return false;
  const auto full = FullPath(fCurrentPath);
  bool existed = false;
  if (!Modify(
          [full, name](TRegKeyNode& root) {
            auto* node = root.Find(full);
            return node != nullptr && node->Values.erase(name) > 0;
          },
          existed))
    throw ERegistryException("Unable to delete value \"" + name + "\"");
  return existed;
}

int32_t TRegistry::ReadInteger(const std::string& name, int32_t defaultValue) const {
  const auto* node = CurrentKey();
  const auto* v = node != nullptr ? node->FindValue(name) : nullptr;
  if (v == nullptr || v->Kind != TRegValue::TKind::rvInteger) return defaultValue;
  // The stored 32 bits are read back as signed, so dword:ffffffff reads as -1.
  return static_cast<int32_t>(v->Integer);
}

bool TRegistry::ReadBool(const std::string& name, bool defaultValue) const {
  // Any nonzero integer reads as true; a missing value or one of another type gives the default.
  return ReadInteger(name, defaultValue ? 1 : 0) != 0;
}

std::string TRegistry::ReadString(const std::string& name, const std::string& defaultValue) const {
  const auto* node = CurrentKey();
  const auto* v = node != nullptr ? node->FindValue(name) : nullptr;
  if (v == nullptr || v->Kind != TRegValue::TKind::rvString) return defaultValue;
  return v->Text;
}

void TRegistry::WriteValue(const std::string& name, TRegValue value) {
  if (!fKeyOpen || fReadOnly) throw ERegistryException("Failed to set data for '" + name + "'");
  const auto full = FullPath(fCurrentPath);
  bool ignored = false;
  // The key may have been deleted by another instance since it was opened: create it again.
  if (!Modify(
          [full, name, value = std::move(value)](TRegKeyNode& root) {
            root.Create(full).SetValue(name, value);
            return true;
          },
          ignored))
    throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  TRegValue v;
  v.Kind = TRegValue::TKind::rvInteger;
  // A negative value is stored in two's complement; -1 is written as dword:ffffffff.
  v.Integer = static_cast<uint32_t>(value);
  WriteValue(name, std::move(v));
}

void TRegistry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  TRegValue v;
  v.Kind = TRegValue::TKind::rvString;
  v.Text = value;
  WriteValue(name, std::move(v));
}

void TRegistry::BeginUpdate() {
  // Calls nest; only the outermost EndUpdate writes.
  ++fUpdateCount;
}

void TRegistry::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored. With nothing collected, the file is
  // not touched.
  if (fUpdateCount == 0 || --fUpdateCount > 0) return;
  if (fPending.empty()) return;
  auto pending = std::move(fPending);
  // A moved-from vector has no guaranteed content; clearing it leaves fPending empty for the next
  // update.
  fPending.clear();
  bool ignored = false;
  // fUpdateCount is 0 here, so Modify takes the file path. The collected changes are replayed in
  // order on the file as it is now, keeping what another instance wrote since the snapshot.
  const bool ok = Modify(
      [&pending](TRegKeyNode& root) {
        for (const auto& change : pending) change(root);
        return true;
      },
      ignored);
  if (!ok) {
    // After a failed write the held tree, with the collected changes applied, is replaced by the
    // file's content, so the dropped changes do not show in reads.
    Reload();
    throw ERegistryException("Failed to write registry file \"" + fFileName + "\"");
  }
}
