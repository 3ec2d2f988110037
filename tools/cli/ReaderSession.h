#pragma once

#include <string>

#include "CliCommand.h"
#include "readers/BseComReaderControl.h"

// The connection options shared by the recorder commands.
extern const TCliOption kUsbOption;
extern const TCliOption kBleOption;

// Checks that exactly one connection type was chosen; raises ECliUsageError otherwise, and a
// failure for a connection type this build cannot read.
void RequireUsbConnection(const TCliArgs& aArgs);

// A USB reader control wired to the command's log; its device list is filled.
class TUsbReaderSession {
 public:
  explicit TUsbReaderSession(TCliContext& aContext);
  TBseComReaderControl& Control() { return fControl; }

 private:
  TBseComReaderControl fControl;
};
