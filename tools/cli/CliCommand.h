#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "readers/InvestigationInfo.h"

// A wrong command line: reported with exit status 2.
class ECliUsageError : public Exception {
  using Exception::Exception;
};

// An option of a command. Options with a ValueName take a value ("--from T" or "--from=T").
struct TCliOption {
  std::string Name;
  std::string ValueName;
  std::string Help;
  bool Required = false;
};

class TCliContext;

// One command of the program: its name, its help and what it runs. Run returns the exit status;
// an exception from it is a failure (status 1), an ECliUsageError a usage error (status 2).
struct TCliCommand {
  std::string Name;
  std::string Summary;   // one line in the program's help
  std::string Synopsis;  // the arguments after the command name
  std::string Description;
  std::vector<TCliOption> Options;
  std::string OperandName;  // e.g. "FILE.bse"; empty for a command without operands
  int MinOperands = 0;
  int MaxOperands = 0;  // -1: no limit
  std::function<int(TCliContext&)> Run;
};

// Options that several commands share.
extern const TCliOption kJsonOption;
extern const TCliOption kQuietOption;
// Options every command takes.
extern const TCliOption kHelpOption;
extern const TCliOption kLogOption;
extern const TCliOption kLogLevelOption;
const std::vector<TCliOption>& CommonOptions();

// The parsed command line of one command.
class TCliArgs {
 public:
  // Parses aArgs against the command's options; raises ECliUsageError on a wrong command line.
  TCliArgs(const TCliCommand& aCommand, const std::vector<std::string>& aArgs);

  bool Has(const std::string& aOption) const { return fValues.count(aOption) != 0; }
  // The last value given to the option, or aDefault.
  std::string Value(const std::string& aOption, const std::string& aDefault = {}) const;
  std::vector<std::string> Values(const std::string& aOption) const;
  // The option's value as an integer in aMin .. aMax, or aDefault when the option is absent.
  int64_t Integer(const std::string& aOption, int64_t aMin, int64_t aMax, int64_t aDefault) const;
  // The option's value, which must be one of aChoices, or aDefault when absent.
  std::string Choice(const std::string& aOption, const std::vector<std::string>& aChoices,
                     const std::string& aDefault) const;
  const std::vector<std::string>& Operands() const { return fOperands; }

 private:
  std::map<std::string, std::vector<std::string>> fValues;
  std::vector<std::string> fOperands;
};

// Shows the progress of long work on standard error: a bar on a terminal, a line per 10 percent
// otherwise, nothing when quiet.
class TCliProgress {
 public:
  TCliProgress(std::string aLabel, bool aQuiet, std::FILE* aOut = stderr);
  ~TCliProgress();
  TCliProgress(const TCliProgress&) = delete;
  TCliProgress& operator=(const TCliProgress&) = delete;

  // Starts (again) at 0 percent under a label.
  void Start(const std::string& aLabel);
  void Update(int aPercent);
  // Ends the bar's line; later updates start a new one.
  void Finish();
  // A handler for the reader controls' progress events; it passes on the program's interruption
  // as the cancel request.
  TOnProgress Handler(const std::atomic<bool>& aCanceled);

 private:
  void Draw(int aPercent);

  std::mutex fLock;
  std::string fLabel;
  bool fQuiet;
  bool fTerminal;
  std::FILE* fOut;
  int fShown = -1;  // percent last drawn (bar) or last tenth reported (lines)
  bool fOpenLine = false;
};

// What a running command gets: its arguments, the output, the log and the progress helpers.
class TCliContext {
 public:
  TCliContext(const TCliCommand& aCommand, TCliArgs aArgs, TEventLoop& aMainLoop);

  const TCliCommand& Command() const { return fCommand; }
  const TCliArgs& Args() const { return fArgs; }
  bool Json() const { return fArgs.Has(kJsonOption.Name); }
  bool Quiet() const { return fArgs.Has(kQuietOption.Name); }
  // The main thread's event loop: run it (RunUntil) while workers hand calls to the main thread.
  TEventLoop& MainLoop() { return fMainLoop; }
  // The communicator's LogLevel for the run (1 to 3).
  int32_t LogLevel() const { return fLogLevel; }

  // Writes a log line to standard error when --log was given; callable from any thread.
  void Log(const std::string& aLine);
  // A log event handler that writes through Log.
  TOnLogEvent LogHandler();

  // Standard output, buffered; write errors surface when the command ends.
  void Write(std::string_view aText);
  void WriteLine(std::string_view aText);

  // Set by an interruption (Ctrl+C) of the program once a command has asked for it; long work
  // passes it on as its cancel request.
  static std::atomic<bool>& Interrupted();

 private:
  const TCliCommand& fCommand;
  TCliArgs fArgs;
  TEventLoop& fMainLoop;
  bool fLogEnabled;
  int32_t fLogLevel;
  std::mutex fLogLock;
};

constexpr const char* kProgram = "nvreader-cli";

// Writes aMessage to standard error as the one line "nvreader-cli: message".
void ReportNote(std::string aMessage);
// Reports a failure as ReportNote does and returns aStatus.
int ReportFailure(int aStatus, std::string aMessage);

// The program's commands, in the order the help lists them.
const std::vector<const TCliCommand*>& CliCommands();
