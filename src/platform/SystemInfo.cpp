/*
 * Queries of the file system and of the running process, through POSIX calls and Linux /proc.
 */
#include "platform/SystemInfo.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>

int64_t FreeDiskSpace(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

std::string ApplicationFolder() {
  char buf[PATH_MAX];
  // readlink does not null-terminate, so its length builds the string; on failure the current
  // folder is returned.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string FileVersion() {
  return NV_VERSION;
}
