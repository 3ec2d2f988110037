/*
 * Checks TnvCircularStream, a fixed-capacity ring addressed by absolute stream positions. Size is
 * the position just after the last byte written, StartPos the oldest position still held, and
 * Available the count from Position up to Size. TnvCircularStreamEx keeps separate read and write
 * cursors, chosen with SetMode.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/NV2CircularStream.h"

namespace {

// Values wrap past 255 because the elements are uint8_t; the start offset makes two runs tell
// apart.
std::vector<uint8_t> Sequence(int count, int start = 0) {
  std::vector<uint8_t> v(static_cast<size_t>(count));
  std::iota(v.begin(), v.end(), static_cast<uint8_t>(start));
  return v;
}

}  // namespace

// Writing 16384 then 100 bytes into a 16384-byte ring overwrites the first 100, so StartPos
// becomes 100 while Size counts all 16484 written.
TEST(CircularStream, KeepsTheNewestBytesAndRefusesOverwrittenOrOversizedAccess) {
  TnvCircularStream ring(16384);
  const int n = 100;
  const auto first = Sequence(16384);
  const auto second = Sequence(n, 7);
  ring.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
  ring.WriteBuffer(second.data(), n);
  EXPECT_EQ(ring.Size(), 16384 + n);
  EXPECT_EQ(ring.StartPos(), n);

  // The oldest byte still held, and the bytes written last, read back across the ring's end.
  std::vector<uint8_t> out(16384);
  // Reading 16384 bytes from position 100 crosses the ring's physical end: first[100] comes first
  // and the second run fills the last 100 bytes.
  ring.SetPosition(n);
  ASSERT_EQ(ring.Read(out.data(), 16384), 16384);
  EXPECT_EQ(out[0], first[n]);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), out.end() - n));

  // Position 99 was overwritten, so reading there throws instead of returning stale bytes.
  ring.SetPosition(n - 1);
  EXPECT_THROW(ring.Read(out.data(), 1), EStreamError);

  std::vector<uint8_t> tooBig(16385);
  ring.Seek(0, TSeekOrigin::soEnd);
  EXPECT_THROW(ring.Write(tooBig.data(), 16385), EStreamError);
}

// Eight bytes written with position 3 leave 5 available.
TEST(CircularStream, AvailableAndGapsFollowTheAbsolutePositions) {
  TnvCircularStream ring(16);
  const auto bytes = Sequence(8);
  ring.Write(bytes.data(), 8);
  ring.SetPosition(3);
  EXPECT_EQ(ring.Available(), 5);
  // The write at 100 leaves a gap after position 8, so StartPos jumps to 100 and Size becomes 104.
  ring.SetPosition(100);  // writing after a gap starts the held range anew
  ring.Write(bytes.data(), 4);
  EXPECT_EQ(ring.StartPos(), 100);
  EXPECT_EQ(ring.Size(), 104);
  // A position below StartPos reports 0 available rather than a negative count.
  ring.SetPosition(50);
  EXPECT_EQ(ring.Available(), 0);
  ring.Clear();
  EXPECT_EQ(ring.Size(), 0);
}

// Each mode keeps its own cursor. The write cursor sits at 10 and the read cursor at 4 after
// reading four bytes; two more writes make Size 12, so Available is 12 - 4 = 8.
TEST(CircularStream, ModeSwitchAlternatesWriteAndReadCursors) {
  TnvCircularStreamEx ring(64);
  const auto bytes = Sequence(10);
  ring.Write(bytes.data(), 10);
  ring.SetMode(csRead);
  uint8_t out[4];
  ASSERT_EQ(ring.Read(out, 4), 4);
  EXPECT_EQ(out[3], 3);
  ring.SetMode(csWrite);
  EXPECT_EQ(ring.Position(), 10);
  ring.Write(bytes.data(), 2);
  ring.SetMode(csRead);
  EXPECT_EQ(ring.Position(), 4);
  EXPECT_EQ(ring.Available(), 8);
}
