#pragma once

#include <string>

#include "CliCommand.h"
#include "app/OutputFolders.h"
#include "readers/BleComReaderControl.h"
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

enum class TConnection { Usb, Ble };

// The connection type chosen; raises ECliUsageError unless exactly one was.
TConnection ConnectionOf(const TCliArgs& aArgs);

// What to tell when no USB recorder was found: the USB library that cannot be loaded and why, or
// else how to connect a recorder.
std::string NoUsbRecorderMessage();

// What to tell when no Bluetooth LE recorder was found.
std::string NoBleRecorderMessage();

// A USB reader control wired to the command's log; its device list is filled.
class TUsbReaderSession {
 public:
  explicit TUsbReaderSession(TCliContext& aContext);
  TBseComReaderControl& Control() { return fControl; }

 private:
  TBseComReaderControl fControl;
};

// A Bluetooth LE reader control wired to the command's log, its discovery running. Raises an
// error saying why when the computer has no Bluetooth LE.
class TBleReaderSession {
 public:
  explicit TBleReaderSession(TCliContext& aContext);
  TBleComReaderControl& Control() { return fControl; }

  // Runs the main loop until the device list holds aCount recorders, all with their names, or
  // aSeconds have passed.
  void Discover(int64_t aSeconds, int32_t aCount);
  // Selects recorder aIndex with the run's log level and test settings, and waits until it has
  // listed its records; raises when it cannot.
  void SelectAndList(int32_t aIndex);
  // Lists the records again after aStep has run on a worker task, as the wizard answers its
  // questions; raises when the recorder does not list them.
  void ListAfter(const std::function<void()>& aStep);

 private:
  void WaitForList(int aListed);

  TCliContext& fContext;
  TBleComReaderControl fControl;
  int fListed = 0;
  bool fDeviceError = false;
};
