#pragma once

#include <string>

// The system debug output: transfer bookkeeping that is not part of the log. Written to standard
// error when NVREADER_DEBUG_OUTPUT is set, dropped otherwise.
void DebugOutput(const std::string& message);
