/*
 * Pending writes sit in one deque under one mutex: AddWrite appends at the back and GetNextItem
 * removes from the front, so pieces leave in the order they were queued.
 */
#include "transport/BLEQueue.h"

void TBLEQueue::AddWrite(const TBluetoothGattCharacteristicRef& aCharacteristic,
                         std::vector<uint8_t> aData) {
  std::lock_guard guard(fLock);
  fQueueItems.push_back({cBleQueueItemWrite, aCharacteristic, std::move(aData)});
}

TBLEQueueItem TBLEQueue::GetNextItem() {
  std::lock_guard guard(fLock);
  if (fQueueItems.empty()) return {};
  TBLEQueueItem item = std::move(fQueueItems.front());
  fQueueItems.pop_front();
  return item;
}

void TBLEQueue::Clear() {
  std::lock_guard guard(fLock);
  fQueueItems.clear();
}
