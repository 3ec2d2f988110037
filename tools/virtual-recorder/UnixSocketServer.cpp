/*
 * Opens listening Unix stream sockets at a path. ListenAtUnixSocket turns the path into an
 * address, creates the folder, and removes a socket file there only when nothing answers a connect
 * to it. It then binds and listens, and on any failure closes the descriptor through CloseFd
 * before raising.
 */
#include "UnixSocketServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"

namespace {

sockaddr_un SocketAddress(const std::string& aPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path exactly as long as sun_path is refused.
  if (aPath.size() >= sizeof address.sun_path) throw EOSError("Socket path too long: " + aPath);
  std::memcpy(address.sun_path, aPath.c_str(), aPath.size() + 1);
  return address;
}

bool IsSocket(const std::string& aPath) {
  struct stat info {};
  return lstat(aPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool SomeoneListens(const sockaddr_un& aAddress) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A successful connect means a live server owns the path; a refused one marks the socket file as
  // stale.
  const bool listening =
      connect(fd, reinterpret_cast<const sockaddr*>(&aAddress), sizeof aAddress) == 0;
  close(fd);
  return listening;
}

}  // namespace

int ListenAtUnixSocket(const std::string& aFolder, const std::string& aPath,
                       const std::string& aWhat) {
  const sockaddr_un address = SocketAddress(aPath);
  if (mkdir(aFolder.c_str(), 0755) != 0 && errno != EEXIST)
    throw EOSError("Cannot create the folder " + aFolder + ": " + std::strerror(errno));
  // lstat does not follow links, and only a socket file is removed; any other file at the path
  // makes bind fail below.
  if (IsSocket(aPath)) {
    if (SomeoneListens(address)) throw EOSError("A " + aWhat + " is already at " + aPath);
    unlink(aPath.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 4) != 0) {
    // errno is read before CloseFd, because close may change it.
    const std::string why = std::strerror(errno);
    // fd may be -1 when socket itself failed; CloseFd skips negative descriptors.
    CloseFd(fd);
    throw EOSError("Cannot put the " + aWhat + " at " + aPath + ": " + why);
  }
  return fd;
}

void CloseFd(int& aFd) {
  if (aFd >= 0) close(aFd);
  aFd = -1;
}
