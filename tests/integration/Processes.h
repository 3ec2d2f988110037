#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

// An nv-virtual-recorder process: plugged into the bus when constructed (its socket exists),
// stopped by SIGTERM and waited for when destroyed.
class TRecorderProcess {
 public:
  TRecorderProcess(const std::string& aBusFolder, const std::string& aFilesFolder,
                   const std::vector<std::string>& aExtraArgs);
  ~TRecorderProcess();
  TRecorderProcess(const TRecorderProcess&) = delete;
  TRecorderProcess& operator=(const TRecorderProcess&) = delete;

  const std::string& SocketPath() const { return fSocketPath; }

 private:
  pid_t fPid = -1;
  std::string fSocketPath;
};
