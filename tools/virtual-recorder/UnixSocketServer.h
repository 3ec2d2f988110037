#pragma once

#include <string>

// Listening Unix stream sockets for the virtual buses, where a device is a socket in a folder.

// Creates the folder when needed and listens at aPath; a socket left there by a server that did not
// end cleanly is replaced. Raises EOSError naming aWhat when the socket cannot be made, or when
// another server listens there already.
int ListenAtUnixSocket(const std::string& aFolder, const std::string& aPath,
                       const std::string& aWhat);
// Closes a descriptor that is open and marks it closed.
void CloseFd(int& aFd);
