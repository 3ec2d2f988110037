/*
 * Pins the byte layout of the virtual BLE wire and checks the decoding side. Each message is a
 * one-byte kind, a two-byte little-endian payload length, then the payload, and UUIDs go out as
 * their 16 bytes in written order. TMessageBuffer must rebuild whole messages from a stream fed in
 * pieces of any size. A service list that lacks its last byte must be refused.
 */
#include <gtest/gtest.h>

#include "platform/VirtualBleWire.h"

namespace {

using Bytes = std::vector<uint8_t>;

const TBluetoothUuid kService = TBluetoothUuid::FromString("7B1B0001-2F3A-BB6F-7B9E-2D8308A752EC");
const TBluetoothUuid kWrite = TBluetoothUuid::FromString("7B1B0002-2F3A-BB6F-7B9E-2D8308A752EC");
// These bytes follow the hex digits of the UUID strings above, so the strings and the bytes must
// change together.
const Bytes kServiceBytes = {0x7B, 0x1B, 0x00, 0x01, 0x2F, 0x3A, 0xBB, 0x6F,
                             0x7B, 0x9E, 0x2D, 0x83, 0x08, 0xA7, 0x52, 0xEC};
const Bytes kWriteBytes = {0x7B, 0x1B, 0x00, 0x02, 0x2F, 0x3A, 0xBB, 0x6F,
                           0x7B, 0x9E, 0x2D, 0x83, 0x08, 0xA7, 0x52, 0xEC};

Bytes Concat(std::initializer_list<Bytes> aParts) {
  Bytes all;
  for (const Bytes& part : aParts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The bytes independent peers rely on: kind, little-endian length, UUIDs in written order.
TEST(VirtualBleWire, MessagesHaveTheFixedLayout) {
  // Advertisement payload: flag byte 0x01 for true, the service UUID, then the name, 1 + 16 + 2 =
  // 19 bytes.
  EXPECT_EQ(vble::Encode('A', vble::EncodeAdvertisement({true, kService, "Rx"})),
            Concat({{'A', 19, 0, 0x01}, kServiceBytes, {'R', 'x'}}));
  // Services payload: service UUID, a characteristic count of 1, then each characteristic's UUID
  // and property byte, 16 + 1 + 16 + 1 = 34 bytes.
  EXPECT_EQ(vble::Encode('s', vble::EncodeServices({{kService, {{kWrite, cGattPropertyWrite}}}})),
            Concat({{'s', 34, 0}, kServiceBytes, {1}, kWriteBytes, {0x01}}));
  EXPECT_EQ(vble::Encode('W', vble::EncodeUuidAndValue(kWrite, {0x10, 0x01})),
            Concat({{'W', 18, 0}, kWriteBytes, {0x10, 0x01}}));
  EXPECT_EQ(vble::Encode('C', {}), (Bytes{'C', 0, 0}));
  EXPECT_EQ(kWrite.ToString(), "7B1B0002-2F3A-BB6F-7B9E-2D8308A752EC");
  EXPECT_EQ(TBluetoothUuid::FromString("{7b1b0002-2f3a-bb6f-7b9e-2d8308a752ec}"), kWrite);
  EXPECT_THROW(TBluetoothUuid::FromString("7B1B0002-2F3A-BB6F-7B9E"), EConvertError);
}

TEST(VirtualBleWire, MessagesAreCutFromAnyPieces) {
  // The middle payload is 16 + 300 = 316 bytes, so both length bytes are used. Pieces of 1, 2 and
  // 5 bytes split headers and payloads at many places, and the last size feeds the stream whole.
  const Bytes stream = Concat({vble::Encode('c', {}),
                               vble::Encode('V', vble::EncodeUuidAndValue(kWrite, Bytes(300, 7))),
                               vble::Encode('d', {})});
  for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, stream.size()}) {
    SCOPED_TRACE(piece);
    vble::TMessageBuffer buffer;
    std::vector<vble::TMessage> messages;
    for (size_t at = 0; at < stream.size(); at += piece) {
      buffer.Append(stream.data() + at, std::min(piece, stream.size() - at));
      // Next is drained after every Append because one piece may complete several messages or
      // none.
      vble::TMessage message;
      while (buffer.Next(message)) messages.push_back(message);
    }
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].Kind, 'c');
    TBluetoothUuid uuid;
    Bytes value;
    ASSERT_TRUE(vble::DecodeUuidAndValue(messages[1].Payload, uuid, value));
    EXPECT_EQ(uuid, kWrite);
    EXPECT_EQ(value, Bytes(300, 7));
    EXPECT_EQ(messages[2].Kind, 'd');
  }
}

TEST(VirtualBleWire, TruncatedServiceListsAreRefused) {
  Bytes services = vble::EncodeServices({{kService, {{kWrite, cGattPropertyWrite}}}});
  std::vector<vble::TServiceInfo> decoded;
  ASSERT_TRUE(vble::DecodeServices(services, decoded));
  EXPECT_EQ(decoded[0].Characteristics[0].UUID, kWrite);
  // Dropping the final property byte leaves the characteristic incomplete, and DecodeServices must
  // then return false.
  services.pop_back();
  EXPECT_FALSE(vble::DecodeServices(services, decoded));
}

}  // namespace
