#include "platform/VirtualBluetoothLE.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/VirtualBleWire.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

// How often a running scan looks at the folder for new peers.
constexpr auto cScanTick = std::chrono::milliseconds(100);
// How long enabling notifications waits for the peer's confirmation.
constexpr auto cConfirmTimeout = std::chrono::seconds(5);
constexpr const char* cSocketSuffix = ".sock";

// A peer's socket and the messages over it.
class TVirtualBleDevice final : public TBluetoothLEDevice {
 public:
  TVirtualBleDevice(std::string aPath, std::string aIdentifier)
      : fPath(std::move(aPath)), fIdentifier(std::move(aIdentifier)) {}

  ~TVirtualBleDevice() override {
    *fAlive = false;
    {
      std::lock_guard send(fSendLock);
      if (fFd >= 0) shutdown(fFd, SHUT_RDWR);
    }
    EndReader();
    if (fFd >= 0) close(fFd);
  }

  std::string Identifier() const override { return fIdentifier; }

  std::string DeviceName() const override {
    std::lock_guard guard(fLock);
    return fAdvertisement.Name;
  }

  bool Paired() const override {
    std::lock_guard guard(fLock);
    return fAdvertisement.Paired;
  }

  bool IsConnected() const override { return fConnected.load(); }

  void Connect() override {
    if (!EnsureLink() || !RequestConnection())
      throw EBluetoothLEError("The Bluetooth LE device " + fIdentifier + " is out of reach");
  }

  void Disconnect() override {
    if (fLinkUp) Send(vble::cDisconnect, {});
  }

  bool DiscoverServices() override {
    if (!EnsureLink()) return false;
    // A device that is not connected yet is connected first, as the platform does.
    if (!fConnected && !fConnecting && !RequestConnection()) return false;
    return Send(vble::cDiscoverServices, {});
  }

  bool SetCharacteristicNotification(const TBluetoothGattCharacteristicRef& aCharacteristic,
                                     bool aEnable) override {
    // Notifications end only with the connection: the peers know no request to stop them.
    if (!aEnable || !aCharacteristic) return false;
    const TBluetoothUuid uuid = aCharacteristic->UUID();
    {
      std::lock_guard guard(fLock);
      std::erase(fConfirmed, uuid);
    }
    if (!Send(vble::cEnableNotifications, vble::EncodeUuidAndValue(uuid))) return false;
    // The confirmation arrives on the reader, which cannot wait for itself.
    if (std::this_thread::get_id() == fReaderId.load()) return true;
    std::unique_lock guard(fLock);
    const auto confirmed = [&] {
      return std::find(fConfirmed.begin(), fConfirmed.end(), uuid) != fConfirmed.end();
    };
    fConfirmedChanged.wait_for(guard, cConfirmTimeout, [&] { return confirmed() || !fLinkUp; });
    return confirmed();
  }

  bool WriteCharacteristic(const TBluetoothGattCharacteristicRef& aCharacteristic) override {
    if (!aCharacteristic || !fConnected) return false;
    const std::vector<uint8_t> value = aCharacteristic->GetValue();
    if (value.empty() || value.size() > vble::cMaxWriteSize) return false;
    return Send(vble::cWrite, vble::EncodeUuidAndValue(aCharacteristic->UUID(), value));
  }

  bool LinkUp() const { return fLinkUp.load(); }

  // Connects the socket unless it is connected; false when the peer cannot be reached.
  bool EnsureLink() {
    std::lock_guard link(fLinkLock);
    if (fLinkUp) return true;
    // The reader of a lost link has ended, or is ending with its last event.
    EndReader();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, fPath.c_str(), fPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return false;
    }
    {
      std::lock_guard send(fSendLock);
      if (fFd >= 0) close(fFd);
      fFd = fd;
    }
    {
      std::lock_guard guard(fLock);
      fCharacteristics.clear();
      fConfirmed.clear();
    }
    fConnected = false;
    fConnecting = false;
    fLinkUp = true;
    fReader = std::thread([this, fd, alive = fAlive] { Run(fd, alive); });
    fReaderId = fReader.get_id();
    return true;
  }

  // The last advertisement received; aVersion changes with each one (0: none yet).
  vble::TAdvertisement Advertisement(uint64_t& aVersion) const {
    std::lock_guard guard(fLock);
    aVersion = fAdvertisementVersion;
    return fAdvertisement;
  }

  // Called on the reader with each advertisement.
  void SetOnAdvertised(std::function<void()> aHandler) {
    std::lock_guard guard(fLock);
    fOnAdvertised = std::move(aHandler);
  }

 private:
  bool RequestConnection() {
    fConnecting = true;
    return Send(vble::cConnect, {});
  }

  bool Send(char aKind, const std::vector<uint8_t>& aPayload) {
    const std::vector<uint8_t> bytes = vble::Encode(aKind, aPayload);
    std::lock_guard send(fSendLock);
    if (!fLinkUp || fFd < 0) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // A peer that went away: its reader reports the link loss.
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  void EndReader() {
    if (!fReader.joinable()) return;
    if (fReader.get_id() == std::this_thread::get_id())
      fReader.detach();
    else
      fReader.join();
  }

  void Run(int aFd, std::shared_ptr<std::atomic<bool>> aAlive) {
    vble::TMessageBuffer buffer;
    uint8_t chunk[4096];
    for (;;) {
      const ssize_t n = recv(aFd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buffer.Append(chunk, static_cast<size_t>(n));
      vble::TMessage message;
      while (buffer.Next(message)) {
        Handle(message);
        // A handler may have let the device go; nothing of it may be touched then.
        if (!*aAlive) return;
      }
    }
    if (!*aAlive) return;
    {
      std::lock_guard guard(fLock);
      fLinkUp = false;
    }
    fConfirmedChanged.notify_all();
    fConnecting = false;
    if (fConnected.exchange(false)) DoDisconnect();
  }

  void Handle(const vble::TMessage& aMessage) {
    TBluetoothUuid uuid;
    std::vector<uint8_t> value;
    switch (aMessage.Kind) {
      case vble::cAdvertisement: {
        vble::TAdvertisement advertisement;
        if (!vble::DecodeAdvertisement(aMessage.Payload, advertisement)) return;
        std::function<void()> advertised;
        {
          std::lock_guard guard(fLock);
          fAdvertisement = std::move(advertisement);
          ++fAdvertisementVersion;
          advertised = fOnAdvertised;
        }
        if (advertised) advertised();
        return;
      }
      case vble::cConnected:
        fConnecting = false;
        fConnected = true;
        DoConnect();
        return;
      case vble::cDropped:
        fConnecting = false;
        if (fConnected.exchange(false)) DoDisconnect();
        return;
      case vble::cServices: {
        std::vector<vble::TServiceInfo> found;
        if (!vble::DecodeServices(aMessage.Payload, found)) return;
        TBluetoothGattServiceList services;
        std::vector<TBluetoothGattCharacteristicRef> all;
        for (const vble::TServiceInfo& info : found) {
          TBluetoothGattService service{info.UUID, {}};
          for (const vble::TCharacteristicInfo& characteristic : info.Characteristics) {
            auto made = std::make_shared<TBluetoothGattCharacteristic>(characteristic.UUID,
                                                                       characteristic.Properties);
            service.Characteristics.push_back(made);
            all.push_back(std::move(made));
          }
          services.push_back(std::move(service));
        }
        {
          std::lock_guard guard(fLock);
          fCharacteristics = std::move(all);
        }
        DoServicesDiscovered(services);
        return;
      }
      case vble::cNotificationsEnabled:
        if (!vble::DecodeUuidAndValue(aMessage.Payload, uuid, value)) return;
        {
          std::lock_guard guard(fLock);
          fConfirmed.push_back(uuid);
        }
        fConfirmedChanged.notify_all();
        return;
      case vble::cWritten:
        if (!vble::DecodeUuidAndValue(aMessage.Payload, uuid, value)) return;
        if (auto characteristic = FindCharacteristic(uuid))
          DoCharacteristicWrite(characteristic, value.empty() ? 1 : value[0]);
        return;
      case vble::cNotification:
        if (!vble::DecodeUuidAndValue(aMessage.Payload, uuid, value) || value.empty()) return;
        if (auto characteristic = FindCharacteristic(uuid)) {
          characteristic->SetValue(std::move(value));
          DoCharacteristicRead(characteristic, 0);
        }
        return;
      default:
        return;
    }
  }

  TBluetoothGattCharacteristicRef FindCharacteristic(const TBluetoothUuid& aUuid) const {
    std::lock_guard guard(fLock);
    for (const auto& characteristic : fCharacteristics)
      if (characteristic->UUID() == aUuid) return characteristic;
    return nullptr;
  }

  const std::string fPath;
  const std::string fIdentifier;
  // Cleared when the device is destroyed; the reader keeps its own reference to it.
  std::shared_ptr<std::atomic<bool>> fAlive = std::make_shared<std::atomic<bool>>(true);
  // Serializes connecting the socket.
  std::mutex fLinkLock;
  std::thread fReader;
  std::atomic<std::thread::id> fReaderId;
  // The socket; replaced only under fSendLock, and only while no reader uses it.
  std::mutex fSendLock;
  int fFd = -1;
  std::atomic<bool> fLinkUp{false};
  std::atomic<bool> fConnected{false};
  // A connection was asked for and is not answered yet.
  std::atomic<bool> fConnecting{false};

  mutable std::mutex fLock;
  std::condition_variable fConfirmedChanged;
  vble::TAdvertisement fAdvertisement;
  uint64_t fAdvertisementVersion = 0;
  std::vector<TBluetoothGattCharacteristicRef> fCharacteristics;
  std::vector<TBluetoothUuid> fConfirmed;
  std::function<void()> fOnAdvertised;
};

// The device of a socket, shared by every manager of the process while anyone holds it.
std::shared_ptr<TVirtualBleDevice> DeviceOfSocket(const std::string& aPath,
                                                  const std::string& aIdentifier) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<TVirtualBleDevice>> devices;
  std::lock_guard guard(lock);
  std::weak_ptr<TVirtualBleDevice>& known = devices[aPath];
  auto device = known.lock();
  if (!device) {
    device = std::make_shared<TVirtualBleDevice>(aPath, aIdentifier);
    known = device;
  }
  return device;
}

class TVirtualBluetoothLE final : public TBluetoothLE {
 public:
  TVirtualBluetoothLE() {
    if (const char* folder = std::getenv("NVREADER_VIRTUAL_BLE")) fFolder = folder;
  }

  ~TVirtualBluetoothLE() override {
    {
      std::lock_guard guard(fWake->Lock);
      fStop = true;
    }
    fWake->Changed.notify_all();
    if (fScanThread.joinable()) fScanThread.join();
  }

  std::string CurrentAdapter() override {
    if (fFolder.empty())
      throw EBluetoothLEError(
          "No virtual Bluetooth LE adapter: NVREADER_VIRTUAL_BLE does not name a folder");
    std::error_code error;
    if (!fs::is_directory(fFolder, error))
      throw EBluetoothLEError("No virtual Bluetooth LE adapter: the folder " + fFolder +
                              " does not exist");
    return "virtual:" + fFolder;
  }

  void SetEnabled(bool) override {}

  // A scan reports the peers it is connected to whatever this says: their connections are the
  // platform's cache.
  void SetForceRefreshCachedDevices(bool) override {}

  void DiscoverDevices(uint32_t aTimeoutMs,
                       const std::vector<TBluetoothLEScanFilter>& aFilters) override {
    CurrentAdapter();
    std::lock_guard report(fReportLock);
    std::lock_guard guard(fWake->Lock);
    fFilters = aFilters;
    fDeadline = TClock::now() + std::chrono::milliseconds(aTimeoutMs);
    fReported.clear();
    fScanning = true;
    fWake->Pending = true;
    if (!fScanThread.joinable()) fScanThread = std::thread([this] { Scan(); });
    fWake->Changed.notify_all();
  }

  void CancelDiscovery() override {
    std::lock_guard report(fReportLock);
    fScanning = false;
  }

 private:
  struct TWake {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Pending = false;
  };

  void Scan() {
    std::unique_lock guard(fWake->Lock);
    while (!fStop) {
      if (!fScanning) {
        fWake->Changed.wait(guard, [this] { return fStop || fScanning; });
        continue;
      }
      fWake->Changed.wait_until(guard, std::min(TClock::now() + cScanTick, fDeadline),
                                [this] { return fStop || fWake->Pending; });
      fWake->Pending = false;
      if (fStop || !fScanning) continue;
      const std::vector<TBluetoothLEScanFilter> filters = fFilters;
      const bool ended = TClock::now() >= fDeadline;
      if (ended) fScanning = false;
      guard.unlock();
      if (ended) {
        DoEndDiscoverDevices();
      } else {
        LinkPeers();
        ReportAdvertisements(filters);
      }
      guard.lock();
    }
  }

  // Connects to the peers of the folder that have no connection.
  void LinkPeers() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fFolder, error)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(cSocketSuffix) || name.size() == std::strlen(cSocketSuffix)) continue;
      std::error_code typeError;
      if (!entry.is_socket(typeError)) continue;
      const std::string path = entry.path().string();
      auto& device = fDevices[path];
      if (!device) {
        device = DeviceOfSocket(path, name.substr(0, name.size() - std::strlen(cSocketSuffix)));
        device->SetOnAdvertised([wake = fWake] {
          {
            std::lock_guard guard(wake->Lock);
            wake->Pending = true;
          }
          wake->Changed.notify_all();
        });
      }
      if (!device->LinkUp()) device->EnsureLink();
    }
  }

  // Reports each peer in reach whose advertisement of a wanted service has not been reported by
  // this scan.
  void ReportAdvertisements(const std::vector<TBluetoothLEScanFilter>& aFilters) {
    for (const auto& [path, device] : fDevices) {
      if (!device->LinkUp()) continue;
      uint64_t version = 0;
      const vble::TAdvertisement advertisement = device->Advertisement(version);
      if (version == 0) continue;
      const bool wanted =
          aFilters.empty() ||
          std::any_of(aFilters.begin(), aFilters.end(), [&](const TBluetoothLEScanFilter& f) {
            return f.ServiceUUID == advertisement.Service;
          });
      if (!wanted) continue;
      std::lock_guard report(fReportLock);
      if (!fScanning) return;
      uint64_t& reported = fReported[path];
      if (reported == version) continue;
      reported = version;
      DoDiscoverLEDevice(device, 0, {});
    }
  }

  std::string fFolder;
  const std::shared_ptr<TWake> fWake = std::make_shared<TWake>();
  // Held while a device is reported, so that no report follows CancelDiscovery; recursive, so
  // that a report's handler may cancel.
  std::recursive_mutex fReportLock;
  std::atomic<bool> fScanning{false};
  // Under fReportLock: the advertisement version of each peer reported by the running scan.
  std::map<std::string, uint64_t> fReported;
  // Under fWake->Lock.
  bool fStop = false;
  std::vector<TBluetoothLEScanFilter> fFilters;
  TClock::time_point fDeadline;
  // The scan thread's: the peers seen, by socket path.
  std::map<std::string, std::shared_ptr<TVirtualBleDevice>> fDevices;
  std::thread fScanThread;
};

}  // namespace

std::unique_ptr<TBluetoothLE> CreateVirtualBluetoothLE() {
  return std::make_unique<TVirtualBluetoothLE>();
}
