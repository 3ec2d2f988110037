#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Starts a program that prints one line once it is ready, and returns that line; a program that
// prints none within 10 seconds is killed and reported.
pid_t SpawnUntilReady(const std::string& aProgram, const std::vector<std::string>& aArgs,
                      std::string& aLine) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = SpawnProgram(aProgram, aArgs, out[1], -1);
  close(out[1]);
  pollfd fd{out[0], POLLIN, 0};
  char buffer[512];
  ssize_t n = 0;
  aLine.clear();
  while (aLine.find('\n') == std::string::npos && poll(&fd, 1, 10000) > 0 &&
         (n = read(out[0], buffer, sizeof buffer)) > 0)
    aLine.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (aLine.empty() || aLine.back() != '\n') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error(aProgram + " did not come up");
  }
  aLine.pop_back();
  return pid;
}

void Stop(pid_t aPid) {
  kill(aPid, SIGTERM);
  waitpid(aPid, nullptr, 0);
}

}  // namespace

TRecorderProcess::TRecorderProcess(TVirtualBus aBus, const std::string& aBusFolder,
                                   const std::string& aFilesFolder,
                                   const std::vector<std::string>& aExtraArgs) {
  std::vector<std::string> args = {aBus == TVirtualBus::Usb ? "--usb" : "--ble", aBusFolder,
                                   "--files", aFilesFolder};
  args.insert(args.end(), aExtraArgs.begin(), aExtraArgs.end());
  // The program prints its socket's path once the recorder is on the bus.
  fPid = SpawnUntilReady(NV_VIRTUAL_RECORDER_PROGRAM, args, fSocketPath);
}

TRecorderProcess::~TRecorderProcess() {
  Stop(fPid);
}

TPrivateBus::TPrivateBus() {
  fPid = SpawnUntilReady("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"},
                         fAddress);
}

TPrivateBus::~TPrivateBus() {
  Stop(fPid);
}
