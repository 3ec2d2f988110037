// nvreader-cli: the reading of records and recorders without a window.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "localization/LangResources.h"
#include "localization/LanguageChoice.h"
#include "platform/MainThread.h"
#include "platform/SystemInfo.h"
#include "platform/qt/bluetooth/QtBluetoothLE.h"
#include "transport/libusb.h"

namespace {

// Help texts are aligned two spaces past the longest "NAME VALUE". The width counts the separating
// space even for options without a value name, so those lines get one extra space.
void PrintOptions(std::string& aOut, const std::vector<TCliOption>& aOptions) {
  size_t width = 0;
  for (const auto& option : aOptions) {
    width = std::max(width, option.Name.size() + 1 + option.ValueName.size());
  }
  for (const auto& option : aOptions) {
    std::string head = option.Name;
    if (!option.ValueName.empty()) head += " " + option.ValueName;
    aOut += "  " + head + std::string(width - head.size() + 2, ' ') + option.Help + "\n";
  }
}

// Commands are listed in the order CliCommands gives them, with their summaries aligned two spaces
// past the longest name.
std::string ProgramHelp() {
  std::string text = std::string("Usage: ") + kProgram + " COMMAND [ARGUMENTS] [OPTIONS]\n" +
                     "  or:  " + kProgram + " --help|--version\n\n" +
                     "Reads Holter record files (.bse) and recorders without a window.\n\n" +
                     "Commands:\n";
  size_t width = 0;
  for (const auto* command : CliCommands()) width = std::max(width, command->Name.size());
  for (const auto* command : CliCommands()) {
    text += "  " + command->Name + std::string(width - command->Name.size() + 2, ' ') +
            command->Summary + "\n";
  }
  text += "\nOptions of every command:\n";
  PrintOptions(text, CommonOptions());
  text += std::string("\nExit status: 0 success, 1 failure, 2 usage error.\n") + "Run '" +
          kProgram + " COMMAND --help' for the arguments of a command.\n";
  text += std::string("\nEnvironment:\n") +
          "  NVREADER_LIBUSB    the libusb 0.1 library to load (default " +
          libusb::cDefaultLibraryName + ")\n" +
          "  NVREADER_USER_REG  the user's settings file, which names the archive folders\n" +
          "  NO_COLOR           when set, tables on a terminal have no colours\n";
  return text;
}

// The version, and the USB library that reading recorders would use with what became of loading
// it.
std::string VersionText() {
  const std::string library = libusb::LibraryFileName();
  // Asking for the version tries to load the USB library, and reports either "loaded" or the
  // reason it could not be loaded.
  const std::string state = libusb::Load() ? "loaded" : libusb::UnavailableReason();
  return std::string(kProgram) + " " + FileVersion() + "\nUSB library: " + library + " (" + state +
         ")\n";
}

std::string CommandHelp(const TCliCommand& aCommand) {
  std::string text = std::string("Usage: ") + kProgram + " " + aCommand.Name + " " +
                     aCommand.Synopsis + "\n\n" + aCommand.Description + "\n\nOptions:\n";
  std::vector<TCliOption> options = aCommand.Options;
  options.insert(options.end(), CommonOptions().begin(), CommonOptions().end());
  PrintOptions(text, options);
  return text;
}

// aHelpCommand is empty or a command name with a trailing space, so the hint reads "PROGRAM
// --help" or "PROGRAM NAME --help". The exit status is 2.
int UsageError(const std::string& aMessage, const std::string& aHelpCommand) {
  return ReportFailure(2, aMessage + " (see '" + kProgram + " " + aHelpCommand + "--help')");
}

bool AsksForHelp(const std::vector<std::string>& aArgs) {
  for (const auto& arg : aArgs) {
    // Everything after "--" is an operand, so a later "--help" there does not ask for help.
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Texts of the records are decoded in the code page of the user's language.
  std::setlocale(LC_ALL, "");
  // Numbers keep the C format, with a '.' decimal point, whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");

  // Bluetooth LE through the system's stack (BlueZ), unless NVREADER_BLE chooses the virtual one.
  UseQtBluetoothLE();

  std::vector<std::string> args(argv + 1, argv + argc);
  // Program-level help and version are recognised only as the first argument; elsewhere they are
  // passed to the command.
  if (args.empty()) return UsageError("missing command", "");
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(ProgramHelp().c_str(), stdout);
    return 0;
  }
  if (args[0] == "--version") {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  const TCliCommand* command = nullptr;
  for (const auto* candidate : CliCommands()) {
    // The first argument must equal a command's name exactly.
    if (candidate->Name == args[0]) command = candidate;
  }
  if (command == nullptr) return UsageError("unknown command '" + args[0] + "'", "");
  args.erase(args.begin());
  // Help is checked before TCliArgs parses the arguments, so "COMMAND --help" works even with
  // arguments that would fail to parse.
  if (AsksForHelp(args)) {
    std::fputs(CommandHelp(*command).c_str(), stdout);
    return 0;
  }

  // The program speaks English, also where it shows the wizard's own texts.
  LoadLanguage(cLangEnglishResource);
  int status;
  try {
    // The event loop exists only for the duration of the command's run.
    TEventLoop mainLoop;
    TCliContext context(*command, TCliArgs(*command, args), mainLoop);
    status = command->Run(context);
  } catch (const ECliUsageError& e) {
    // Usage errors, from argument parsing as well as from Run, give status 2 with the command's
    // own help hint; any other exception gives status 1.
    return UsageError(command->Name + ": " + e.what(), command->Name + " ");
  } catch (const std::exception& e) {
    return ReportFailure(1, e.what());
  }
  // Output buffered in stdout could fail only when flushed, so a write error here turns an
  // otherwise successful status into 1.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return ReportFailure(1, "cannot write to standard output");
  }
  return status;
}
