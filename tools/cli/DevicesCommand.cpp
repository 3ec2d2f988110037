// devices: the device list of a reader control.
#include "CliCommand.h"
#include "Json.h"
#include "ReaderSession.h"

namespace {

const TCliOption kWaitOption{"--wait", "S", "Bluetooth LE discovery time in seconds (default 10)"};

int Run(TCliContext& aContext) {
  RequireUsbConnection(aContext.Args());
  aContext.Args().Integer(kWaitOption.Name, 0, 3600, 10);
  TUsbReaderSession session(aContext);

  TJsonValue list = TJsonValue::Array();
  std::string text;
  int32_t index = 0;
  for (const TDeviceInfo& device : session.Control().DeviceList()) {
    TJsonValue entry = TJsonValue::Object();
    entry.Add("index", index)
        .Add("name", device.name)
        .Add("path", device.path)
        .Add("archIndex", device.archIndex);
    list.Push(std::move(entry));
    text += std::to_string(index) + "\t" + device.name + "\t" + device.path + "\n";
    ++index;
  }
  aContext.Write(aContext.Json() ? list.Dump() + "\n" : text);
  return 0;
}

}  // namespace

const TCliCommand& DevicesCommand() {
  static const TCliCommand command{
      .Name = "devices",
      .Summary = "list the recorders (and archive folders) of a connection type",
      .Synopsis = "--usb|--ble [--json] [--wait S]",
      .Description =
          "Prints the device list of the reader control: the recorders first (index, name,\n"
          "address), then, for USB, the archive folders (index, path, path).",
      .Options = {kUsbOption, kBleOption, kJsonOption, kWaitOption},
      .Run = Run,
  };
  return command;
}
