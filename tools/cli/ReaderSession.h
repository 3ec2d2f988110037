#pragma once

#include <string>

#include "CliCommand.h"
#include "app/OutputFolders.h"
#include "readers/BseComReaderControl.h"

// The connection options shared by the recorder commands.
extern const TCliOption kUsbOption;
extern const TCliOption kBleOption;
// The subfolder of the records folder that a reading writes into (read), or looks for (list).
extern const TCliOption kFolderModeOption;

TSaveFolderMode FolderModeOf(const TCliArgs& aArgs);
// The short date format that record file names are made with: the one the wizard uses once it
// has shown a patient card ("DD.MM.YYYY").
void UseFileNameDateFormat();

// Checks that exactly one connection type was chosen; raises ECliUsageError otherwise, and a
// failure for a connection type this build cannot read.
void RequireUsbConnection(const TCliArgs& aArgs);

// What to tell when no USB recorder was found: the USB library that cannot be loaded and why, or
// else how to connect a recorder.
std::string NoUsbRecorderMessage();

// A USB reader control wired to the command's log; its device list is filled.
class TUsbReaderSession {
 public:
  explicit TUsbReaderSession(TCliContext& aContext);
  TBseComReaderControl& Control() { return fControl; }

 private:
  TBseComReaderControl fControl;
};
