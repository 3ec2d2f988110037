/*
 * Runs test programs as child processes. SpawnProgram forks and execs with the standard
 * descriptors redirected. RunProgram connects standard output and error to pipes, drains both with
 * poll until both close, and then collects the exit status. Lines splits the collected text.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

pid_t SpawnProgram(const std::string& aProgram, const std::vector<std::string>& aArgs, int aOut,
                   int aErr) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(aProgram.c_str()));
  for (const auto& arg : aArgs) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(aOut >= 0 ? aOut : null, 1);
    dup2(aErr >= 0 ? aErr : null, 2);
    execv(aProgram.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the stdio buffers and exit handlers copied from
    // the parent.
    _exit(127);
  }
  return pid;
}

TProgramRun RunProgram(const std::string& aProgram, const std::vector<std::string>& aArgs) {
  int out[2];
  int err[2];
  // O_CLOEXEC keeps the original pipe ends out of the started program. The copies that dup2 makes
  // on descriptors 1 and 2 do not carry that flag.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t pid = SpawnProgram(aProgram, aArgs, out[1], err[1]);
  // The parent must close its write ends, or read would never return 0 and the loop would not end.
  close(out[1]);
  close(err[1]);
  TProgramRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.Out, &run.Err};
  int open = 2;
  // Reading whichever pipe has data keeps the child from blocking on a full pipe while the other
  // one is being read.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A final newline adds no empty line, while an empty line between two others is kept as an empty
// string.
std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < aText.size()) {
    size_t end = aText.find('\n', start);
    if (end == std::string::npos) end = aText.size();
    lines.push_back(aText.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}
