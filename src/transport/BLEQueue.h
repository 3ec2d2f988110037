#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/BluetoothLE.h"

constexpr int32_t cBleQueueItemNone = 0;
constexpr int32_t cBleQueueItemWrite = 1;

struct TBLEQueueItem {
  int32_t ItemType = cBleQueueItemNone;
  TBluetoothGattCharacteristicRef Characteristic;
  std::vector<uint8_t> Data;
};

// The GATT writes a Bluetooth LE port has still to start, oldest first. Safe from any thread.
class TBLEQueue {
 public:
  void AddWrite(const TBluetoothGattCharacteristicRef& aCharacteristic, std::vector<uint8_t> aData);
  // Removes and returns the oldest item; an item of type cBleQueueItemNone when there is none.
  TBLEQueueItem GetNextItem();
  void Clear();

 private:
  std::mutex fLock;
  std::deque<TBLEQueueItem> fQueueItems;
};
