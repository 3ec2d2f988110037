// nv-virtual-recorder: puts one software recorder on the virtual USB bus until it is stopped.
//
//   nv-virtual-recorder --usb FOLDER --files DIR [--model CODE] [--serial N] [--product NAME]
//                       [--vendor-id HEX] [--product-id HEX] [fault knobs]
//
// The recorder serves the .bse files of DIR. SIGINT or SIGTERM remove it from the bus and end
// the program.

#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RecorderModel.h"
#include "VirtualUsbServer.h"

namespace {

struct TOptions {
  std::string UsbFolder;
  std::string FilesFolder;
  TRecorderState State;
  TRecorderFaults Faults;
  TVirtualUsbIdentity Identity;
};

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: nv-virtual-recorder --usb FOLDER --files DIR [--model CODE] [--serial N]\n"
               "                           [--product NAME] [--vendor-id HEX] [--product-id HEX]\n"
               "fault knobs:\n"
               "  --no-reply                 answer nothing\n"
               "  --no-reply-to-portion N    leave the portion request N (from 0) unanswered\n"
               "  --bad-crc                  replies carry a wrong CRC\n"
               "  --wrong-class-mode         replies carry a wrong class mode\n"
               "  --short-portions BYTES     portions carry at most BYTES bytes\n"
               "  --garbage BYTES            noise before each reply\n"
               "  --split BYTES              replies leave in pieces of BYTES\n"
               "  --event-before-portion N   an event frame precedes portion N\n"
               "  --disconnect-after N       unplug after N portions\n"
               "  --latency MS               delay before each reply\n");
}

bool ParseNumber(const std::string& text, int base, long long max, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, base);
  return !text.empty() && end != nullptr && *end == '\0' && errno == 0 && value >= 0 &&
         value <= max;
}

// Returns an error text, empty on success.
std::string ParseArguments(int argc, char** argv, TOptions& options) {
  using TValueOption = std::function<bool(const std::string&)>;
  auto number = [](long long max, auto setter, int base = 10) -> TValueOption {
    return [=](const std::string& text) {
      long long value;
      if (!ParseNumber(text, base, max, value)) return false;
      setter(value);
      return true;
    };
  };
  TRecorderState& state = options.State;
  TRecorderFaults& faults = options.Faults;
  TVirtualUsbIdentity& identity = options.Identity;
  const std::map<std::string, TValueOption> valueOptions = {
      {"--usb", [&](const std::string& v) { return !(options.UsbFolder = v).empty(); }},
      {"--files", [&](const std::string& v) { return !(options.FilesFolder = v).empty(); }},
      {"--product", [&](const std::string& v) { return !(identity.Product = v).empty(); }},
      {"--model", number(0xFFFF, [&](long long v) { state.Model = static_cast<uint16_t>(v); })},
      {"--serial",
       number(0xFFFFFFFF, [&](long long v) { state.Serial = static_cast<uint32_t>(v); })},
      {"--vendor-id",
       number(
           0xFFFF, [&](long long v) { identity.VendorId = static_cast<uint16_t>(v); }, 16)},
      {"--product-id",
       number(
           0xFFFF, [&](long long v) { identity.ProductId = static_cast<uint16_t>(v); }, 16)},
      {"--no-reply-to-portion",
       number(INT32_MAX, [&](long long v) { faults.NoReplyToPortion = static_cast<int>(v); })},
      {"--short-portions",
       number(UINT32_MAX, [&](long long v) { faults.MaxPortionBytes = static_cast<uint32_t>(v); })},
      {"--garbage", number(1 << 20, [&](long long v) { faults.GarbageBytes = v; })},
      {"--split", number(1 << 20, [&](long long v) { faults.SplitFrameBytes = v; })},
      {"--event-before-portion",
       number(INT32_MAX, [&](long long v) { faults.EventBeforePortion = static_cast<int>(v); })},
      {"--disconnect-after",
       number(INT32_MAX,
              [&](long long v) { faults.DisconnectAfterPortions = static_cast<int>(v); })},
      {"--latency",
       number(60000, [&](long long v) { faults.LatencyMs = static_cast<uint32_t>(v); })},
  };
  const std::map<std::string, bool*> flags = {
      {"--no-reply", &faults.NoReply},
      {"--bad-crc", &faults.BadCrc},
      {"--wrong-class-mode", &faults.WrongClassMode},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (auto flag = flags.find(name); flag != flags.end()) {
      *flag->second = true;
      continue;
    }
    auto option = valueOptions.find(name);
    if (option == valueOptions.end()) return "unknown option " + name;
    if (i + 1 >= argc) return "option " + name + " needs a value";
    if (!option->second(argv[++i])) return "bad value for " + name + ": " + argv[i];
  }
  if (options.UsbFolder.empty()) return "--usb FOLDER is required";
  if (options.FilesFolder.empty()) return "--files DIR is required";
  if (options.Identity.Product.find('/') != std::string::npos)
    return "the product name cannot contain '/'";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    PrintUsage(stdout);
    return 0;
  }
  TOptions options;
  if (const std::string error = ParseArguments(argc, argv, options); !error.empty()) {
    std::fprintf(stderr, "nv-virtual-recorder: %s\n", error.c_str());
    PrintUsage(stderr);
    return 2;
  }

  // The signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    TRecorderModel model(true);
    model.SetState(options.State);
    model.SetFaults(options.Faults);
    model.SetFolder(options.FilesFolder);
    TVirtualUsbServer server(model, options.UsbFolder, options.Identity);
    server.Plug();
    std::printf("%s\n", server.SocketPath().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nv-virtual-recorder: %s\n", e.what());
    return 1;
  }
  return 0;
}
