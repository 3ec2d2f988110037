#pragma once

#include <cstdint>
#include <string>

// Bytes available to the user on the file system holding path, or -1 when it cannot be read.
int64_t FreeDiskSpace(const std::string& path);
// Folder of the running program.
std::string ApplicationFolder();
// The program's version, "major.minor.patch".
std::string FileVersion();
