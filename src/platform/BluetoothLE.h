#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Object.h"

// The Bluetooth LE GATT central role of the platform: a manager that scans for devices advertising
// a service, and devices that connect, discover their services, enable notifications and write
// characteristics. Events arrive on platform threads. Backends: Qt Bluetooth on BlueZ (installed by
// the programs with SetBluetoothLEBackend), and the virtual backend, which NVREADER_BLE=virtual
// chooses, whose devices are the peers in the folder $NVREADER_VIRTUAL_BLE.

// A platform failure: no adapter, a device out of reach.
class EBluetoothLEError : public Exception {
  using Exception::Exception;
};

// A 128-bit UUID; its 16 bytes are in the order the UUID is written.
class TBluetoothUuid {
 public:
  using TBytes = std::array<uint8_t, 16>;

  TBluetoothUuid() = default;
  explicit TBluetoothUuid(const TBytes& aBytes) : fBytes(aBytes) {}
  // From the written form "7B1B0001-2F3A-BB6F-7B9E-2D8308A752EC" (either letter case, braces
  // allowed); raises EConvertError for anything else.
  static TBluetoothUuid FromString(std::string_view aText);
  // The written form, upper case, without braces.
  std::string ToString() const;
  const TBytes& Bytes() const { return fBytes; }

  friend bool operator==(const TBluetoothUuid&, const TBluetoothUuid&) = default;

 private:
  TBytes fBytes{};
};

// Characteristic properties (bits), as the virtual wire carries them.
constexpr uint8_t cGattPropertyWrite = 0x01;
constexpr uint8_t cGattPropertyNotify = 0x02;

// A characteristic of a discovered service, with the last value received (a notification) or set
// for writing. Shared by the device and its users.
class TBluetoothGattCharacteristic {
 public:
  TBluetoothGattCharacteristic(const TBluetoothUuid& aUuid, uint8_t aProperties)
      : fUuid(aUuid), fProperties(aProperties) {}

  const TBluetoothUuid& UUID() const { return fUuid; }
  uint8_t Properties() const { return fProperties; }
  std::vector<uint8_t> GetValue() const;
  void SetValue(std::vector<uint8_t> aValue);

 private:
  const TBluetoothUuid fUuid;
  const uint8_t fProperties;
  mutable std::mutex fLock;
  std::vector<uint8_t> fValue;
};
using TBluetoothGattCharacteristicRef = std::shared_ptr<TBluetoothGattCharacteristic>;

struct TBluetoothGattService {
  TBluetoothUuid UUID;
  std::vector<TBluetoothGattCharacteristicRef> Characteristics;
};
using TBluetoothGattServiceList = std::vector<TBluetoothGattService>;

using TGattServicesEvent =
    std::function<void(TObject* Sender, const TBluetoothGattServiceList& Services)>;
// Status 0 is success.
using TGattCharacteristicEvent = std::function<void(
    TObject* Sender, const TBluetoothGattCharacteristicRef& Characteristic, int32_t Status)>;

using TBluetoothLEErrorEvent = std::function<void(TObject* Sender, const std::string& Message)>;

// What a device reports. OnCharacteristicRead is raised for every notification received; OnError
// for a platform failure after an operation started (a connection that could not be made).
struct TBluetoothLEDeviceEvents {
  TNotifyEvent OnConnect;
  TNotifyEvent OnDisconnect;
  TBluetoothLEErrorEvent OnError;
  TGattServicesEvent OnServicesDiscovered;
  TGattCharacteristicEvent OnCharacteristicRead;
  TGattCharacteristicEvent OnCharacteristicWrite;
};

// One Bluetooth LE device as the platform knows it; shared by everyone who was given it.
class TBluetoothLEDevice : public TObject {
 public:
  virtual std::string Identifier() const = 0;
  virtual std::string DeviceName() const = 0;
  virtual bool Paired() const = 0;
  virtual bool IsConnected() const = 0;
  // Starts connecting; OnConnect follows. Raises EBluetoothLEError when the device is out of reach.
  virtual void Connect() = 0;
  // Starts disconnecting; OnDisconnect follows.
  virtual void Disconnect() = 0;
  // Starts service discovery (connecting first when needed, as the platform does for a paired
  // device); returns whether it started. OnServicesDiscovered follows.
  virtual bool DiscoverServices() = 0;
  // Asks for notifications of the characteristic's value changes; returns once the device has
  // confirmed (true) or could not (false).
  virtual bool SetCharacteristicNotification(const TBluetoothGattCharacteristicRef& aCharacteristic,
                                             bool aEnable) = 0;
  // Starts a write of the characteristic's current value; false when it cannot start.
  // OnCharacteristicWrite follows when the write is complete.
  virtual bool WriteCharacteristic(const TBluetoothGattCharacteristicRef& aCharacteristic) = 0;

  // The device's handlers belong to one owner at a time: setting them replaces any other owner's.
  // Once SetEvents or ClearEvents has returned, the handlers replaced are neither running nor
  // called again. Handlers must not wait for a thread that may set or clear them.
  void SetEvents(const void* aOwner, TBluetoothLEDeviceEvents aEvents);
  // Clears the handlers when they are still aOwner's.
  void ClearEvents(const void* aOwner);

 protected:
  void DoConnect();
  void DoDisconnect();
  void DoError(const std::string& aMessage);
  void DoServicesDiscovered(const TBluetoothGattServiceList& aServices);
  void DoCharacteristicRead(const TBluetoothGattCharacteristicRef& aCharacteristic,
                            int32_t aStatus);
  void DoCharacteristicWrite(const TBluetoothGattCharacteristicRef& aCharacteristic,
                             int32_t aStatus);

 private:
  // Held while a handler runs or changes; recursive, so that a handler may call the device.
  std::recursive_mutex fEventsLock;
  const void* fEventsOwner = nullptr;
  TBluetoothLEDeviceEvents fEvents;
};
using TBluetoothLEDeviceRef = std::shared_ptr<TBluetoothLEDevice>;

struct TBluetoothLEScanFilter {
  TBluetoothUuid ServiceUUID;
};

// A device seen by a scan, possibly several times; signal strength and scan response as the
// platform gives them.
using TDiscoverLEDeviceEvent =
    std::function<void(TObject* Sender, const TBluetoothLEDeviceRef& Device, int32_t Rssi,
                       const std::vector<uint8_t>& ScanResponse)>;

// The platform's Bluetooth LE manager: the adapter and its scans.
class TBluetoothLE : public TObject {
 public:
  // The adapter in use (its name or address); raises EBluetoothLEError saying why there is none.
  virtual std::string CurrentAdapter() = 0;
  virtual void SetEnabled(bool aEnabled) = 0;
  // Starts a scan for devices that advertise a service of the filters and returns at once;
  // reports them with OnDiscoverLEDevice and the end of the scan with OnEndDiscoverDevices.
  // Raises EBluetoothLEError when the scan cannot start.
  virtual void DiscoverDevices(uint32_t aTimeoutMs,
                               const std::vector<TBluetoothLEScanFilter>& aFilters) = 0;
  // Stops the scan: once it has returned, no further device is reported.
  virtual void CancelDiscovery() = 0;
  // False: devices the platform already knows may be reported from its cache.
  virtual void SetForceRefreshCachedDevices(bool aValue) = 0;

  // Once a setter has returned, the handler replaced is neither running nor called again.
  void SetOnDiscoverLEDevice(TDiscoverLEDeviceEvent aHandler);
  void SetOnEndDiscoverDevices(TNotifyEvent aHandler);

 protected:
  void DoDiscoverLEDevice(const TBluetoothLEDeviceRef& aDevice, int32_t aRssi,
                          const std::vector<uint8_t>& aScanResponse);
  void DoEndDiscoverDevices();

 private:
  std::recursive_mutex fEventsLock;
  TDiscoverLEDeviceEvent fOnDiscoverLEDevice;
  TNotifyEvent fOnEndDiscoverDevices;
};

// Makes the program's platform manager; raises EBluetoothLEError when it cannot be made.
using TBluetoothLEFactory = std::function<std::unique_ptr<TBluetoothLE>()>;

// Installs the platform backend (the programs install Qt Bluetooth at start).
void SetBluetoothLEBackend(TBluetoothLEFactory aFactory);
// A new manager: the virtual backend when NVREADER_BLE is "virtual", else the installed platform
// backend. Raises EBluetoothLEError when there is none or it cannot be made.
std::unique_ptr<TBluetoothLE> CreateBluetoothLE();
// True when a manager can be made and reports a current adapter; otherwise false, with the
// reason in aReason.
bool BleAvailable(std::string* aReason = nullptr);
