// nv-virtual-recorder: puts one software recorder on the virtual USB bus or the virtual Bluetooth
// LE bus until it is stopped.
//
//   nv-virtual-recorder --usb FOLDER --files DIR [recorder] [--product NAME] [--vendor-id HEX]
//                       [--product-id HEX] [fault knobs]
//   nv-virtual-recorder --ble FOLDER --files DIR [recorder] [--id ID] [--name NAME] [--paired]
//                       [--name-after MS] [--interval MS] [--notify-size N] [fault knobs]
//
// The recorder serves the .bse files of DIR. SIGINT or SIGTERM remove it from the bus and end
// the program.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RecorderModel.h"
#include "VirtualBlePeer.h"
#include "VirtualUsbServer.h"

namespace {

// Holds everything the command line sets. After ParseArguments succeeds, exactly one of UsbFolder
// and BleFolder is non-empty, and main hands each part to the model, the USB server or the
// Bluetooth LE peer.
struct TOptions {
  std::string UsbFolder;
  std::string BleFolder;
  std::string FilesFolder;
  TRecorderState State;
  TRecorderFaults Faults;
  TVirtualUsbIdentity Identity;
  TVirtualBleIdentity BleIdentity;
  TVirtualBleLink BleLink;
};

// Goes to stdout for --help, and to stderr after a parse error.
void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: nv-virtual-recorder --usb FOLDER --files DIR [recorder] [--product NAME]\n"
               "                           [--vendor-id HEX] [--product-id HEX] [fault knobs]\n"
               "       nv-virtual-recorder --ble FOLDER --files DIR [recorder] [--id ID]\n"
               "                           [--name NAME] [--paired] [--name-after MS]\n"
               "                           [--interval MS] [--notify-size N] [fault knobs]\n"
               "recorder:\n"
               "  --model CODE               model code (default 134)\n"
               "  --serial N                 serial number\n"
               "  --operation-mode N         operation mode (default 5, Holter)\n"
               "  --recording                a recording is running\n"
               "  --flash BYTES              memory capacity\n"
               "  --cable CODE               the recorder's cable code (default 22)\n"
               "Bluetooth LE:\n"
               "  --id ID                    device identifier (default F4-12-FA-00-00-01)\n"
               "  --name NAME                advertised name (default NV Holter)\n"
               "  --paired                   advertise as paired\n"
               "  --name-after MS            advertise without the name for MS first\n"
               "  --interval MS              connection interval, e.g. 7.5 (default 0)\n"
               "  --notify-size N            bytes per notification, 1 to 244 (default 244)\n"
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

// Accepts a decimal fraction from 0 to 60000 and rounds it to the nearest microsecond: "7.5" gives
// 7500.5, which becomes 7500 µs. Empty text, trailing characters and an out-of-range value are
// refused. The negated range test also refuses NaN.
bool ParseMilliseconds(const std::string& text, std::chrono::microseconds& value) {
  char* end = nullptr;
  errno = 0;
  const double ms = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || errno != 0 || !(ms >= 0 && ms <= 60000))
    return false;
  value = std::chrono::microseconds(static_cast<int64_t>(ms * 1000 + 0.5));
  return true;
}

// The whole text must be one number in the given base, from 0 to max. An overflow sets errno and
// is refused, and so is a negative value. With base 16, strtoll also takes a "0x" prefix, so
// "520F" and "0x520F" both give 21007.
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
  // Builds a value option that calls the setter only when the text parses within 0..max, so a bad
  // value leaves the field as it was and makes the caller report it.
  auto number = [](long long max, auto setter, int base = 10) -> TValueOption {
    return [=](const std::string& text) {
      long long value;
      if (!ParseNumber(text, base, max, value)) return false;
      setter(value);
      return true;
    };
  };
  // Short names for the parts of options, so the setters below write straight into the caller's
  // TOptions.
  TRecorderState& state = options.State;
  TRecorderFaults& faults = options.Faults;
  TVirtualUsbIdentity& identity = options.Identity;
  TVirtualBleIdentity& bleIdentity = options.BleIdentity;
  TVirtualBleLink& link = options.BleLink;
  // Each of these consumes the next argument. The string options refuse an empty value because the
  // result of the assignment is tested, which also keeps a required folder from being given as "".
  const std::map<std::string, TValueOption> valueOptions = {
      {"--usb", [&](const std::string& v) { return !(options.UsbFolder = v).empty(); }},
      {"--ble", [&](const std::string& v) { return !(options.BleFolder = v).empty(); }},
      {"--id", [&](const std::string& v) { return !(bleIdentity.Identifier = v).empty(); }},
      {"--name", [&](const std::string& v) { return !(bleIdentity.Name = v).empty(); }},
      {"--name-after",
       number(60000, [&](long long v) { link.NameDelay = std::chrono::milliseconds(v); })},
      {"--interval",
       [&](const std::string& v) { return ParseMilliseconds(v, link.ConnectionInterval); }},
      {"--notify-size",
       [&](const std::string& v) {
         // Allows 1 to 244 bytes. The number helper's lower bound is always 0, so this check is
         // written out here.
         long long value;
         if (!ParseNumber(v, 10, 244, value) || value < 1) return false;
         link.NotificationSize = static_cast<size_t>(value);
         return true;
       }},
      {"--operation-mode",
       number(0xFF, [&](long long v) { state.OperationMode = static_cast<uint8_t>(v); })},
      {"--flash", number(INT64_MAX, [&](long long v) { state.FlashCapacity = v; })},
      {"--cable", number(0xFF, [&](long long v) { state.CableCode = static_cast<uint8_t>(v); })},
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
  // Kept apart from the state so that StartCode is set once after the loop, whatever the order of
  // the options.
  bool recording = false;
  // Flags take no value, and giving one twice changes nothing.
  const std::map<std::string, bool*> flags = {
      {"--paired", &bleIdentity.Paired},
      {"--recording", &recording},
      {"--no-reply", &faults.NoReply},
      {"--bad-crc", &faults.BadCrc},
      {"--wrong-class-mode", &faults.WrongClassMode},
  };
  // A later value for the same option overrides an earlier one. Options that belong to the other
  // bus are accepted and simply not used.
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (auto flag = flags.find(name); flag != flags.end()) {
      *flag->second = true;
      continue;
    }
    auto option = valueOptions.find(name);
    if (option == valueOptions.end()) return "unknown option " + name;
    if (i + 1 >= argc) return "option " + name + " needs a value";
    // Advancing i makes the value never count as an option name, so "--name --paired" sets the
    // name to "--paired".
    if (!option->second(argv[++i])) return "bad value for " + name + ": " + argv[i];
  }
  // Without --recording, StartCode keeps the default value of TRecorderState.
  if (recording) state.StartCode = 1;
  // The emptiness test is equal when both folders are given or when neither is, and either case is
  // an error.
  if (options.UsbFolder.empty() == options.BleFolder.empty())
    return "one of --usb FOLDER and --ble FOLDER is required";
  if (options.FilesFolder.empty()) return "--files DIR is required";
  // The product name becomes part of the socket file name "VVVV-PPPP-Product.sock", and a '/'
  // would point that path into a subfolder.
  if (options.Identity.Product.find('/') != std::string::npos)
    return "the product name cannot contain '/'";
  if (options.BleIdentity.Identifier.find('/') != std::string::npos)
    return "the identifier cannot contain '/'";
  return {};
}

}  // namespace

// Exit codes: 0 for help or a normal stop, 2 for bad arguments, 1 when construction or serving
// throws.
int main(int argc, char** argv) {
  // Help is recognised only as the sole argument. Anywhere else, "-h" reaches the parser and is an
  // unknown option.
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
  // Blocking the signals before the server or peer starts its thread lets sigwait take them. If
  // they were not blocked, the default action would end the process without running destructors,
  // which would leave the socket file in the bus folder.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Tells the caller where the recorder is, then serves until a stop signal.
  const auto serveUntilStopped = [&](const std::string& aSocketPath) {
    // The path goes out on a line of its own and is flushed, because stdout is fully buffered when
    // it is a pipe and a parent process waits for this line.
    std::printf("%s\n", aSocketPath.c_str());
    std::fflush(stdout);
    int received = 0;
    // Returns once SIGINT or SIGTERM is pending. Which of the two it was does not matter.
    sigwait(&stopSignals, &received);
  };
  try {
    // Recorders on USB send a zero CRC field, over Bluetooth LE a real one.
    const bool usb = !options.UsbFolder.empty();
    // The model is declared before the server or peer, so it outlives them, as the server
    // requires.
    TRecorderModel model(usb);
    model.SetState(options.State);
    model.SetFaults(options.Faults);
    model.SetFolder(options.FilesFolder);
    if (usb) {
      // The server lives only in this block. When serveUntilStopped returns, its destructor
      // unplugs the device, which removes the socket and closes the connection before main
      // returns.
      TVirtualUsbServer server(model, options.UsbFolder, options.Identity);
      server.Plug();
      serveUntilStopped(server.SocketPath());
    } else {
      TVirtualBlePeer peer(model, options.BleFolder, options.BleIdentity, options.BleLink);
      peer.Start();
      serveUntilStopped(peer.SocketPath());
    }
  } catch (const std::exception& e) {
    // Failures from Plug or Start end up here when they derive from std::exception.
    std::fprintf(stderr, "nv-virtual-recorder: %s\n", e.what());
    return 1;
  }
  return 0;
}
