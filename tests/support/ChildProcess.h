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

// Starts a program with the arguments and this process's environment, standard input empty,
// standard output and error on the given descriptors (-1: discarded).
pid_t SpawnProgram(const std::string& aProgram, const std::vector<std::string>& aArgs, int aOut,
                   int aErr);

// Runs a program to its end and collects both outputs.
TProgramRun RunProgram(const std::string& aProgram, const std::vector<std::string>& aArgs);

// The output split into lines (without their line ends).
std::vector<std::string> Lines(const std::string& aText);
