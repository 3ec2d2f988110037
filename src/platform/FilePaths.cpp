/*
 * Splits paths at the last '/' and writes files through a temporary sibling, which
 * TFileReplacement renames over the final name on Commit and removes otherwise.
 */
#include "platform/FilePaths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Exceptions.h"

std::string ExtractFileName(const std::string& aPath) {
  const size_t slash = aPath.rfind('/');
  return slash == std::string::npos ? aPath : aPath.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& aPath) {
  const size_t slash = aPath.rfind('/');
  return slash == std::string::npos ? std::string() : aPath.substr(0, slash + 1);
}

std::string ChangeFileExt(const std::string& aPath, const std::string& aExtension) {
  const size_t slash = aPath.rfind('/');
  const size_t dot = aPath.rfind('.');
  // A dot before the last slash belongs to a folder, so "a.b/c" with ".x" gives "a.b/c.x", while
  // "c.txt" gives "c.x".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return aPath + aExtension;
  return aPath.substr(0, dot) + aExtension;
}

std::string IncludeTrailingPathDelimiter(const std::string& aPath) {
  if (!aPath.empty() && aPath.back() == '/') return aPath;
  return aPath + "/";
}

namespace {

std::atomic<unsigned> gReplacementCounter{0};

}  // namespace

TFileReplacement::TFileReplacement(std::string aFinalName) : fFinalName(std::move(aFinalName)) {
  // The hidden name sits in the same folder, so the rename stays on one file system; the process
  // id and the counter keep concurrent replacements apart.
  fTemporaryName = ExtractFilePath(fFinalName) + "." + ExtractFileName(fFinalName) + ".part-" +
                   std::to_string(::getpid()) + "-" + std::to_string(++gReplacementCounter);
}

TFileReplacement::~TFileReplacement() {
  Discard();
}

void TFileReplacement::Discard() {
  if (!fCommitted) std::remove(fTemporaryName.c_str());
}

void TFileReplacement::Commit() {
  // The content is flushed through a new descriptor before the rename. fCommitted is set only
  // after a successful rename, so any failure leaves the temporary file for Discard.
  const int fd = ::open(fTemporaryName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw EWriteError("Cannot write \"" + fFinalName + "\". " + reason);
  }
  ::close(fd);
  if (std::rename(fTemporaryName.c_str(), fFinalName.c_str()) != 0)
    throw EWriteError("Cannot write \"" + fFinalName + "\". " + std::strerror(errno));
  fCommitted = true;
}
