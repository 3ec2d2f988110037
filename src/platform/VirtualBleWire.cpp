/*
 * Wire format of the virtual Bluetooth LE link: each message is a kind byte, a little-endian
 * 16-bit payload length and the payload. Encode frames a payload; TMessageBuffer collects bytes as
 * they arrive and yields whole messages through Next. The Encode/Decode pairs lay out
 * advertisements, service lists and UUID-plus-value payloads, each decoder checking lengths before
 * reading.
 */
#include "platform/VirtualBleWire.h"

#include <algorithm>
#include <cstring>

namespace vble {

namespace {

void PutUuid(std::vector<uint8_t>& aOut, const TBluetoothUuid& aUuid) {
  aOut.insert(aOut.end(), aUuid.Bytes().begin(), aUuid.Bytes().end());
}

TBluetoothUuid UuidAt(const std::vector<uint8_t>& aBytes, size_t aAt) {
  TBluetoothUuid::TBytes bytes;
  std::memcpy(bytes.data(), aBytes.data() + aAt, cUuidSize);
  return TBluetoothUuid(bytes);
}

}  // namespace

std::vector<uint8_t> Encode(char aKind, const std::vector<uint8_t>& aPayload) {
  if (aPayload.size() > 0xFFFF)
    throw ERangeError("A virtual Bluetooth LE message holds at most 65535 bytes");
  std::vector<uint8_t> bytes;
  bytes.reserve(cHeaderSize + aPayload.size());
  bytes.push_back(static_cast<uint8_t>(aKind));
  // Length low byte first: a 300-byte payload gives 0x2C then 0x01.
  bytes.push_back(static_cast<uint8_t>(aPayload.size() & 0xFF));
  bytes.push_back(static_cast<uint8_t>(aPayload.size() >> 8));
  bytes.insert(bytes.end(), aPayload.begin(), aPayload.end());
  return bytes;
}

void TMessageBuffer::Append(const uint8_t* aData, size_t aSize) {
  // What was taken already is dropped before the buffer grows, so it holds at most one
  // unfinished message besides the new bytes.
  if (fStart > 0) {
    fBytes.erase(fBytes.begin(), fBytes.begin() + static_cast<std::ptrdiff_t>(fStart));
    fStart = 0;
  }
  fBytes.insert(fBytes.end(), aData, aData + aSize);
}

bool TMessageBuffer::Next(TMessage& aMessage) {
  const size_t available = fBytes.size() - fStart;
  // A partial header or payload stays buffered; Next returns false until Append has brought the
  // rest.
  if (available < cHeaderSize) return false;
  const uint8_t* header = fBytes.data() + fStart;
  const size_t length = header[1] | static_cast<size_t>(header[2]) << 8;
  if (available < cHeaderSize + length) return false;
  aMessage.Kind = static_cast<char>(header[0]);
  aMessage.Payload.assign(header + cHeaderSize, header + cHeaderSize + length);
  // Only the start index moves; the consumed bytes are erased on the next Append.
  fStart += cHeaderSize + length;
  return true;
}

void TMessageBuffer::Clear() {
  fBytes.clear();
  fStart = 0;
}

std::vector<uint8_t> EncodeAdvertisement(const TAdvertisement& aAdvertisement) {
  // Layout: a flags byte, the service UUID, then the name bytes to the end, so the name needs no
  // length.
  std::vector<uint8_t> payload{aAdvertisement.Paired ? cAdvertisedPaired : uint8_t{0}};
  PutUuid(payload, aAdvertisement.Service);
  payload.insert(payload.end(), aAdvertisement.Name.begin(), aAdvertisement.Name.end());
  return payload;
}

bool DecodeAdvertisement(const std::vector<uint8_t>& aPayload, TAdvertisement& aAdvertisement) {
  if (aPayload.size() < 1 + cUuidSize) return false;
  aAdvertisement.Paired = (aPayload[0] & cAdvertisedPaired) != 0;
  aAdvertisement.Service = UuidAt(aPayload, 1);
  aAdvertisement.Name.assign(aPayload.begin() + 1 + cUuidSize, aPayload.end());
  return true;
}

std::vector<uint8_t> EncodeServices(const std::vector<TServiceInfo>& aServices) {
  std::vector<uint8_t> payload;
  for (const TServiceInfo& service : aServices) {
    PutUuid(payload, service.UUID);
    // One count byte per service, so at most 255 characteristics are written; any beyond are
    // dropped.
    payload.push_back(static_cast<uint8_t>(std::min<size_t>(service.Characteristics.size(), 255)));
    for (size_t i = 0; i < service.Characteristics.size() && i < 255; ++i) {
      PutUuid(payload, service.Characteristics[i].UUID);
      payload.push_back(service.Characteristics[i].Properties);
    }
  }
  return payload;
}

bool DecodeServices(const std::vector<uint8_t>& aPayload, std::vector<TServiceInfo>& aServices) {
  aServices.clear();
  size_t at = 0;
  while (at < aPayload.size()) {
    // Each service needs its UUID and count byte. On false, aServices keeps the services decoded
    // before the fault.
    if (aPayload.size() - at < cUuidSize + 1) return false;
    TServiceInfo service;
    service.UUID = UuidAt(aPayload, at);
    const size_t count = aPayload[at + cUuidSize];
    at += cUuidSize + 1;
    // Checks the whole characteristic run before reading it, each entry being a UUID and a
    // properties byte.
    if (aPayload.size() - at < count * (cUuidSize + 1)) return false;
    for (size_t i = 0; i < count; ++i) {
      service.Characteristics.push_back({UuidAt(aPayload, at), aPayload[at + cUuidSize]});
      at += cUuidSize + 1;
    }
    aServices.push_back(std::move(service));
  }
  return true;
}

std::vector<uint8_t> EncodeUuidAndValue(const TBluetoothUuid& aUuid,
                                        const std::vector<uint8_t>& aValue) {
  std::vector<uint8_t> payload;
  payload.reserve(cUuidSize + aValue.size());
  PutUuid(payload, aUuid);
  payload.insert(payload.end(), aValue.begin(), aValue.end());
  return payload;
}

bool DecodeUuidAndValue(const std::vector<uint8_t>& aPayload, TBluetoothUuid& aUuid,
                        std::vector<uint8_t>& aValue) {
  if (aPayload.size() < cUuidSize) return false;
  aUuid = UuidAt(aPayload, 0);
  // The value is everything after the UUID and may be empty.
  aValue.assign(aPayload.begin() + cUuidSize, aPayload.end());
  return true;
}

}  // namespace vble
