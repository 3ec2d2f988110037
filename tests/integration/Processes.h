#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// One finished run of a program.
struct TProgramRun {
  int Status = -1;  // exit status; -1 when the program did not exit normally
  std::string Out;
  std::string Err;
};

// Runs a program with the arguments and this process's environment, standard input empty, and
// collects both outputs.
TProgramRun RunProgram(const std::string& aProgram, const std::vector<std::string>& aArgs);

// The output split into lines (without their line ends).
std::vector<std::string> Lines(const std::string& aText);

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
