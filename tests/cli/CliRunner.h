#pragma once

#include <string>
#include <vector>

#include "support/ChildProcess.h"

// One run of the built nvreader-cli.
using TCliRun = TProgramRun;

// Runs nvreader-cli with the arguments, standard input empty, and collects both outputs.
TCliRun RunCli(const std::vector<std::string>& aArgs);
