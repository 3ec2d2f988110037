#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

TRecorderProcess::TRecorderProcess(TVirtualBus aBus, const std::string& aBusFolder,
                                   const std::string& aFilesFolder,
                                   const std::vector<std::string>& aExtraArgs) {
  std::vector<std::string> args = {aBus == TVirtualBus::Usb ? "--usb" : "--ble", aBusFolder,
                                   "--files", aFilesFolder};
  args.insert(args.end(), aExtraArgs.begin(), aExtraArgs.end());
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  fPid = SpawnProgram(NV_VIRTUAL_RECORDER_PROGRAM, args, out[1], -1);
  close(out[1]);
  // The program prints its socket's path once the recorder is on the bus.
  pollfd fd{out[0], POLLIN, 0};
  char buffer[512];
  ssize_t n = 0;
  while (fSocketPath.find('\n') == std::string::npos && poll(&fd, 1, 10000) > 0 &&
         (n = read(out[0], buffer, sizeof buffer)) > 0)
    fSocketPath.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (fSocketPath.empty() || fSocketPath.back() != '\n') {
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
    throw std::runtime_error("nv-virtual-recorder did not come up");
  }
  fSocketPath.pop_back();
}

TRecorderProcess::~TRecorderProcess() {
  kill(fPid, SIGTERM);
  waitpid(fPid, nullptr, 0);
}
