/*
 * Reads the switch once, on the first call; later changes to the environment are ignored.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <cstdlib>

void DebugOutput(const std::string& message) {
  static const bool enabled = std::getenv("NVREADER_DEBUG_OUTPUT") != nullptr;
  if (enabled) std::fprintf(stderr, "%s\n", message.c_str());
}
