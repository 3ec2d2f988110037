#pragma once

#include <string>
#include <vector>

// One run of the built nvreader-cli.
struct TCliRun {
  int Status = -1;  // exit status; -1 when the program did not exit normally
  std::string Out;
  std::string Err;
};

// Runs nvreader-cli with the arguments, standard input empty, and collects both
// outputs.
TCliRun RunCli(const std::vector<std::string>& aArgs);

// The output split into lines (without their line ends).
std::vector<std::string> Lines(const std::string& aText);
