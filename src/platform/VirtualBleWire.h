#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/BluetoothLE.h"

// The messages between the virtual Bluetooth LE backend (the host) and a virtual peer over a Unix
// stream socket. Every message, both ways: 1 byte kind (an ASCII letter), 2 bytes payload length
// (little-endian), the payload. UUIDs are 16 bytes in the order the UUID is written. This format is
// fixed: peers written independently of this code speak it.
namespace vble {

// Peer to host, unasked.
constexpr char cAdvertisement = 'A';  // flags (bit 0: paired), service UUID, name in UTF-8
constexpr char cNotification = 'V';   // characteristic UUID, value (1 to 244 bytes)
constexpr char cDropped = 'd';        // the peer dropped the connection (also the answer to 'D')
// Host to peer, each answered once; a peer answers nothing before 'C'.
constexpr char cConnect = 'C';               // answered by 'c'
constexpr char cConnected = 'c';             //
constexpr char cDiscoverServices = 'S';      // answered by 's': per service its UUID, 1 byte
constexpr char cServices = 's';              // characteristic count, per characteristic its UUID
                                             // and 1 byte properties (bit 0 write, bit 1 notify)
constexpr char cEnableNotifications = 'N';   // characteristic UUID; answered by 'n' + the UUID
constexpr char cNotificationsEnabled = 'n';  //
constexpr char cWrite = 'W';                 // characteristic UUID, value (at most 20 bytes);
constexpr char cWritten = 'w';               // answered when complete by 'w' + UUID + status
constexpr char cDisconnect = 'D';            // answered by 'd'

constexpr size_t cHeaderSize = 3;
constexpr size_t cUuidSize = 16;
constexpr size_t cMaxWriteSize = 20;
constexpr size_t cMaxNotificationSize = 244;
constexpr uint8_t cAdvertisedPaired = 0x01;
constexpr uint8_t cWriteOk = 0;

struct TMessage {
  char Kind = 0;
  std::vector<uint8_t> Payload;
};

// The bytes of one message; raises ERangeError for a payload over 65535 bytes.
std::vector<uint8_t> Encode(char aKind, const std::vector<uint8_t>& aPayload);

// Collects received bytes and cuts them into messages.
class TMessageBuffer {
 public:
  void Append(const uint8_t* aData, size_t aSize);
  // Takes the next complete message; false when none is complete yet.
  bool Next(TMessage& aMessage);
  void Clear();

 private:
  std::vector<uint8_t> fBytes;
  size_t fStart = 0;
};

struct TAdvertisement {
  bool Paired = false;
  TBluetoothUuid Service;
  std::string Name;
};

std::vector<uint8_t> EncodeAdvertisement(const TAdvertisement& aAdvertisement);
// False for a payload too short to be an advertisement.
bool DecodeAdvertisement(const std::vector<uint8_t>& aPayload, TAdvertisement& aAdvertisement);

struct TCharacteristicInfo {
  TBluetoothUuid UUID;
  uint8_t Properties = 0;
};
struct TServiceInfo {
  TBluetoothUuid UUID;
  std::vector<TCharacteristicInfo> Characteristics;
};

std::vector<uint8_t> EncodeServices(const std::vector<TServiceInfo>& aServices);
// False for a payload that does not hold whole services.
bool DecodeServices(const std::vector<uint8_t>& aPayload, std::vector<TServiceInfo>& aServices);

// A UUID followed by bytes: notifications, writes, write answers, notification answers.
std::vector<uint8_t> EncodeUuidAndValue(const TBluetoothUuid& aUuid,
                                        const std::vector<uint8_t>& aValue = {});
// False for a payload shorter than a UUID.
bool DecodeUuidAndValue(const std::vector<uint8_t>& aPayload, TBluetoothUuid& aUuid,
                        std::vector<uint8_t>& aValue);

}  // namespace vble
