/*
 * Parses a command's arguments against its own option table and the common options. The results,
 * along with progress display, logging and output, reach the command's Run through a context.
 * TCliArgs splits options from operands once, in its constructor, and throws ECliUsageError for
 * any misuse; integer and choice lookups check their values on demand and throw the same error.
 * TCliProgress draws a bar on a terminal and one line per tenth otherwise, and its Handler turns
 * progress events into those calls. The command table comes from expanding CommandList.h twice,
 * once to declare each command function and once to collect their results.
 */
#include "CliCommand.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>

// An empty value name marks a flag that takes no value; the JSON and quiet options are not common,
// so a command must list them itself.
const TCliOption kJsonOption{"--json", "", "print one JSON document"};
const TCliOption kQuietOption{"--quiet", "", "show no progress"};
const TCliOption kHelpOption{"--help", "", "show this help"};
const TCliOption kLogOption{"--log", "", "print the reading's log lines to standard error"};
const TCliOption kLogLevelOption{"--log-level", "N", "the communicator's log level, 1 to 3"};

// These options are accepted by every command and are searched only after the command's own
// options.
const std::vector<TCliOption>& CommonOptions() {
  static const std::vector<TCliOption> options = {kHelpOption, kLogOption, kLogLevelOption};
  return options;
}

namespace {

// The command's own options are searched first, so a command option hides a common option of the
// same name.
const TCliOption* FindOption(const TCliCommand& aCommand, const std::string& aName) {
  for (const auto& option : aCommand.Options) {
    if (option.Name == aName) return &option;
  }
  for (const auto& option : CommonOptions()) {
    if (option.Name == aName) return &option;
  }
  return nullptr;
}

std::string Quoted(const std::string& aText) {
  return "'" + aText + "'";
}

}  // namespace

// Walks the arguments once. '-', empty strings, anything not starting with '-' and everything
// after '--' count as operands. An option may be written as --name=value or --name value, so
// '--from 5' and '--from=5' both record '5'. Repeated options keep every value in order, and a
// flag records an empty string each time it appears.
TCliArgs::TCliArgs(const TCliCommand& aCommand, const std::vector<std::string>& aArgs) {
  bool optionsEnded = false;
  for (size_t i = 0; i < aArgs.size(); ++i) {
    const std::string& arg = aArgs[i];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      fOperands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const TCliOption* option = FindOption(aCommand, name);
    if (option == nullptr) throw ECliUsageError("unknown option " + Quoted(name));
    if (option->ValueName.empty()) {
      if (equals != std::string::npos) {
        throw ECliUsageError("option " + Quoted(name) + " takes no value");
      }
      fValues[name].emplace_back();
    } else if (equals != std::string::npos) {
      fValues[name].push_back(arg.substr(equals + 1));
    } else if (i + 1 < aArgs.size()) {
      fValues[name].push_back(aArgs[++i]);
    } else {
      throw ECliUsageError("option " + Quoted(name) + " needs a value " + option->ValueName);
    }
  }
  // Only the command's own options are checked for Required, and only after all arguments are
  // read.
  for (const auto& option : aCommand.Options) {
    if (option.Required && !Has(option.Name)) {
      throw ECliUsageError("missing option " + option.Name + " " + option.ValueName);
    }
  }
  const auto count = static_cast<int>(fOperands.size());
  if (count < aCommand.MinOperands) {
    throw ECliUsageError("missing " + aCommand.OperandName);
  }
  // A negative MaxOperands means no upper limit; the error names the first operand past the limit.
  if (aCommand.MaxOperands >= 0 && count > aCommand.MaxOperands) {
    throw ECliUsageError("unexpected argument " + Quoted(fOperands[aCommand.MaxOperands]));
  }
}

// The last occurrence wins, so '--from 1 --from 2' gives '2'.
std::string TCliArgs::Value(const std::string& aOption, const std::string& aDefault) const {
  const auto it = fValues.find(aOption);
  return it == fValues.end() ? aDefault : it->second.back();
}

std::vector<std::string> TCliArgs::Values(const std::string& aOption) const {
  const auto it = fValues.find(aOption);
  return it == fValues.end() ? std::vector<std::string>{} : it->second;
}

// An absent option returns aDefault without a range check. A leading '+' is stripped because
// from_chars rejects it, and the rest must be fully consumed. So '12x' fails as not an integer,
// while an overlong number such as '99999999999999999999' fails as outside the range.
int64_t TCliArgs::Integer(const std::string& aOption, int64_t aMin, int64_t aMax,
                          int64_t aDefault) const {
  if (!Has(aOption)) return aDefault;
  const std::string text = Value(aOption);
  int64_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (begin == end || ptr != end || ec == std::errc::invalid_argument) {
    throw ECliUsageError(aOption + ": " + Quoted(text) + " is not an integer");
  }
  if (ec == std::errc::result_out_of_range || value < aMin || value > aMax) {
    throw ECliUsageError(aOption + ": " + text + " is outside " + std::to_string(aMin) + " .. " +
                         std::to_string(aMax));
  }
  return value;
}

// An absent option returns aDefault without checking it. An invalid value's error lists the
// choices joined with '|', for example 'a|b|c'.
std::string TCliArgs::Choice(const std::string& aOption, const std::vector<std::string>& aChoices,
                             const std::string& aDefault) const {
  if (!Has(aOption)) return aDefault;
  const std::string value = Value(aOption);
  if (std::find(aChoices.begin(), aChoices.end(), value) != aChoices.end()) return value;
  std::string list;
  for (const auto& choice : aChoices) list += (list.empty() ? "" : "|") + choice;
  throw ECliUsageError(aOption + ": " + Quoted(value) + " is not one of " + list);
}

// Whether the stream is a terminal is decided once, here, from its file descriptor.
TCliProgress::TCliProgress(std::string aLabel, bool aQuiet, std::FILE* aOut)
    : fLabel(std::move(aLabel)), fQuiet(aQuiet), fTerminal(isatty(fileno(aOut)) != 0), fOut(aOut) {}

TCliProgress::~TCliProgress() {
  Finish();
}

// Ends any open bar line and resets fShown to -1, so a terminal shows 0% again. Off a terminal
// nothing prints until 10% is reached.
void TCliProgress::Start(const std::string& aLabel) {
  std::lock_guard lock(fLock);
  if (fOpenLine) std::fputc('\n', fOut);
  fOpenLine = false;
  fLabel = aLabel;
  fShown = -1;
  Draw(0);
}

// Out-of-range values are clamped, so 150 draws as 100.
void TCliProgress::Update(int aPercent) {
  std::lock_guard lock(fLock);
  Draw(std::clamp(aPercent, 0, 100));
}

void TCliProgress::Finish() {
  std::lock_guard lock(fLock);
  if (fOpenLine) {
    std::fputc('\n', fOut);
    std::fflush(fOut);
  }
  fOpenLine = false;
  fShown = -1;
}

// Callers hold fLock. On a terminal the bar is redrawn in place only when the percentage changes;
// for example, 55% fills 55*40/100 = 22 of the 40 cells.
void TCliProgress::Draw(int aPercent) {
  if (fQuiet) return;
  if (fTerminal) {
    if (aPercent == fShown) return;
    fShown = aPercent;
    constexpr int kWidth = 40;
    const int filled = aPercent * kWidth / 100;
    std::fprintf(fOut, "\r%s [%s%s] %3d%%", fLabel.c_str(), std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), aPercent);
    fOpenLine = true;
  } else {
    // A line each time a further tenth is reached (0 counts as started, not reported).
    const int tenth = aPercent / 10;
    // For example, after a reset 35% prints '30%' and a later 38% prints nothing.
    if (fShown < 0) fShown = 0;
    if (tenth <= fShown) return;
    fShown = tenth;
    std::fprintf(fOut, "%s %d%%\n", fLabel.c_str(), tenth * 10);
  }
  std::fflush(fOut);
}

// The returned function keeps this and aCanceled by reference, so both must outlive it. A
// conversion restarts the display under 'export'. Cancellation is requested after any event once
// aCanceled is set.
TOnProgress TCliProgress::Handler(const std::atomic<bool>& aCanceled) {
  return [this, &aCanceled](TObject*, TProgressEventMode aMode, int32_t aValue, bool& aCancel) {
    switch (aMode) {
      case pmStart:
        Start(fLabel);
        break;
      case pmProgress:
        Update(aValue);
        break;
      case pmConvert:
        Start("export");
        break;
      case pmEnd:
        Finish();
        break;
    }
    if (aCanceled.load()) aCancel = true;
  };
}

// --log-level is checked here, so a value outside 1..3 fails while the context is built, even
// without --log.
TCliContext::TCliContext(const TCliCommand& aCommand, TCliArgs aArgs, TEventLoop& aMainLoop)
    : fCommand(aCommand),
      fArgs(std::move(aArgs)),
      fMainLoop(aMainLoop),
      fLogEnabled(fArgs.Has(kLogOption.Name)),
      fLogLevel(static_cast<int32_t>(fArgs.Integer(kLogLevelOption.Name, 1, 3, 1))) {}

// Lines go to standard error only with --log; the lock stops lines from different threads from
// interleaving.
void TCliContext::Log(const std::string& aLine) {
  if (!fLogEnabled) return;
  std::lock_guard lock(fLogLock);
  std::fwrite(aLine.data(), 1, aLine.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

TOnLogEvent TCliContext::LogHandler() {
  return [this](TObject*, const std::string& aMessage) { Log(aMessage); };
}

// Writes without a newline and without flushing; ReportNote flushes stdout before writing to
// standard error.
void TCliContext::Write(std::string_view aText) {
  std::fwrite(aText.data(), 1, aText.size(), stdout);
}

void TCliContext::WriteLine(std::string_view aText) {
  Write(aText);
  std::fputc('\n', stdout);
}

namespace {

std::atomic<bool> gInterrupted{false};

void HandleInterrupt(int) {
  gInterrupted.store(true);
  // A second interruption ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

std::atomic<bool>& TCliContext::Interrupted() {
  // Only long work asks for it; other commands keep the default: Ctrl+C ends them at once.
  static const bool installed = (std::signal(SIGINT, HandleInterrupt), true);
  (void)installed;
  return gInterrupted;
}

// Expands each entry of the command list into a declaration of its function, so CliCommands below
// can call it.
#define NV_CLI_COMMAND(function) const TCliCommand& function();
#include "CommandList.h"
#undef NV_CLI_COMMAND

// Line breaks become spaces so each note stays on one line. Standard output is flushed first, so
// earlier output comes before the note when both streams share a destination.
void ReportNote(std::string aMessage) {
  for (char& c : aMessage) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", kProgram, aMessage.c_str());
  std::fflush(stderr);
}

// Reports the message as a note and returns aStatus unchanged, so callers can return its result as
// the exit status.
int ReportFailure(int aStatus, std::string aMessage) {
  ReportNote(std::move(aMessage));
  return aStatus;
}

// Built once, on first call, in the order of the command list; each command object is a
// function-local static, so the pointers stay valid.
const std::vector<const TCliCommand*>& CliCommands() {
  static const std::vector<const TCliCommand*> commands = {
#define NV_CLI_COMMAND(function) &function(),
#include "CommandList.h"
#undef NV_CLI_COMMAND
  };
  return commands;
}
