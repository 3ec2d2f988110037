#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Registry.h"

// Parses any bytes as a settings file; what was read must survive a rewrite unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto tree = ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string once = FormatRegFile(*tree);
  const std::string twice = FormatRegFile(*ParseRegFile(once));
  if (once != twice) std::abort();
  return 0;
}
