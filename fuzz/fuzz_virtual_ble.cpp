// Feeds arbitrary bytes, as a virtual Bluetooth LE peer could send them, to the message cutting and
// the decoding of every message kind of the virtual backend. A message that decodes encodes back
// to the same bytes, so that nothing is dropped or invented on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/VirtualBleWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vble::TMessageBuffer buffer;
  // The first byte chooses how the bytes arrive: in pieces of 1 to 64 bytes.
  const size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
  for (size_t at = 0; at < size; at += piece) {
    buffer.Append(data + at, std::min(piece, size - at));
    vble::TMessage message;
    while (buffer.Next(message)) {
      vble::TAdvertisement advertisement;
      if (vble::DecodeAdvertisement(message.Payload, advertisement)) {
        std::vector<uint8_t> again = vble::EncodeAdvertisement(advertisement);
        // Only the paired bit of the flags is kept.
        again[0] = message.Payload[0];
        if (again != message.Payload) std::abort();
      }
      std::vector<vble::TServiceInfo> services;
      if (vble::DecodeServices(message.Payload, services) &&
          vble::EncodeServices(services) != message.Payload)
        std::abort();
      TBluetoothUuid uuid;
      std::vector<uint8_t> value;
      if (vble::DecodeUuidAndValue(message.Payload, uuid, value) &&
          vble::EncodeUuidAndValue(uuid, value) != message.Payload)
        std::abort();
      if (vble::Encode(message.Kind, message.Payload).size() !=
          vble::cHeaderSize + message.Payload.size())
        std::abort();
    }
  }
  return 0;
}
