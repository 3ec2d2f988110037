/*
 * Implements the Bluetooth LE port and its discovery. An opening thread waits the opening delay,
 * installs the device handlers, connects an unpaired device and starts service discovery; the
 * services callback picks the write and notify characteristics, and the main thread turns
 * notifications on and reports the connection. Outgoing frames are cut into 20-byte pieces in a
 * TBLEQueue and sent one GATT write at a time, each write completion starting the next. Calls
 * handed to the main thread pass through a shared record so none runs after the port is destroyed.
 * The discovery keeps the devices seen in one scan and reports them all as new ports whenever one
 * is new or first gets a name.
 */
#include "transport/BlueToothLEPortDiscovery.h"

#include <algorithm>
#include <condition_variable>

#include "platform/DebugOutput.h"
#include "platform/MainThread.h"

namespace {

// Milliseconds shared by every port; atomic because SetOpeningDelay and opening threads read and
// write it from different threads.
std::atomic<int64_t> gOpeningDelayMs{5000};

}  // namespace

const TBluetoothUuid& BleRecorderServiceUuid() {
  // Built once on first use; a function-local static is initialised exactly once even when threads
  // race.
  static const TBluetoothUuid uuid =
      TBluetoothUuid::FromString("7B1B0001-2F3A-BB6F-7B9E-2D8308A752EC");
  return uuid;
}

const TBluetoothUuid& BleRecorderWriteUuid() {
  static const TBluetoothUuid uuid =
      TBluetoothUuid::FromString("7B1B0002-2F3A-BB6F-7B9E-2D8308A752EC");
  return uuid;
}

const TBluetoothUuid& BleRecorderNotifyUuid() {
  static const TBluetoothUuid uuid =
      TBluetoothUuid::FromString("7B1B0003-2F3A-BB6F-7B9E-2D8308A752EC");
  return uuid;
}

// --- TBtLePort ----------------------------------------------------------------------------------

TBtLePort::TBtLePort(TBluetoothLEDeviceRef aDevice) : fDevice(std::move(aDevice)) {}

TBtLePort::~TBtLePort() {
  {
    // Clearing PortAlive under the lock waits for a main-thread call already running, and turns
    // every queued call into a no-op.
    std::lock_guard guard(fMainCalls->Lock);
    fMainCalls->PortAlive = false;
  }
  {
    std::lock_guard guard(fOpeningLock);
    // Stops and joins the opening thread, or detaches it when the port dies on that very thread,
    // so it cannot install handlers afterwards.
    EndOpeningThread();
  }
  // A dying port takes no more events, not even those of its own closing.
  fDevice->ClearEvents(this);
  Close();
  RemoveQueued(this);
}

void TBtLePort::SetOpeningDelay(std::chrono::milliseconds aDelay) {
  gOpeningDelayMs = aDelay.count();
}

std::string TBtLePort::GetAddress() const {
  return fDevice->Identifier();
}

std::string TBtLePort::GetName() const {
  return fDevice->DeviceName();
}

bool TBtLePort::GetActive() const {
  std::lock_guard guard(fCriticalSection);
  return fNotifying && fRxCharacteristic && fTxCharacteristic && fDevice->IsConnected();
}

void TBtLePort::Open() {
  std::lock_guard guard(fOpeningLock);
  // A second Open during an opening returns at once; fOpening drops back to false when the opening
  // fails or errs or the link is lost.
  if (fOpening.exchange(true)) return;
  fOpened = true;
  DebugMsg("--BLE port opening");
  // The thread of an earlier opening has ended: its link was lost.
  EndOpeningThread();
  // The thread gets a stop token so Close and the destructor can cut its delay short.
  fOpeningThread = std::jthread([this](std::stop_token stop) { RunOpening(stop); });
}

void TBtLePort::EndOpeningThread() {
  if (!fOpeningThread.joinable()) return;
  fOpeningThread.request_stop();
  // A thread cannot join itself: when the port is closed from its own opening thread, the thread
  // is detached instead.
  if (fOpeningThread.get_id() == std::this_thread::get_id())
    fOpeningThread.detach();
  else
    fOpeningThread.join();
}

void TBtLePort::RunOpening(std::stop_token aStop) {
  {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    // The predicate is never true, so the wait ends only when the delay runs out or a stop is
    // requested; with 5000 ms the connect starts five seconds after Open unless Close comes first.
    wake.wait_for(guard, aStop, std::chrono::milliseconds(gOpeningDelayMs.load()),
                  [] { return false; });
    if (aStop.stop_requested()) return;
  }
  // Handlers are registered under this port as key, which the destructor's ClearEvents removes;
  // clones share the device but register under their own key.
  fDevice->SetEvents(
      this, {
                .OnConnect = [this](TObject*) { HConnected(); },
                .OnDisconnect = [this](TObject*) { HDisconnected(); },
                .OnError = [this](TObject*, const std::string& message) { HError(message); },
                .OnServicesDiscovered =
                    [this](TObject*, const TBluetoothGattServiceList& services) {
                      HServicesDiscovered(services);
                    },
                .OnCharacteristicRead =
                    [this](TObject*, const TBluetoothGattCharacteristicRef& characteristic,
                           int32_t status) { HCharacteristicRead(characteristic, status); },
                .OnCharacteristicWrite = [this](TObject*, const TBluetoothGattCharacteristicRef&,
                                                int32_t) { HCharacteristicWrite(); },
            });
  try {
    // Only an unpaired device that is not yet connected gets Connect here; a paired one goes
    // straight to service discovery.
    if (!fDevice->Paired()) {
      DebugMsg("--BLE warning: device was not paired");
      if (!fDevice->IsConnected()) {
        DebugMsg("--BLE connect");
        fDevice->Connect();
      }
    }
    // On success the port stays in the opening state: the rest happens in the callbacks.
    if (fDevice->DiscoverServices()) {
      DebugMsg("--BLE port open ok");
      return;
    }
    DebugMsg("--BLE error: >> not DiscoverServices");
    ForgetCharacteristics();
  } catch (const std::exception& e) {
    // Queued for the main thread, so the error handler never runs on the opening thread.
    ErrorMsg(e.what(), true);
  }
  // An opening that failed may be tried again.
  fOpening = false;
}

void TBtLePort::OnMainThread(std::function<void()> aCall) {
  Queue(
      [calls = fMainCalls, call = std::move(aCall)] {
        std::lock_guard guard(calls->Lock);
        // The lock is held while the call runs, so the destructor cannot finish between the check
        // and the call.
        if (calls->PortAlive) call();
      },
      this);
}

void TBtLePort::HServicesDiscovered(const TBluetoothGattServiceList& aServices) {
  DebugMsg("--BLE: HOnServicesDiscovered");
  TBluetoothGattCharacteristicRef rx;
  TBluetoothGattCharacteristicRef tx;
  for (const TBluetoothGattService& service : aServices) {
    if (service.UUID != BleRecorderServiceUuid()) continue;
    for (const auto& characteristic : service.Characteristics) {
      // Only characteristics of the recorder service count; a later match replaces an earlier one,
      // and a missing one stays empty, which keeps GetActive false.
      if (characteristic->UUID() == BleRecorderNotifyUuid()) tx = characteristic;
      if (characteristic->UUID() == BleRecorderWriteUuid()) rx = characteristic;
    }
  }
  {
    std::lock_guard guard(fCriticalSection);
    fRxCharacteristic = rx;
    fTxCharacteristic = tx;
  }
  // Without a notify characteristic notifications are never enabled, so the port never reports a
  // connection.
  if (tx) OnMainThread([this] { EnableNotifications(); });
}

void TBtLePort::EnableNotifications() {
  TBluetoothGattCharacteristicRef tx;
  {
    std::lock_guard guard(fCriticalSection);
    tx = fTxCharacteristic;
  }
  if (!tx) return;
  DebugMsg("--BLE: SetCharacteristicNotification");
  if (!fDevice->SetCharacteristicNotification(tx, true)) {
    DebugMsg("--BLE error: >> not SetCharacteristicNotification");
    return;
  }
  // Notifications are on: ReportConnected fires now if the device is connected too, otherwise
  // HConnected does later.
  fNotifying = true;
  ReportConnected();
}

void TBtLePort::HConnected() {
  OnMainThread([this] { ReportConnected(); });
}

void TBtLePort::ReportConnected() {
  // The exchange lets only one of EnableNotifications and HConnected report the connection;
  // HDisconnected and Close reset it for the next link.
  if (GetActive() && !fConnectReported.exchange(true)) DoConnect();
}

void TBtLePort::HDisconnected() {
  // A lost link lets Open start again, drops pending writes and allows a new OnConnect; the
  // characteristics are kept.
  fOpening = false;
  fNotifying = false;
  fConnectReported = false;
  ResetWrites();
  DoDisconnect();
}

void TBtLePort::HError(const std::string& aMessage) {
  // The opening failed after it started (the connection could not be made): it may be tried again.
  fOpening = false;
  ErrorMsg(aMessage, true);
}

void TBtLePort::HCharacteristicRead(const TBluetoothGattCharacteristicRef& aCharacteristic,
                                    int32_t aStatus) {
  // Only successful reads of the notify characteristic append bytes; any other read is ignored.
  if (aStatus != 0 || !aCharacteristic) return;
  {
    std::lock_guard guard(fCriticalSection);
    if (!fTxCharacteristic || aCharacteristic->UUID() != fTxCharacteristic->UUID()) return;
    const std::vector<uint8_t> value = aCharacteristic->GetValue();
    fReceived.insert(fReceived.end(), value.begin(), value.end());
  }
  // DoData runs outside the lock, so its handler may call Read.
  DoData();
}

int32_t TBtLePort::Read(void* Data, int32_t Size, bool) {
  std::lock_guard guard(fCriticalSection);
  // A negative Size reads nothing; with 30 bytes buffered and Size 20, 20 are copied and 10 stay
  // for the next Read.
  const size_t n = std::min(fReceived.size(), static_cast<size_t>(std::max(Size, 0)));
  std::copy_n(fReceived.begin(), n, static_cast<uint8_t*>(Data));
  fReceived.erase(fReceived.begin(), fReceived.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<int32_t>(n);
}

int32_t TBtLePort::Write(const void* Data, int32_t aSize) {
  TBluetoothGattCharacteristicRef rx;
  {
    std::lock_guard guard(fCriticalSection);
    rx = fRxCharacteristic;
  }
  // Before the services are known, or for empty input, nothing is queued and 0 is returned.
  if (!rx || aSize <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(Data);
  // 45 bytes become pieces of 20, 20 and 5.
  for (int32_t at = 0; at < aSize; at += cWritePieceSize) {
    const int32_t piece = std::min(cWritePieceSize, aSize - at);
    fBLEQueue.AddWrite(rx, std::vector<uint8_t>(bytes + at, bytes + at + piece));
  }
  // The pieces go out one after the other as the writes complete; the caller does not wait, so
  // the main thread may wait for the caller.
  OnMainThread([this] { SendNext(); });
  return aSize;
}

void TBtLePort::SendNext() {
  // Only one caller takes the free flag; the others return, and the write completion calls
  // SendNext again.
  if (!fBleQueueIsFree.exchange(false)) return;
  TBLEQueueItem item = fBLEQueue.GetNextItem();
  if (item.ItemType == cBleQueueItemNone) {
    // Nothing to send: the flag is given back so the next Write starts sending.
    fBleQueueIsFree = true;
    return;
  }
  item.Characteristic->SetValue(std::move(item.Data));
  if (fDevice->IsConnected() && fDevice->WriteCharacteristic(item.Characteristic)) return;
  DebugMsg("writeCharacteristic failed");
  // The frame cannot arrive whole any more, and the reply timeout ends its request; the rest of it
  // is dropped so that the next frame goes out.
  ResetWrites();
}

void TBtLePort::HCharacteristicWrite() {
  // The flag is freed before SendNext is queued so that call can take it.
  fBleQueueIsFree = true;
  OnMainThread([this] { SendNext(); });
}

void TBtLePort::ResetWrites() {
  fBLEQueue.Clear();
  fBleQueueIsFree = true;
}

void TBtLePort::ForgetCharacteristics() {
  std::lock_guard guard(fCriticalSection);
  fRxCharacteristic.reset();
  fTxCharacteristic.reset();
  fReceived.clear();
}

void TBtLePort::Close() {
  // Only the first Close after an Open runs the rest.
  if (!fOpened.exchange(false)) return;
  {
    std::lock_guard guard(fOpeningLock);
    // The opening thread is stopped before disconnecting, so it cannot connect again afterwards.
    EndOpeningThread();
  }
  fDevice->Disconnect();
  ForgetCharacteristics();
  fOpening = false;
  fNotifying = false;
  fConnectReported = false;
  ResetWrites();
}

std::unique_ptr<TBasePort> TBtLePort::Clone() const {
  // The clone has its own queue, buffer and flags and starts closed.
  return std::make_unique<TBtLePort>(fDevice);
}

// --- TBtLePortDiscovery -------------------------------------------------------------------------

TBtLePortDiscovery::TBtLePortDiscovery() {
  try {
    // Any exception while creating or enabling the manager leaves fBluetoothLE empty and keeps the
    // message for Discovery to raise.
    fBluetoothLE = CreateBluetoothLE();
    fBluetoothLE->SetEnabled(true);
    fBluetoothLE->SetOnDiscoverLEDevice(
        [this](TObject*, const TBluetoothLEDeviceRef& device, int32_t,
               const std::vector<uint8_t>&) { HDiscoverLEDevice(device); });
  } catch (const std::exception& e) {
    fBluetoothLE.reset();
    fUnavailable = e.what();
  }
}

TBtLePortDiscovery::~TBtLePortDiscovery() {
  if (!fBluetoothLE) return;
  CancelDiscovery();
  fBluetoothLE->SetOnDiscoverLEDevice(nullptr);
}

void TBtLePortDiscovery::Discovery(bool) {
  if (!fBluetoothLE) throw EBluetoothLEError(fUnavailable);
  // Cleared first so that devices found by this scan are taken.
  fCanceled = false;
  {
    std::lock_guard guard(fListLock);
    fList.clear();
  }
  fBluetoothLE->SetForceRefreshCachedDevices(false);
  // Scans for up to cScanTimeoutMs, 240000 ms or four minutes, filtered by the recorder service.
  fBluetoothLE->DiscoverDevices(cScanTimeoutMs, {{BleRecorderServiceUuid()}});
}

void TBtLePortDiscovery::CancelDiscovery() {
  // Set before the platform cancel so that devices reported meanwhile are dropped.
  fCanceled = true;
  if (!fBluetoothLE) return;
  try {
    fBluetoothLE->CancelDiscovery();
  } catch (const std::exception& e) {
    DebugOutput(std::string("BLE: cancel discovery: ") + e.what());
  }
}

void TBtLePortDiscovery::HDiscoverLEDevice(const TBluetoothLEDeviceRef& aDevice) {
  if (fCanceled) return;
  TBasePortList ports;
  {
    std::lock_guard guard(fListLock);
    const std::string identifier = aDevice->Identifier();
    const std::string name = aDevice->DeviceName();
    auto known = std::find_if(fList.begin(), fList.end(), [&](const TFoundDevice& found) {
      return found.Device->Identifier() == identifier;
    });
    // A listed device is reported again only when it first gets a name; a repeat sighting changes
    // nothing and sends no report.
    if (known == fList.end()) {
      fList.push_back({aDevice, name});
    } else if (known->Name.empty() && !name.empty()) {
      *known = {aDevice, name};
    } else {
      return;
    }
    // Each report carries new ports for every device listed so far, owned by the receiver.
    for (const TFoundDevice& found : fList)
      ports.push_back(std::make_unique<TBtLePort>(found.Device));
  }
  // DoComplete runs outside the list lock.
  DoComplete(std::move(ports));
}
