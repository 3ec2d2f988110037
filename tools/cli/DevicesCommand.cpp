// devices: the device list of a reader control.
#include "CliCommand.h"
#include "Json.h"
#include "ReaderSession.h"
#include "TerminalText.h"

namespace {

// Run reads S in the range 0 to 3600 with default 10, and only Bluetooth LE discovery uses it.
const TCliOption kWaitOption{"--wait", "S", "Bluetooth LE discovery time in seconds (default 10)"};

// The "index" member counts from 0 in list order, matching the "#" column of DeviceTable for the
// same list; archIndex is copied unchanged.
TJsonValue DeviceListJson(const std::vector<TDeviceInfo>& aDevices) {
  TJsonValue list = TJsonValue::Array();
  int32_t index = 0;
  for (const TDeviceInfo& device : aDevices) {
    TJsonValue entry = TJsonValue::Object();
    entry.Add("index", index++)
        .Add("name", device.name)
        .Add("path", device.path)
        .Add("archIndex", device.archIndex);
    list.Push(std::move(entry));
  }
  return list;
}

std::string DeviceTable(const std::vector<TDeviceInfo>& aDevices, bool aColours) {
  TTextTable table({{"#", false, true}, {"Name", true}, {"Address", true}, {"Kind"}});
  int32_t index = 0;
  for (const TDeviceInfo& device : aDevices) {
    // A non-negative archIndex marks an archive folder; recorders (negative archIndex) get a bold
    // name when colours are on.
    const bool archive = device.archIndex >= 0;
    table.AddRow({{std::to_string(index++)},
                  {device.name, archive ? TTextColour::None : TTextColour::Bold},
                  {device.path},
                  {archive ? "archive" : "recorder"}});
  }
  return table.Render(cTableWidth, aColours);
}

// Prints any reader control's device list; without a recorder in it, aNoRecorder goes to standard
// error (the archive folders may still be listed).
int PrintDeviceList(TCliContext& aContext, const std::vector<TDeviceInfo>& aDevices,
                    const std::string& aNoRecorder) {
  // JSON output is written even for an empty list (as "[]"), while the table is left out when
  // there is nothing to show.
  if (aContext.Json())
    aContext.Write(DeviceListJson(aDevices).Dump() + "\n");
  else if (!aDevices.empty())
    aContext.Write(DeviceTable(aDevices, ColoursWanted(stdout)));
  bool recorder = false;
  // The note appears when no entry has a negative archIndex, an empty list included; the exit
  // status is 0 either way.
  for (const TDeviceInfo& device : aDevices) recorder = recorder || device.archIndex < 0;
  if (!recorder) ReportNote(aNoRecorder);
  return 0;
}

int Run(TCliContext& aContext) {
  const TConnection connection = ConnectionOf(aContext.Args());
  // The wait is parsed before either session is opened, also for a USB run that does not use it.
  const int64_t wait = aContext.Args().Integer(kWaitOption.Name, 0, 3600, 10);
  if (connection == TConnection::Usb) {
    TUsbReaderSession session(aContext);
    return PrintDeviceList(aContext, session.Control().DeviceList(), NoUsbRecorderMessage());
  }
  TBleReaderSession session(aContext);
  // The device list is read only after Discover returns, so it holds what discovery found within
  // the wait.
  session.Discover(wait, INT32_MAX);
  return PrintDeviceList(aContext, session.Control().DeviceList(), NoBleRecorderMessage());
}

}  // namespace

const TCliCommand& DevicesCommand() {
  static const TCliCommand command{
      .Name = "devices",
      .Summary = "list the recorders (and archive folders) of a connection type",
      .Synopsis = "--usb|--ble [--json] [--wait S]",
      .Description =
          "Prints the device list of the reader control: the recorders first (index, name,\n"
          "address), then, for USB, the archive folders. With no recorder found, a line on\n"
          "standard error says why or how to connect one (the exit status stays 0).",
      .Options = {kUsbOption, kBleOption, kJsonOption, kWaitOption},
      .Run = Run,
  };
  return command;
}
