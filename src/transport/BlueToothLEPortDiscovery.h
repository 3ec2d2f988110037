#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/BluetoothLE.h"
#include "transport/BLEQueue.h"
#include "transport/BasePortDiscovery.h"

// The recorder's GATT service (also the scan filter), the characteristic the computer writes
// frames into, and the one the recorder notifies frames through.
const TBluetoothUuid& BleRecorderServiceUuid();
const TBluetoothUuid& BleRecorderWriteUuid();
const TBluetoothUuid& BleRecorderNotifyUuid();

// A recorder reached over Bluetooth LE: frames go out cut into 20-byte writes, one GATT write in
// flight at a time; frames come in as notifications. Clones share the platform device.
//
// Open starts an opening thread that waits (5 s in the product), connects, discovers the services
// and enables notifications on the main thread. The port reports OnConnect once the device is
// connected, both characteristics are known and notifications are on, whichever happens last, so
// that no reply can be sent before it can be received. The port may be destroyed on any thread.
class TBtLePort : public TBasePort {
 public:
  static constexpr int32_t cWritePieceSize = 20;

  explicit TBtLePort(TBluetoothLEDeviceRef aDevice);
  // Closes a port that was opened, and gives the device's handlers back.
  ~TBtLePort() override;

  std::string GetAddress() const override;
  std::string GetName() const override;
  // Connected, both characteristics known and notifications on.
  bool GetActive() const override;
  void Open() override;
  void Close() override;
  // Takes the notified bytes not read yet, at most Size of them (WaitForData is ignored).
  int32_t Read(void* Data, int32_t Size, bool WaitForData) override;
  // Queues the bytes as 20-byte writes and returns aSize; 0 before the write characteristic is
  // known.
  int32_t Write(const void* Data, int32_t aSize) override;
  std::unique_ptr<TBasePort> Clone() const override;

  const TBluetoothLEDeviceRef& Device() const { return fDevice; }

  // The wait before an opening connects, for every port of the process. The product keeps
  // 5000 ms; tests shorten it.
  static void SetOpeningDelay(std::chrono::milliseconds aDelay);

 private:
  void RunOpening(std::stop_token aStop);
  void EndOpeningThread();
  void HServicesDiscovered(const TBluetoothGattServiceList& aServices);
  void HConnected();
  void HDisconnected();
  void HError(const std::string& aMessage);
  void HCharacteristicRead(const TBluetoothGattCharacteristicRef& aCharacteristic, int32_t aStatus);
  void HCharacteristicWrite();
  // Runs aCall on the main thread later, unless the port is gone by then.
  void OnMainThread(std::function<void()> aCall);
  // Main thread.
  void EnableNotifications();
  void ReportConnected();
  void SendNext();
  void ForgetCharacteristics();
  void ResetWrites();

  // An opening has started and the link has not been lost since.
  std::atomic<bool> fOpening{false};
  // Guards the characteristics and the notified bytes.
  mutable std::mutex fCriticalSection;
  TBLEQueue fBLEQueue;
  // No GATT write in flight.
  std::atomic<bool> fBleQueueIsFree{true};
  TBluetoothGattCharacteristicRef fRxCharacteristic;
  TBluetoothGattCharacteristicRef fTxCharacteristic;
  const TBluetoothLEDeviceRef fDevice;

  std::atomic<bool> fNotifying{false};
  std::atomic<bool> fConnectReported{false};
  // Open was called and Close has not been since: only then does Close touch the shared device.
  std::atomic<bool> fOpened{false};
  std::vector<uint8_t> fReceived;
  // Shared with the calls handed to the main thread: a call runs only while the port lives, and
  // the port ends only when no call runs. Recursive: a call may lead to another on the main thread,
  // which runs at once.
  struct TMainCalls {
    std::recursive_mutex Lock;
    bool PortAlive = true;
  };
  const std::shared_ptr<TMainCalls> fMainCalls = std::make_shared<TMainCalls>();
  std::mutex fOpeningLock;
  std::jthread fOpeningThread;
};

// Finds recorders by scanning for their service and reports every recorder seen in this discovery
// each time one is new or gets its name. Reports come on a platform thread.
class TBtLePortDiscovery : public TBasePortDicovery {
 public:
  static constexpr uint32_t cScanTimeoutMs = 240000;

  // Without a platform manager (no adapter, no backend) the discovery is made all the same;
  // Discovery then raises the reason.
  TBtLePortDiscovery();
  ~TBtLePortDiscovery() override;

  void Discovery(bool aFast) override;
  void CancelDiscovery() override;
  using TBasePortDicovery::Discovery;

 private:
  void HDiscoverLEDevice(const TBluetoothLEDeviceRef& aDevice);

  struct TFoundDevice {
    TBluetoothLEDeviceRef Device;
    std::string Name;  // as first reported with a name, or empty
  };

  std::unique_ptr<TBluetoothLE> fBluetoothLE;
  std::string fUnavailable;
  std::mutex fListLock;
  std::vector<TFoundDevice> fList;
  std::atomic<bool> fCanceled{false};
};
