/*
 * Runs the Bluetooth LE manager on Qt Bluetooth, with every Qt object living in the one thread
 * that TBluetoothThread owns. Callers' requests reach that thread through Run, which blocks and
 * rethrows, or through Post, which returns at once. TQtBluetoothLE scans with a discovery agent,
 * keeps one TQtBleDevice per address and reports wanted devices while a scan is on. Each device
 * makes its controller at first use, opens every service after discovery and reports the list once
 * all have settled, turning Qt signals into the base class's Do... events. State read by callers
 * and written by the Bluetooth thread is guarded by fLock.
 */
#include "platform/qt/bluetooth/QtBluetoothLE.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include "platform/DebugOutput.h"

namespace {

// How long enabling notifications waits for the device's confirmation.
constexpr auto cConfirmTimeout = std::chrono::seconds(5);

// The 16 bytes are taken in RFC 4122 byte order, the same order FromQt writes, so a UUID survives
// the round trip.
QBluetoothUuid ToQt(const TBluetoothUuid& aUuid) {
  return QBluetoothUuid(
      QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(aUuid.Bytes().data()), 16)));
}

TBluetoothUuid FromQt(const QBluetoothUuid& aUuid) {
  const QByteArray bytes = aUuid.toRfc4122();
  TBluetoothUuid::TBytes out{};
  // Copies at most 16 bytes; a shorter array leaves the remaining bytes zero.
  std::memcpy(out.data(), bytes.constData(), std::min<size_t>(out.size(), bytes.size()));
  return TBluetoothUuid(out);
}

std::vector<uint8_t> FromQt(const QByteArray& aBytes) {
  return std::vector<uint8_t>(aBytes.begin(), aBytes.end());
}

// Both are set once, in TBluetoothThread's constructor; the thread pointer is atomic because the
// message handler may run on any thread.
QtMessageHandler gPreviousMessageHandler = nullptr;
std::atomic<QThread*> gBluetoothThread{nullptr};

// Qt Bluetooth's own diagnostics ("no compatible BlueZ", ...), which come from the Bluetooth thread
// or carry its categories, go to the system debug output, so that a program's standard error holds
// only its own messages; the reason the programs show comes from CurrentAdapter. Other messages
// go where they went.
void RouteBluetoothMessages(QtMsgType aType, const QMessageLogContext& aContext,
                            const QString& aMessage) {
  // Comparing the first 12 characters matches every category that begins with "qt.bluetooth".
  const bool bluetooth =
      QThread::currentThread() == gBluetoothThread.load() ||
      (aContext.category != nullptr && std::strncmp(aContext.category, "qt.bluetooth", 12) == 0);
  if (bluetooth) {
    DebugOutput("Qt Bluetooth: " + aMessage.toStdString());
    return;
  }
  if (gPreviousMessageHandler != nullptr) gPreviousMessageHandler(aType, aContext, aMessage);
}

// The thread that owns every Qt Bluetooth object of the process and runs their event loop.
class TBluetoothThread {
 public:
  static TBluetoothThread& Instance() {
    static TBluetoothThread thread;
    return thread;
  }

  bool IsCurrent() const { return QThread::currentThread() == &fThread; }
  QObject* Context() const { return fContext; }

  // Runs aCall in the thread and waits for it (at once when called there); an exception it
  // raises reaches the caller.
  void Run(const std::function<void()>& aCall) {
    // A blocking queued call from the Bluetooth thread to itself would never return, so calls made
    // there run directly.
    if (IsCurrent()) {
      aCall();
      return;
    }
    std::exception_ptr failure;
    // BlockingQueuedConnection keeps the caller waiting until the lambda has run, which is what
    // makes capturing aCall and failure by reference valid.
    QMetaObject::invokeMethod(
        fContext,
        [&] {
          try {
            aCall();
          } catch (...) {
            failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
  }

  void Post(std::function<void()> aCall) {
    // The call is moved into the event and the caller does not wait, so the call must not capture
    // references to the caller's locals.
    QMetaObject::invokeMethod(fContext, std::move(aCall), Qt::QueuedConnection);
  }

 private:
  TBluetoothThread() {
    // The command-line program has no application object, so one is made here; argc and argv are
    // static because QCoreApplication keeps referring to them while it lives.
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "nvreader";
      static char* argv[] = {name, nullptr};
      fOwnApplication = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Set before the handler is installed, so messages raised in the thread are routed from its
    // first event.
    gBluetoothThread = &fThread;
    // The earlier handler is kept so that messages not from Bluetooth still reach it.
    gPreviousMessageHandler = qInstallMessageHandler(RouteBluetoothMessages);
    fThread.setObjectName("Bluetooth LE");
    fThread.start();
    // A parentless QObject moved into the thread: lambdas invoked on it run in the Bluetooth
    // thread.
    fContext = new QObject;
    fContext->moveToThread(&fThread);
  }

  ~TBluetoothThread() {
    // The context is deleted inside its own thread while the loop still runs; only then is the
    // loop stopped and the thread joined.
    Run([this] { delete fContext; });
    fThread.quit();
    fThread.wait();
  }

  std::unique_ptr<QCoreApplication> fOwnApplication;
  QThread fThread;
  QObject* fContext = nullptr;
};

// Why there is no adapter, as plainly as the system lets us tell.
std::string NoAdapterReason() {
  // Three cases are told apart in order: the system bus cannot be reached (D-Bus's error message
  // is added), BlueZ's service is not registered, or BlueZ runs but reports no adapter.
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return "No Bluetooth adapter: the system D-Bus cannot be reached (" +
           bus.lastError().message().toStdString() + ")";
  if (!bus.interface()->isServiceRegistered("org.bluez"))
    return "No Bluetooth adapter: the Bluetooth service (BlueZ) is not running";
  return "No Bluetooth adapter: BlueZ reports none";
}

// One device; its Qt objects live in the Bluetooth thread, where its events are raised.
class TQtBleDevice final : public TBluetoothLEDevice {
 public:
  explicit TQtBleDevice(const QBluetoothDeviceInfo& aInfo)
      : fIdentifier(aInfo.address().toString().toStdString()) {
    Update(aInfo);
  }

  ~TQtBleDevice() override {
    // The controller was made in the Bluetooth thread and is deleted there; the service objects it
    // parents go with it.
    TBluetoothThread::Instance().Run([this] { delete fController; });
  }

  // Bluetooth thread: what the latest scan report says.
  void Update(const QBluetoothDeviceInfo& aInfo) {
    // Pairing is queried before fLock is taken, so the query never runs under the lock; any status
    // other than Unpaired counts as paired.
    const bool paired =
        QBluetoothLocalDevice().pairingStatus(aInfo.address()) != QBluetoothLocalDevice::Unpaired;
    std::lock_guard guard(fLock);
    fInfo = aInfo;
    fName = aInfo.name().toStdString();
    fPaired = paired;
  }

  std::string Identifier() const override { return fIdentifier; }

  std::string DeviceName() const override {
    std::lock_guard guard(fLock);
    return fName;
  }

  bool Paired() const override {
    std::lock_guard guard(fLock);
    return fPaired;
  }

  bool IsConnected() const override { return fConnected.load(); }

  void Connect() override {
    TBluetoothThread::Instance().Run([this] {
      // connectToDevice only starts connecting. An error present at once is thrown to the caller
      // through Run, and the outcome arrives later as connected or errorOccurred.
      Controller()->connectToDevice();
      if (fController->error() != QLowEnergyController::NoError)
        throw EBluetoothLEError(fController->errorString().toStdString());
    });
  }

  void Disconnect() override {
    // Posted, so the caller does not wait; a device that never made a controller has nothing to
    // disconnect.
    TBluetoothThread::Instance().Post([this] {
      if (fController) fController->disconnectFromDevice();
    });
  }

  bool DiscoverServices() override {
    bool started = false;
    TBluetoothThread::Instance().Run([&] {
      QLowEnergyController* controller = Controller();
      switch (controller->state()) {
        case QLowEnergyController::ConnectedState:
          controller->discoverServices();
          break;
        case QLowEnergyController::DiscoveredState:
          // Found before on this connection: the services are taken again.
          OpenServices();
          break;
        // When unconnected, a connection is started. In this state and in every other one
        // (connecting, discovering), discovery is left to the connected handler through the flag.
        case QLowEnergyController::UnconnectedState:
          controller->connectToDevice();
          [[fallthrough]];
        default:
          // Services are discovered once the connection is there.
          fDiscoverWhenConnected = true;
          break;
      }
      // This only tells that no controller error is pending; the services arrive later through
      // DoServicesDiscovered, and failures through DoError.
      started = controller->error() == QLowEnergyController::NoError;
    });
    return started;
  }

  bool SetCharacteristicNotification(const TBluetoothGattCharacteristicRef& aCharacteristic,
                                     bool aEnable) override {
    if (!aCharacteristic) return false;
    bool started = false;
    {
      std::lock_guard guard(fLock);
      // Reset before the write, so that an answer left from an earlier request is not taken for
      // this one.
      fNotificationAnswer = 0;
    }
    const TBluetoothUuid uuid = aCharacteristic->UUID();
    TBluetoothThread::Instance().Run([&] {
      QLowEnergyCharacteristic characteristic;
      // Nothing is written, and false is returned, when no open service holds the characteristic
      // or it has no client characteristic configuration descriptor.
      QLowEnergyService* service = ServiceOf(uuid, characteristic);
      if (service == nullptr) return;
      const QLowEnergyDescriptor descriptor = characteristic.clientCharacteristicConfiguration();
      if (!descriptor.isValid()) return;
      service->writeDescriptor(descriptor, aEnable
                                               ? QLowEnergyCharacteristic::CCCDEnableNotification
                                               : QLowEnergyCharacteristic::CCCDDisable);
      started = true;
    });
    // The answer comes in the Bluetooth thread, which cannot wait for itself.
    if (!started || TBluetoothThread::Instance().IsCurrent()) return started;
    std::unique_lock guard(fLock);
    // Waits at most cConfirmTimeout for a descriptor confirmation (1), or for a refusal or the end
    // of the link (-1); on timeout the answer stays 0 and false is returned.
    fNotificationAnswered.wait_for(guard, cConfirmTimeout, [this] { return fNotificationAnswer; });
    return fNotificationAnswer > 0;
  }

  bool WriteCharacteristic(const TBluetoothGattCharacteristicRef& aCharacteristic) override {
    if (!aCharacteristic) return false;
    bool started = false;
    TBluetoothThread::Instance().Run([&] {
      QLowEnergyCharacteristic characteristic;
      QLowEnergyService* service = ServiceOf(aCharacteristic->UUID(), characteristic);
      if (service == nullptr) return;
      const std::vector<uint8_t> value = aCharacteristic->GetValue();
      // Kept because a CharacteristicWriteError does not name its characteristic; success is
      // reported through characteristicWritten instead.
      fWriting = aCharacteristic;
      service->writeCharacteristic(characteristic,
                                   QByteArray(reinterpret_cast<const char*>(value.data()),
                                              static_cast<qsizetype>(value.size())),
                                   QLowEnergyService::WriteWithResponse);
      started = true;
    });
    return started;
  }

 private:
  // Bluetooth thread: the controller, made at first use.
  QLowEnergyController* Controller() {
    if (fController != nullptr) return fController;
    QBluetoothDeviceInfo info;
    {
      std::lock_guard guard(fLock);
      // Copied under fLock because Update may replace fInfo while a scan is running.
      info = fInfo;
    }
    fController = QLowEnergyController::createCentral(info);
    // Each handler uses the controller as its context, so it runs in the Bluetooth thread and is
    // disconnected when the controller is deleted.
    QObject::connect(fController, &QLowEnergyController::connected, fController, [this] {
      // Set before DoConnect, so IsConnected already answers true inside that event.
      fConnected = true;
      DoConnect();
      if (fDiscoverWhenConnected) {
        // A DiscoverServices call made while connecting is carried out now, and only once.
        fDiscoverWhenConnected = false;
        fController->discoverServices();
      }
    });
    QObject::connect(fController, &QLowEnergyController::disconnected, fController,
                     [this] { LinkEnded(); });
    QObject::connect(
        fController, &QLowEnergyController::errorOccurred, fController,
        [this](QLowEnergyController::Error) {
          // A connection that broke ends with disconnected(); one that could not be
          // made, or a discovery that failed, is reported.
          if (fConnected && fController->state() != QLowEnergyController::UnconnectedState) return;
          // Clearing the flag keeps a later connection from starting a discovery nobody asked for.
          fDiscoverWhenConnected = false;
          DoError(fController->errorString().toStdString());
        });
    QObject::connect(fController, &QLowEnergyController::discoveryFinished, fController,
                     [this] { OpenServices(); });
    return fController;
  }

  // Drops the services and releases a waiting SetCharacteristicNotification with a refusal;
  // exchange ensures DoDisconnect is raised once, and only if the link had been reported
  // connected.
  void LinkEnded() {
    fDiscoverWhenConnected = false;
    for (QLowEnergyService* service : fServices) service->deleteLater();
    fServices.clear();
    AnswerNotification(-1);
    if (fConnected.exchange(false)) DoDisconnect();
  }

  // Bluetooth thread: every service found, each with the details of its characteristics; the
  // list is reported once all of them are known.
  void OpenServices() {
    // Services from an earlier discovery are deleted through the event loop, not at once.
    for (QLowEnergyService* service : fServices) service->deleteLater();
    fServices.clear();
    const QList<QBluetoothUuid> uuids = fController->services();
    // The count falls as each service settles. With no services, the empty list is reported at
    // once.
    fPendingServices = uuids.size();
    if (uuids.isEmpty()) ReportServices();
    for (const QBluetoothUuid& uuid : uuids) {
      QLowEnergyService* service = fController->createServiceObject(uuid, fController);
      // A service Qt cannot create counts as settled at once, so the count can still reach zero.
      if (service == nullptr) {
        ServiceSettled();
        continue;
      }
      fServices.push_back(service);
      QObject::connect(service, &QLowEnergyService::stateChanged, service,
                       [this](QLowEnergyService::ServiceState state) {
                         // A service settles once its details are known or it turns invalid;
                         // ReportServices keeps only the first kind.
                         if (state == QLowEnergyService::RemoteServiceDiscovered ||
                             state == QLowEnergyService::InvalidService)
                           ServiceSettled();
                       });
      QObject::connect(service, &QLowEnergyService::characteristicChanged, service,
                       [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                         if (auto characteristic = Find(c.uuid())) {
                           characteristic->SetValue(FromQt(value));
                           // A notification updates the stored value and is reported as a read
                           // with status 0.
                           DoCharacteristicRead(characteristic, 0);
                         }
                       });
      QObject::connect(service, &QLowEnergyService::characteristicWritten, service,
                       [this](const QLowEnergyCharacteristic& c, const QByteArray&) {
                         if (auto characteristic = Find(c.uuid()))
                           DoCharacteristicWrite(characteristic, 0);
                       });
      QObject::connect(
          service, &QLowEnergyService::descriptorWritten, service,
          [this](const QLowEnergyDescriptor&, const QByteArray&) { AnswerNotification(1); });
      QObject::connect(service, &QLowEnergyService::errorOccurred, service,
                       [this](QLowEnergyService::ServiceError error) {
                         if (error == QLowEnergyService::DescriptorWriteError)
                           AnswerNotification(-1);
                         if (error == QLowEnergyService::CharacteristicWriteError && fWriting)
                           DoCharacteristicWrite(fWriting, static_cast<int32_t>(error));
                       });
      service->discoverDetails();
    }
  }

  void ServiceSettled() {
    if (--fPendingServices == 0) ReportServices();
  }

  void ReportServices() {
    TBluetoothGattServiceList services;
    std::vector<TBluetoothGattCharacteristicRef> all;
    for (QLowEnergyService* qtService : fServices) {
      // Services that turned invalid are left out of the report.
      if (qtService->state() != QLowEnergyService::RemoteServiceDiscovered) continue;
      TBluetoothGattService& service = services.emplace_back();
      service.UUID = FromQt(qtService->serviceUuid());
      for (const QLowEnergyCharacteristic& c : qtService->characteristics()) {
        uint8_t properties = 0;
        // Only the write and notify properties are carried over; either Write or WriteNoResponse
        // makes a characteristic writable.
        if (c.properties() &
            (QLowEnergyCharacteristic::Write | QLowEnergyCharacteristic::WriteNoResponse))
          properties |= cGattPropertyWrite;
        if (c.properties() & QLowEnergyCharacteristic::Notify) properties |= cGattPropertyNotify;
        auto characteristic =
            std::make_shared<TBluetoothGattCharacteristic>(FromQt(c.uuid()), properties);
        service.Characteristics.push_back(characteristic);
        all.push_back(std::move(characteristic));
      }
    }
    {
      std::lock_guard guard(fLock);
      // Replaced under fLock because Find reads it. Every report makes new characteristic objects,
      // so objects from an earlier report are no longer found.
      fCharacteristics = std::move(all);
    }
    DoServicesDiscovered(services);
  }

  // Bluetooth thread: the service that holds a characteristic, and the characteristic.
  QLowEnergyService* ServiceOf(const TBluetoothUuid& aUuid, QLowEnergyCharacteristic& aFound) {
    for (QLowEnergyService* service : fServices) {
      // The first service that holds the UUID wins; when none does, aFound ends invalid and
      // nullptr is returned.
      aFound = service->characteristic(ToQt(aUuid));
      if (aFound.isValid()) return service;
    }
    return nullptr;
  }

  TBluetoothGattCharacteristicRef Find(const QBluetoothUuid& aUuid) {
    // A linear search of the last report; events for characteristics missing from it are dropped.
    const TBluetoothUuid uuid = FromQt(aUuid);
    std::lock_guard guard(fLock);
    for (const auto& characteristic : fCharacteristics)
      if (characteristic->UUID() == uuid) return characteristic;
    return nullptr;
  }

  void AnswerNotification(int aAnswer) {
    {
      std::lock_guard guard(fLock);
      fNotificationAnswer = aAnswer;
    }
    // Notified after the lock is released, so the woken waiter can take the lock at once.
    fNotificationAnswered.notify_all();
  }

  const std::string fIdentifier;
  std::atomic<bool> fConnected{false};
  mutable std::mutex fLock;
  std::condition_variable fNotificationAnswered;
  // 0 while waiting, 1 confirmed, -1 refused or the link ended.
  int fNotificationAnswer = 0;
  QBluetoothDeviceInfo fInfo;
  std::string fName;
  bool fPaired = false;
  std::vector<TBluetoothGattCharacteristicRef> fCharacteristics;
  // The Bluetooth thread's.
  QLowEnergyController* fController = nullptr;
  std::vector<QLowEnergyService*> fServices;
  qsizetype fPendingServices = 0;
  bool fDiscoverWhenConnected = false;
  TBluetoothGattCharacteristicRef fWriting;
};

class TQtBluetoothLE final : public TBluetoothLE {
 public:
  ~TQtBluetoothLE() override {
    // The agent belongs to the Bluetooth thread and is deleted there.
    TBluetoothThread::Instance().Run([this] { delete fAgent; });
  }

  std::string CurrentAdapter() override {
    std::string adapter;
    TBluetoothThread::Instance().Run([&] {
      const QList<QBluetoothHostInfo> adapters = QBluetoothLocalDevice::allDevices();
      // The exception carries NoAdapterReason and is rethrown to the caller by Run; otherwise the
      // first adapter's address is returned.
      if (adapters.isEmpty()) throw EBluetoothLEError(NoAdapterReason());
      adapter = adapters.front().address().toString().toStdString();
    });
    return adapter;
  }

  // These two settings have no effect in this backend.
  void SetEnabled(bool) override {}

  void SetForceRefreshCachedDevices(bool) override {}

  void DiscoverDevices(uint32_t aTimeoutMs,
                       const std::vector<TBluetoothLEScanFilter>& aFilters) override {
    TBluetoothThread::Instance().Run([&] {
      // The agent is made once and reused by later scans.
      if (fAgent == nullptr) MakeAgent();
      // The filters are replaced on every scan; an empty list accepts every LE device.
      fFilters = aFilters;
      {
        std::lock_guard report(fReportLock);
        // Set before the scan starts, so devices reported straight away are passed on.
        fScanning = true;
      }
      fAgent->setLowEnergyDiscoveryTimeout(static_cast<int>(aTimeoutMs));
      fAgent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
      // A failure the agent shows at once is thrown to the caller through Run.
      if (fAgent->error() != QBluetoothDeviceDiscoveryAgent::NoError)
        throw EBluetoothLEError(fAgent->errorString().toStdString());
    });
  }

  void CancelDiscovery() override {
    {
      std::lock_guard report(fReportLock);
      // Cleared under fReportLock: once this returns, no further device is reported, even before
      // the posted stop has run.
      fScanning = false;
    }
    TBluetoothThread::Instance().Post([this] {
      if (fAgent != nullptr) fAgent->stop();
    });
  }

 private:
  // Bluetooth thread.
  void MakeAgent() {
    fAgent = new QBluetoothDeviceDiscoveryAgent;
    QObject::connect(fAgent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, fAgent,
                     [this](const QBluetoothDeviceInfo& info) { Seen(info); });
    QObject::connect(
        fAgent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, fAgent,
        [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { Seen(info); });
    QObject::connect(fAgent, &QBluetoothDeviceDiscoveryAgent::finished, fAgent,
                     [this] { DoEndDiscoverDevices(); });
  }

  // Bluetooth thread: a device the scan reports, kept when it advertises a wanted service.
  void Seen(const QBluetoothDeviceInfo& aInfo) {
    // Devices without the low-energy core configuration are ignored.
    if (!(aInfo.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) return;
    const QList<QBluetoothUuid> advertised = aInfo.serviceUuids();
    const bool wanted =
        fFilters.empty() ||
        std::any_of(fFilters.begin(), fFilters.end(), [&](const TBluetoothLEScanFilter& f) {
          // A device is wanted when it advertises the service UUID of any filter.
          return advertised.contains(ToQt(f.ServiceUUID));
        });
    if (!wanted) return;
    const std::string address = aInfo.address().toString().toStdString();
    // operator[] inserts an empty pointer for a new address. Known devices keep their object
    // across scans and only have their info refreshed, so callers see the same object again.
    std::shared_ptr<TQtBleDevice>& device = fDevices[address];
    if (device)
      device->Update(aInfo);
    else
      device = std::make_shared<TQtBleDevice>(aInfo);
    std::lock_guard report(fReportLock);
    // The report is made under the lock, so CancelDiscovery waits for a report in progress; the
    // mutex is recursive so that a handler on this thread may call CancelDiscovery itself.
    if (fScanning) DoDiscoverLEDevice(device, aInfo.rssi(), {});
  }

  std::recursive_mutex fReportLock;
  bool fScanning = false;
  // The Bluetooth thread's.
  QBluetoothDeviceDiscoveryAgent* fAgent = nullptr;
  std::vector<TBluetoothLEScanFilter> fFilters;
  std::map<std::string, std::shared_ptr<TQtBleDevice>> fDevices;
};

}  // namespace

std::unique_ptr<TBluetoothLE> CreateQtBluetoothLE() {
  // Made here, on the calling (main) thread, when the program has no application object yet.
  TBluetoothThread::Instance();
  return std::make_unique<TQtBluetoothLE>();
}

void UseQtBluetoothLE() {
  SetBluetoothLEBackend(CreateQtBluetoothLE);
}
