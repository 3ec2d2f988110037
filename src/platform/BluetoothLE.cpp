/*
 * The non-virtual parts of the Bluetooth LE interface: UUID text parsing and formatting, a
 * characteristic's locked value, event dispatch for devices and managers, and backend selection.
 * Each Do method holds the events lock while its handler runs. That is what lets SetEvents,
 * ClearEvents and the manager setters promise that a replaced handler is no longer running once
 * they return. CreateBluetoothLE takes the virtual backend when the environment asks for it, else
 * the installed factory. BleAvailable probes availability by making a manager and asking for its
 * adapter.
 */
#include "platform/BluetoothLE.h"

#include <cstdlib>
#include <cstring>

#include "platform/VirtualBluetoothLE.h"

namespace {

// CreateBluetoothLE copies the factory under this lock and calls it after releasing it, so a slow
// factory does not hold up SetBluetoothLEBackend.
std::mutex gBackendLock;
TBluetoothLEFactory gBackend;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The -1 lets the caller reject any non-hex character.
  return -1;
}

}  // namespace

TBluetoothUuid TBluetoothUuid::FromString(std::string_view aText) {
  // A braced form is 38 characters; dropping the braces leaves the 36-character form checked next.
  if (aText.size() == 38 && aText.front() == '{' && aText.back() == '}')
    aText = aText.substr(1, 36);
  const auto invalid = [&] {
    return EConvertError("'" + std::string(aText) + "' is not a valid UUID");
  };
  // 36 characters are 32 hex digits and 4 hyphens.
  if (aText.size() != 36) throw invalid();
  TBytes bytes{};
  size_t byte = 0;
  for (size_t i = 0; i < aText.size();) {
    // Hyphens sit at 8, 13, 18 and 23. Every group has an even number of digits, so a pair never
    // straddles a hyphen, i + 1 stays inside the text, and exactly 16 bytes are written.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (aText[i] != '-') throw invalid();
      ++i;
      continue;
    }
    const int high = HexDigit(aText[i]);
    const int low = HexDigit(aText[i + 1]);
    if (high < 0 || low < 0) throw invalid();
    // For "7B": high 7, low 11, giving 7*16+11 = 123.
    bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
    i += 2;
  }
  return TBluetoothUuid(bytes);
}

std::string TBluetoothUuid::ToString() const {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < fBytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit groups that FromString
    // expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[fBytes[i] >> 4];
    text += kDigits[fBytes[i] & 0x0F];
  }
  return text;
}

std::vector<uint8_t> TBluetoothGattCharacteristic::GetValue() const {
  // The value is copied while locked, so a reader gets a whole value even while a platform thread
  // is setting it.
  std::lock_guard guard(fLock);
  return fValue;
}

void TBluetoothGattCharacteristic::SetValue(std::vector<uint8_t> aValue) {
  std::lock_guard guard(fLock);
  fValue = std::move(aValue);
}

void TBluetoothLEDevice::SetEvents(const void* aOwner, TBluetoothLEDeviceEvents aEvents) {
  std::lock_guard guard(fEventsLock);
  fEventsOwner = aOwner;
  fEvents = std::move(aEvents);
}

void TBluetoothLEDevice::ClearEvents(const void* aOwner) {
  std::lock_guard guard(fEventsLock);
  // A ClearEvents from an owner that has since been replaced does nothing, so it cannot remove the
  // new owner's handlers.
  if (fEventsOwner != aOwner) return;
  fEventsOwner = nullptr;
  fEvents = {};
}

void TBluetoothLEDevice::DoConnect() {
  std::lock_guard guard(fEventsLock);
  // The handler runs with the lock held; the lock is recursive, so the handler may set or clear
  // events on the same thread.
  if (fEvents.OnConnect) fEvents.OnConnect(this);
}

void TBluetoothLEDevice::DoDisconnect() {
  std::lock_guard guard(fEventsLock);
  if (fEvents.OnDisconnect) fEvents.OnDisconnect(this);
}

void TBluetoothLEDevice::DoError(const std::string& aMessage) {
  std::lock_guard guard(fEventsLock);
  if (fEvents.OnError) fEvents.OnError(this, aMessage);
}

void TBluetoothLEDevice::DoServicesDiscovered(const TBluetoothGattServiceList& aServices) {
  std::lock_guard guard(fEventsLock);
  if (fEvents.OnServicesDiscovered) fEvents.OnServicesDiscovered(this, aServices);
}

void TBluetoothLEDevice::DoCharacteristicRead(
    const TBluetoothGattCharacteristicRef& aCharacteristic, int32_t aStatus) {
  std::lock_guard guard(fEventsLock);
  if (fEvents.OnCharacteristicRead) fEvents.OnCharacteristicRead(this, aCharacteristic, aStatus);
}

void TBluetoothLEDevice::DoCharacteristicWrite(
    const TBluetoothGattCharacteristicRef& aCharacteristic, int32_t aStatus) {
  std::lock_guard guard(fEventsLock);
  if (fEvents.OnCharacteristicWrite) fEvents.OnCharacteristicWrite(this, aCharacteristic, aStatus);
}

void TBluetoothLE::SetOnDiscoverLEDevice(TDiscoverLEDeviceEvent aHandler) {
  std::lock_guard guard(fEventsLock);
  fOnDiscoverLEDevice = std::move(aHandler);
}

void TBluetoothLE::SetOnEndDiscoverDevices(TNotifyEvent aHandler) {
  std::lock_guard guard(fEventsLock);
  fOnEndDiscoverDevices = std::move(aHandler);
}

void TBluetoothLE::DoDiscoverLEDevice(const TBluetoothLEDeviceRef& aDevice, int32_t aRssi,
                                      const std::vector<uint8_t>& aScanResponse) {
  std::lock_guard guard(fEventsLock);
  if (fOnDiscoverLEDevice) fOnDiscoverLEDevice(this, aDevice, aRssi, aScanResponse);
}

void TBluetoothLE::DoEndDiscoverDevices() {
  std::lock_guard guard(fEventsLock);
  if (fOnEndDiscoverDevices) fOnEndDiscoverDevices(this);
}

void SetBluetoothLEBackend(TBluetoothLEFactory aFactory) {
  std::lock_guard guard(gBackendLock);
  gBackend = std::move(aFactory);
}

std::unique_ptr<TBluetoothLE> CreateBluetoothLE() {
  const char* choice = std::getenv("NVREADER_BLE");
  // The environment is checked on every call and overrides any installed backend.
  if (choice != nullptr && std::strcmp(choice, "virtual") == 0) return CreateVirtualBluetoothLE();
  TBluetoothLEFactory backend;
  {
    std::lock_guard guard(gBackendLock);
    backend = gBackend;
  }
  // An empty factory means no backend was installed.
  if (!backend) throw EBluetoothLEError("This program has no Bluetooth LE support");
  return backend();
}

bool BleAvailable(std::string* aReason) {
  try {
    // The manager is discarded at the end of the statement; only whether CurrentAdapter throws
    // matters.
    CreateBluetoothLE()->CurrentAdapter();
    return true;
  } catch (const std::exception& e) {
    if (aReason != nullptr) *aReason = e.what();
    return false;
  }
}
