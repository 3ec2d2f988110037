#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "container/AsyncStream.h"
#include "container/RcxFileStream.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "protocol/RcxCom.h"
#include "protocol/ScriptedPeer.h"

namespace {

struct Request {
  uint32_t pos, size;
  bool operator==(const Request&) const = default;
};

Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// A recorder holding one file: answers the communicator's portion requests from it, or with a
// result code (a failed portion) while fFail is set.
class RcxFileStreamTest : public testing::Test {
 protected:
  explicit RcxFileStreamTest(size_t fileSize = 300000) : fFile(Pattern(fileSize)) {
    fCom.SetCommandTimeOut(300);
    fInfo.rName = "REC00001.BSE";
    fInfo.rFileSize = static_cast<int64_t>(fileSize);
  }

  // Wire requests since the last call, merged into the ranges the stream asked for (the
  // communicator splits each range into consecutive portions).
  std::vector<Request> TakeRanges() {
    std::vector<Request> ranges;
    const auto all = fPeer.Requests();
    for (size_t i = fSeen; i < all.size(); ++i) {
      const Bytes& r = all[i];
      if (r.size() < 41 || r[0] != cTypeGetFilePortion) continue;
      uint32_t pos, size;
      std::memcpy(&pos, r.data() + 33, 4);
      std::memcpy(&size, r.data() + 37, 4);
      if (!ranges.empty() && ranges.back().pos + ranges.back().size == pos)
        ranges.back().size += size;
      else
        ranges.push_back({pos, size});
    }
    fSeen = all.size();
    return ranges;
  }

  Bytes ReadAt(TStream& stream, int64_t pos, int32_t count) {
    Bytes out(static_cast<size_t>(count));
    stream.SetPosition(pos);
    out.resize(static_cast<size_t>(stream.Read(out.data(), count)));
    return out;
  }
  Bytes Slice(size_t pos, size_t count) const {
    return Bytes(fFile.begin() + pos, fFile.begin() + pos + count);
  }

  const Bytes fFile;
  std::atomic<bool> fFail{false};
  std::atomic<bool> fSilent{false};
  TEventLoop fLoop;
  TRCXCommunicator fCom;
  TFileInfo fInfo;
  ScriptedPeer fPeer{fCom, [this](const Bytes& request) -> std::vector<Bytes> {
                       if (request.empty() || request[0] != cTypeGetFilePortion) return {};
                       uint32_t pos, size;
                       std::memcpy(&pos, request.data() + 33, 4);
                       std::memcpy(&size, request.data() + 37, 4);
                       if (fSilent) return {};
                       if (fFail || pos >= fFile.size()) return {Frame({cTypeResCodeRs, 0x24})};
                       Bytes reply{cTypeData};
                       const size_t end = std::min<size_t>(fFile.size(), size_t{pos} + size);
                       reply.insert(reply.end(), fFile.begin() + pos, fFile.begin() + end);
                       return {Frame(reply)};
                     }};
  size_t fSeen = 0;
};

}  // namespace

TEST_F(RcxFileStreamTest, RequestsAlignedPortionsCutToTheFileAndReusesWhatArrived) {
  TRcxFileStream stream(&fCom, fInfo);
  EXPECT_EQ(stream.Size(), 300000);

  EXPECT_EQ(ReadAt(stream, 40000, 100), Slice(40000, 100));
  EXPECT_EQ(TakeRanges(), (std::vector<Request>{{32768, 32768}}));
  EXPECT_EQ(stream.Position(), 40100);

  // Inside what arrived: no request.
  EXPECT_EQ(ReadAt(stream, 33000, 30000), Slice(33000, 30000));
  EXPECT_EQ(TakeRanges(), std::vector<Request>{});

  // Across a boundary with nothing held there: both portions in one request.
  EXPECT_EQ(ReadAt(stream, 131000, 200), Slice(131000, 200));
  EXPECT_EQ(TakeRanges(), (std::vector<Request>{{98304, 65536}}));

  // Near the end the request stops at the file's size; reads stop there too.
  EXPECT_EQ(ReadAt(stream, 299000, 5000), Slice(299000, 1000));
  EXPECT_EQ(TakeRanges(), (std::vector<Request>{{294912, 300000 - 294912}}));
  EXPECT_EQ(ReadAt(stream, 300000, 10), Bytes{});
  EXPECT_EQ(stream.Seek(-10, TSeekOrigin::soEnd), 299990);
  EXPECT_EQ(TakeRanges(), std::vector<Request>{});
  EXPECT_EQ(stream.Write("x", 1), 0);
}

// A file larger than the window kept in memory.
class RcxFileStreamBigFileTest : public RcxFileStreamTest {
 protected:
  RcxFileStreamBigFileTest() : RcxFileStreamTest(4000000) {}
};

TEST_F(RcxFileStreamBigFileTest, ReadsTheWholeFileAndFetchesAgainWhatLeftTheWindow) {
  TRcxFileStream stream(&fCom, fInfo);
  TMemoryStream copy;
  copy.CopyFrom(stream, 0);
  EXPECT_EQ(copy.Bytes(), fFile);
  TakeRanges();
  // The window now starts at 4000000 - 3276800 = 723200, not on a portion boundary: a read just
  // before it needs a portion that overlaps the window's start.
  EXPECT_EQ(ReadAt(stream, 723100, 200), Slice(723100, 200));
  EXPECT_EQ(TakeRanges(), (std::vector<Request>{{720896, 32768}}));
  EXPECT_EQ(ReadAt(stream, 10, 10), Slice(10, 10));
  EXPECT_EQ(TakeRanges(), (std::vector<Request>{{0, 32768}}));
}

TEST_F(RcxFileStreamTest, AFailedPortionAbortsTheReadAndTheStreamStaysUsable) {
  TRcxFileStream stream(&fCom, fInfo);
  fFail = true;
  stream.SetPosition(70000);
  uint8_t buffer[16];
  try {
    stream.Read(buffer, sizeof buffer);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Error Read abort");
  }
  EXPECT_EQ(stream.Position(), 70000);
  fFail = false;
  EXPECT_EQ(ReadAt(stream, 70000, 16), Slice(70000, 16));
}

TEST_F(RcxFileStreamTest, AnAbortFromAnotherThreadEndsAWaitingReadAndEveryLaterOne) {
  TRcxFileStream stream(&fCom, fInfo);
  // The reply is lost and the communicator would wait for it long after the abort.
  fSilent = true;
  fCom.SetCommandTimeOut(60000);
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stream.Abort();
  });
  uint8_t buffer[16];
  EXPECT_THROW(stream.Read(buffer, sizeof buffer), EReadError);
  aborter.join();
  const size_t requests = fPeer.Requests().size();
  stream.SetPosition(200000);
  EXPECT_THROW(stream.Read(buffer, sizeof buffer), EReadError);
  EXPECT_EQ(fPeer.Requests().size(), requests) << "an aborted stream asks for nothing";
}

TEST_F(RcxFileStreamTest, StreamsOverOneCommunicatorEachReceiveTheirOwnData) {
  // The older stream destroyed after the newer one was made, and the other way round.
  auto older = std::make_unique<TRcxFileStream>(&fCom, fInfo);
  TRcxFileStream newer(&fCom, fInfo);
  older.reset();
  EXPECT_EQ(ReadAt(newer, 40000, 100), Slice(40000, 100));
  std::make_unique<TRcxFileStream>(&fCom, fInfo).reset();
  EXPECT_EQ(ReadAt(newer, 150000, 100), Slice(150000, 100));

  // Two streams read at once on two threads, over the same part of the file in opposite
  // directions: each gets the bytes it asked for.
  TRcxFileStream other(&fCom, fInfo);
  const std::vector<int64_t> forward = {0, 65536, 131072, 196608, 262144};
  const std::vector<int64_t> backward(forward.rbegin(), forward.rend());
  const auto readAll = [&](TRcxFileStream& stream, const std::vector<int64_t>& positions) {
    Bytes all;
    for (int64_t pos : positions) {
      const Bytes piece = ReadAt(stream, pos + 500, 1000);
      all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
  };
  const auto expected = [&](const std::vector<int64_t>& positions) {
    Bytes all;
    for (int64_t pos : positions) {
      const Bytes piece = Slice(static_cast<size_t>(pos) + 500, 1000);
      all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
  };
  Bytes fromOther;
  std::thread reading([&] { fromOther = readAll(other, forward); });
  TRcxFileStream again(&fCom, fInfo);
  const Bytes fromAgain = readAll(again, backward);
  reading.join();
  EXPECT_EQ(fromOther, expected(forward));
  EXPECT_EQ(fromAgain, expected(backward));
}

TEST(AsyncStream, AReaderFollowsAGrowingFileAtItsOwnPosition) {
  TMemoryStream file;
  TAsyncStreamHelper helper(&file);
  auto& writer = helper.WriteStream();
  auto& reader = helper.ReadStream();
  const Bytes data = Pattern(1000);

  writer.WriteBuffer(data.data(), 100);
  Bytes got(200);
  EXPECT_EQ(reader.Read(got.data(), 200), 100);
  EXPECT_EQ(reader.Position(), 100);
  writer.WriteBuffer(data.data() + 100, 50);
  EXPECT_EQ(reader.Read(got.data() + 100, 200), 50);
  got.resize(150);
  EXPECT_EQ(got, Bytes(data.begin(), data.begin() + 150));
  EXPECT_EQ(writer.Position(), 150);
  EXPECT_EQ(reader.Seek(-10, TSeekOrigin::soEnd), 140);
  EXPECT_EQ(reader.Size(), 150);

  // A writer and a reader on two threads: the reader ends with every byte, in order.
  std::thread writing([&] {
    for (size_t p = 150; p < data.size(); p += 7)
      writer.WriteBuffer(data.data() + p,
                         static_cast<int64_t>(std::min<size_t>(7, data.size() - p)));
  });
  Bytes all(data.begin(), data.begin() + 150);
  reader.SetPosition(150);
  while (all.size() < data.size()) {
    uint8_t chunk[64];
    const int32_t n = reader.Read(chunk, sizeof chunk);
    all.insert(all.end(), chunk, chunk + n);
  }
  writing.join();
  EXPECT_EQ(all, data);
}
