/*
 * Hands the arguments to RunProgram with NV_CLI_PROGRAM as the program to run.
 */
#include "CliRunner.h"

TCliRun RunCli(const std::vector<std::string>& aArgs) {
  return RunProgram(NV_CLI_PROGRAM, aArgs);
}
