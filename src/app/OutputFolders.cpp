/*
 * Builds record file paths from a patient descriptor and a folder mode, and checks before a
 * reading whether an earlier record exists and enough space is free. The records folder depends on
 * whether the application folder is writable, with the XDG data home as the fallback.
 * TReadingOutputs notes the device, inode and modification time of each expected file when it is
 * built, and AllWritten compares them with a fresh stat.
 */
#include "app/OutputFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/DateTime.h"
#include "platform/SystemInfo.h"

namespace fs = std::filesystem;

namespace {

std::string WithExtension(const std::string& aFileName, const char* aExtension) {
  return fs::path(aFileName).replace_extension(aExtension).string();
}

bool Exists(const std::string& aFileName) {
  std::error_code ec;
  return fs::exists(aFileName, ec);
}

std::string DataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME is used; a relative or empty one falls back to HOME. Without
  // HOME the path starts at the root, as "/.local/share".
  if (data != nullptr && *data == '/') return data;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share";
}

// A failure shows later, when the reading cannot create its file.
void MakeFolderOf(const std::string& aFileName) {
  std::error_code ec;
  const fs::path folder = fs::path(aFileName).parent_path();
  if (!folder.empty()) fs::create_directories(folder, ec);
}

bool ReadBefore(const std::string& aFileName, bool aSaveEdf) {
  // Only the .bse name and, with aSaveEdf, the .edf decide this. The .hdl and .hds names that
  // IsInvPresent also checks do not.
  return Exists(aFileName) || (aSaveEdf && Exists(WithExtension(aFileName, ".edf")));
}

}  // namespace

TSaveFolderMode SaveFolderModeOf(int32_t aValue) {
  // Example: 2 gives fmDate, while 3 or -1 give fmRoot.
  return aValue == fmName || aValue == fmDate ? static_cast<TSaveFolderMode>(aValue) : fmRoot;
}

std::string CleanFileName(const std::string& aText) {
  std::string result = aText;
  for (char& c : result) {
    const auto u = static_cast<unsigned char>(c);
    // The comparison is unsigned, so bytes 0x80 and up are kept, while control characters and the
    // space become "_".
    if (u <= ' ' || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' ||
        c == '?' || c == '\\' || c == '|')
      c = '_';
  }
  // "." and ".." name the folder itself and its parent: a patient called ".." must not put files
  // outside the records folder.
  if (!result.empty() && result.find_first_not_of('.') == std::string::npos)
    result.assign(result.size(), '_');
  return result;
}

std::string RecordsFolder(const std::string& aApplicationFolder) {
  // access with W_OK tests whether the process's real user may write to the folder.
  if (::access(aApplicationFolder.c_str(), W_OK) == 0) return aApplicationFolder + "/records/";
  return DataHome() + "/NV-Reader/records/";
}

std::string RecordsFolder() {
  return RecordsFolder(ApplicationFolder());
}

std::string GetInvFileName(const TInvInfo& D, TSaveFolderMode aFolderMode,
                           const std::string& aRecordsFolder) {
  const std::string name = D.PatientName.empty() ? "holter" : D.PatientName;
  const std::string file =
      CleanFileName(name + " " + FormatDateTime("ddddd hh:mm:ss", D.StartRecordTime)) + ".bse";
  std::string folder = aRecordsFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (aFolderMode == fmName)
    folder += CleanFileName(name) + "/";
  else if (aFolderMode == fmDate)
    folder += CleanFileName(FormatDateTime("ddddd", D.StartRecordTime)) + "/";
  return folder + file;
}

std::string GetInvFileName(const TInvInfo& D, TSaveFolderMode aFolderMode) {
  return GetInvFileName(D, aFolderMode, RecordsFolder());
}

bool IsInvPresent(const TInvInfo& D, TSaveFolderMode aFolderMode,
                  const std::string& aRecordsFolder) {
  const std::string fileName = GetInvFileName(D, aFolderMode, aRecordsFolder);
  for (const char* extension : {".hdl", ".hds", ".edf", ".bse"})
    if (Exists(WithExtension(fileName, extension))) return true;
  return false;
}

bool IsInvPresent(const TInvInfo& D, TSaveFolderMode aFolderMode) {
  return IsInvPresent(D, aFolderMode, RecordsFolder());
}

int64_t FreeSpaceFor(const std::string& aFileName) {
  // The folder may not exist (it could not be created): ask about its nearest existing parent,
  // which lies on the same drive, so that the answer is not mistaken for a full disk.
  fs::path folder = fs::path(aFileName).parent_path();
  std::error_code ec;
  // The loop climbs until it reaches an existing folder or the root, where the parent equals the
  // path. Example: for /a/b/c.bse with only /a existing, it asks about /a.
  while (!folder.empty() && !fs::is_directory(folder, ec) && folder != folder.parent_path())
    folder = folder.parent_path();
  const int64_t free = FreeDiskSpace(folder.empty() ? "." : folder.string());
  // A negative answer becomes 0, which is below cMinFreeSpace.
  return free < 0 ? 0 : free;
}

TReadingCheck CheckBeforeReading(const std::string& aFileName, bool aSaveEdf) {
  MakeFolderOf(aFileName);
  if (ReadBefore(aFileName, aSaveEdf)) return rcExisting;
  if (FreeSpaceFor(aFileName) < cMinFreeSpace) return rcLowSpace;
  return rcReady;
}

bool ConfirmReadingTarget(const std::string& aFileName, bool aSaveEdf,
                          const TReadingQuestions& aQuestions) {
  bool replace = false;
  for (;;) {
    MakeFolderOf(aFileName);
    // Once the user has chosen to replace, later passes skip the existence check, so a low-space
    // retry does not ask again.
    if (!replace && ReadBefore(aFileName, aSaveEdf)) {
      const TReplaceAnswer answer = aQuestions.AskReplace();
      if (answer == raCancel) return false;
      if (answer == raAskAgain) continue;
      replace = true;
    }
    if (aQuestions.FreeSpace(aFileName) >= cMinFreeSpace) return true;
    if (!aQuestions.AskRetryLowSpace()) return false;
  }
}

void DeleteReplacedFiles(const std::string& aFileName) {
  std::error_code ec;
  fs::remove(WithExtension(aFileName, ".hdp"), ec);
  fs::remove(WithExtension(aFileName, ".hdm"), ec);
}

TReadingOutputs::TReadingOutputs(const std::string& aFileName, bool aSaveBse, bool aSaveEdf) {
  if (aSaveBse) fBefore.push_back(StateOf(aFileName));
  if (aSaveEdf) {
    fBefore.push_back(StateOf(WithExtension(aFileName, ".edf")));
    fBefore.push_back(StateOf(WithExtension(aFileName, ".info")));
  }
}

TReadingOutputs::TFileState TReadingOutputs::StateOf(const std::string& aName) {
  TFileState state{aName};
  struct stat info {};
  // A file that cannot be stat'ed counts as absent, with Existed left false.
  if (::stat(aName.c_str(), &info) != 0) return state;
  state.Existed = true;
  state.Device = info.st_dev;
  state.Inode = info.st_ino;
  // The modification time in nanoseconds: 3 s and 5 ns give 3000000005.
  state.ModifiedNs = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  return state;
}

bool TReadingOutputs::AllWritten() const {
  // A complete file is renamed into place, so it is a new file (inode) under the old name.
  for (const TFileState& before : fBefore) {
    const TFileState now = StateOf(before.Name);
    if (!now.Existed) return false;
    // This fails only when device, inode and time all match, meaning the file is unchanged since
    // the snapshot. A file rewritten in place with a new modification time passes.
    if (before.Existed && now.Device == before.Device && now.Inode == before.Inode &&
        now.ModifiedNs == before.ModifiedNs)
      return false;
  }
  return true;
}
