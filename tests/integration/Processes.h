#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

enum class TVirtualBus { Usb, Ble };

// An nv-virtual-recorder process: on the virtual USB or Bluetooth LE bus when constructed (its
// socket exists), stopped by SIGTERM and waited for when destroyed.
class TRecorderProcess {
 public:
  TRecorderProcess(TVirtualBus aBus, const std::string& aBusFolder, const std::string& aFilesFolder,
                   const std::vector<std::string>& aExtraArgs);
  ~TRecorderProcess();
  TRecorderProcess(const TRecorderProcess&) = delete;
  TRecorderProcess& operator=(const TRecorderProcess&) = delete;

  const std::string& SocketPath() const { return fSocketPath; }

 private:
  pid_t fPid = -1;
  std::string fSocketPath;
};

// A D-Bus message bus of its own, on which no service runs (no Bluetooth service either).
class TPrivateBus {
 public:
  TPrivateBus();
  ~TPrivateBus();
  TPrivateBus(const TPrivateBus&) = delete;
  TPrivateBus& operator=(const TPrivateBus&) = delete;

  const std::string& Address() const { return fAddress; }

 private:
  pid_t fPid = -1;
  std::string fAddress;
};
