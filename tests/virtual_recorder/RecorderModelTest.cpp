/*
 * Tests a simulated recorder that takes request frames through Receive and answers through the
 * output callback it is given. A Harness wraps each request payload in a frame and collects every
 * output chunk. It then rescans the joined bytes with the frame scanner, so each test checks whole
 * reply payloads. The tests cover the reply record for each command and how replies reflect the
 * recorder state set beforehand. They also cover serving files from a temporary folder, the CRC
 * rule for each link, and the fault settings that drop, delay, split or corrupt replies.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "RecorderModel.h"
#include "protocol/RcxFrame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Frames a payload with the default class mode and passes zeroCrc to the builder unchanged, so
// harness requests get the default of true.
Bytes Request(const Bytes& payload, bool zeroCrc = true) {
  return rcxframe::Build(payload.data(), payload.size(), rcxframe::cDefaultClassMode, zeroCrc);
}

// A command payload is the command type byte followed by the 16-bit code, low byte first; for
// example, code 0x0199 gives {cTypeCommand, 0x99, 0x01}.
Bytes Command(uint16_t code) {
  return {cTypeCommand, static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)};
}

// Builds the 41-byte portion request: the type byte, then the name in bytes 1..32, then the
// position at byte 33 and the count at byte 37. The name is cut at 32 bytes and zero padded, so it
// has no terminator if it fills all 32. Position and count are copied in host byte order.
Bytes PortionRequest(const std::string& name, uint32_t position, uint32_t count) {
  Bytes payload(41, 0);
  payload[0] = cTypeGetFilePortion;
  std::memcpy(payload.data() + 1, name.data(), std::min<size_t>(name.size(), 32));
  std::memcpy(payload.data() + 33, &position, 4);
  std::memcpy(payload.data() + 37, &count, 4);
  return payload;
}

// Builds the expected payload of a data reply: the data type byte followed by the bytes of [first,
// last).
Bytes DataReply(Bytes::const_iterator first, Bytes::const_iterator last) {
  Bytes reply{cTypeData};
  reply.insert(reply.end(), first, last);
  return reply;
}

// Fills bytes with a repeatable pattern where byte i is (i*7+3) mod 256, so offsets 0, 1, 2 hold
// 3, 10, 17. Neighbouring offsets differ, so a portion served from the wrong position fails the
// comparison.
Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// Feeds the model and collects its output as pieces and as frames.
struct Harness {
  TRecorderModel model;
  // Each output callback call is kept as a separate piece, so tests can check how the model split
  // its output.
  std::vector<Bytes> pieces;

  // The callback captures this, so a Harness must stay where it was built; a copy would still fill
  // the pieces of the original.
  explicit Harness(bool zeroCrc = true) : model(zeroCrc) {
    model.SetOnOutput(
        [this](const uint8_t* data, size_t size) { pieces.emplace_back(data, data + size); });
  }

  // Sends the whole frame in one Receive call. The tests read pieces right after, so they rely on
  // the model answering within Receive.
  void Send(const Bytes& payload) {
    const Bytes frame = Request(payload);
    model.Receive(frame.data(), frame.size());
  }

  // Joins all pieces in arrival order, which undoes any splitting of frames across callback calls.
  Bytes Output() const {
    Bytes all;
    for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
  }

  // Every frame of the output, in order; fails on bytes left over.
  std::vector<rcxframe::TFrame> Frames() const {
    const Bytes all = Output();
    std::vector<rcxframe::TFrame> frames;
    size_t at = 0;
    while (at < all.size()) {
      size_t consumed = 0;
      rcxframe::TFrame frame;
      // Scan may consume bytes ahead of the frame it returns, which the garbage-bytes case relies
      // on. That is why at advances by consumed rather than by the frame length.
      if (rcxframe::Scan(all.data() + at, all.size() - at, consumed, frame) !=
          rcxframe::TScanResult::frame) {
        ADD_FAILURE() << "unfinished output after byte " << at;
        break;
      }
      at += consumed;
      frames.push_back(frame);
    }
    return frames;
  }

  // The payload of the only reply.
  Bytes Reply() const {
    const auto frames = Frames();
    EXPECT_EQ(frames.size(), 1u);
    // Falls back to an empty payload so callers see a size mismatch instead of indexing into
    // frames that are not there.
    return frames.empty() ? Bytes{} : frames[0].payload;
  }
};

// Checks each command, the mode-setting record, a file-list request and two unknown requests. Each
// must get exactly one reply of the listed type and record size, and must be logged as the listed
// request kind. An unknown command code and an unknown record type both get a one-byte result
// code.
TEST(RecorderModel, AnswersEveryCommandWithItsRecord) {
  struct Case {
    Bytes request;
    uint8_t replyType;
    size_t recordSize;
    TRequestKind kind;
  };
  const std::vector<Case> cases = {
      {Command(cCmdGetRecordingState), cTypeRecordingState, sizeof(TRecordingState),
       TRequestKind::rkGetRecordingState},
      {Command(cCmdGetEcgParams), cTypeEcgParams, sizeof(TEcgParamsRec),
       TRequestKind::rkGetEcgParams},
      {Command(cCmdGetFileSystemInfo), cTypeFileSystemInfo, sizeof(TFileSystemInfoRec),
       TRequestKind::rkGetFileSystemInfo},
      {Command(cCmdGetHolterParams), cTypeHolterParams, sizeof(THolterParamsRec),
       TRequestKind::rkGetHolterParams},
      {Command(cCmdStopRecording), cTypeResCodeRs, 1, TRequestKind::rkStopRecording},
      {Command(cCmdGetRecInfo), cRecInfoRecType, sizeof(TRecInfoRec), TRequestKind::rkGetRecInfo},
      {Command(cCmdGetBatteryInfo), cTypeBatteryInfo, sizeof(TBatteryRec),
       TRequestKind::rkGetBatteryInfo},
      {Command(cCmdGetOperationMode), cTypeOperationMode, 1, TRequestKind::rkGetOperationMode},
      {{cTypeOperationMode, 3}, cTypeResCodeRs, 1, TRequestKind::rkSetOperationMode},
      {{cTypeGetHolterFileList, 1, 0}, cTypeResCodeRs, 1, TRequestKind::rkGetHolterFileList},
      {Command(0x99), cTypeResCodeRs, 1, TRequestKind::rkUnknown},
      {{0x77, 1, 2}, cTypeResCodeRs, 1, TRequestKind::rkUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(RequestKindName(c.kind));
    // A fresh harness for each case keeps the request log at exactly one entry.
    Harness h;
    h.Send(c.request);
    const Bytes reply = h.Reply();
    // The assertion stops the case before reply[0] is read from a reply that is too short.
    ASSERT_EQ(reply.size(), 1 + c.recordSize);
    EXPECT_EQ(reply[0], c.replyType);
    EXPECT_EQ(h.model.RequestKinds(), std::vector<TRequestKind>{c.kind});
  }
}

// Values given to SetState must appear in the record replies, and later commands must change the
// state. Stopping clears the start code seen in the recording state, and setting mode 5 is
// reported back.
TEST(RecorderModel, RecordsCarryTheRecorderState) {
  Harness h;
  TRecorderState state;
  state.Name = "Holter-7";
  state.Model = 160;
  state.Serial = 0x01020304;
  state.FirmwareVersion = 0x0305;
  state.OperationMode = 2;
  state.StartCode = 1;
  state.CableCode = 9;
  state.FlashCapacity = 1000;
  h.model.SetState(state);
  // A 300-byte file on a flash capacity of 1000 gives the 700 free bytes checked below.
  h.model.AddFile("a.bse", Pattern(300), TDateTimeRec{1, 2, 2025, 3, 4, 5});

  // Seven commands, then a set and a get, give nine frames, indexed 0..8 in send order.
  for (uint16_t code :
       {cCmdGetRecInfo, cCmdGetOperationMode, cCmdGetRecordingState, cCmdGetHolterParams,
        cCmdGetFileSystemInfo, cCmdStopRecording, cCmdGetRecordingState})
    h.Send(Command(code));
  h.Send({cTypeOperationMode, 5});
  h.Send(Command(cCmdGetOperationMode));
  const auto frames = h.Frames();
  ASSERT_EQ(frames.size(), 9u);

  TRecInfoRec info;
  std::memcpy(&info, frames[0].payload.data() + 1, sizeof(info));
  // rName is 32 bytes with no guaranteed terminator. It is first copied into a 32-byte string, and
  // the comparison then stops at its first zero.
  EXPECT_STREQ(std::string(info.rName, 32).c_str(), "Holter-7");
  // Unary plus makes a temporary value, so EXPECT_EQ compares values instead of binding a
  // reference to the record field.
  EXPECT_EQ(+info.rModel, 160);
  EXPECT_EQ(+info.rSerial, 0x01020304u);
  EXPECT_EQ(+info.rFWVersion, 0x0305);
  EXPECT_EQ(frames[1].payload, (Bytes{cTypeOperationMode, 2}));
  EXPECT_EQ(frames[2].payload.back(), 1);  // start code while recording
  EXPECT_EQ(frames[3].payload[3], 9);      // cable code
  TFileSystemInfoRec fs;
  std::memcpy(&fs, frames[4].payload.data() + 1, sizeof(fs));
  EXPECT_EQ(+fs.rCapacity, 1000u);
  EXPECT_EQ(+fs.rFreeSpace, 700u);
  EXPECT_EQ(+fs.rFilesCount, 1);
  EXPECT_EQ(frames[5].payload, (Bytes{cTypeResCodeRs, cResCodeOk}));
  EXPECT_EQ(frames[6].payload.back(), 0);  // stopped
  // frames[7] answers the set request and is not checked here; the get that follows shows the new
  // mode 5.
  EXPECT_EQ(frames[8].payload, (Bytes{cTypeOperationMode, 5}));
  EXPECT_EQ(h.model.State().OperationMode, 5);
}

// Gives each test a fresh folder with a 'sub' subfolder and removes it after the test. The folder
// name holds the test name and process id, so tests and parallel runs do not share it.
class RecorderFolder : public testing::Test {
 protected:
  void SetUp() override {
    fFolder =
        std::filesystem::path(testing::TempDir()) /
        ("recorder-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(::getpid()));
    // Clears anything left from an earlier run that used the same test name and process id.
    std::filesystem::remove_all(fFolder);
    std::filesystem::create_directories(fFolder / "sub");
  }
  void TearDown() override { std::filesystem::remove_all(fFolder); }
  void Write(const std::string& name, const Bytes& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next request.
    std::ofstream(fFolder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path fFolder;
};

// An empty folder gives a no-file result. With files present, the list names only 'a.bse', the
// first record file by name, so neither '0.txt' nor the file in 'sub' counts. Portion requests may
// read any top-level file but are refused names that reach into 'sub' or climb out through '..'.
TEST_F(RecorderFolder, ListsTheFirstRecordFileAndServesItsBytes) {
  Harness h;
  h.model.SetFolder(fFolder.string());
  h.Send({cTypeGetHolterFileList, 1, 0});
  EXPECT_EQ(h.Reply(), (Bytes{cTypeResCodeRs, cResCodeNoFile}));

  const Bytes data = Pattern(5000);
  const Bytes small = Pattern(10);
  Write("b.bse", small);
  Write("a.bse", data);
  Write("0.txt", Pattern(10));
  Write("sub/secret.bse", Pattern(10));
  // Drops earlier output so Reply sees only the answer to the next request.
  h.pieces.clear();
  h.Send({cTypeGetHolterFileList, 1, 0});
  const Bytes reply = h.Reply();
  ASSERT_EQ(reply.size(), 1 + sizeof(TFileInfoRec));
  EXPECT_EQ(reply[0], cTypeFileInfo);
  TFileInfoRec info;
  std::memcpy(&info, reply.data() + 1, sizeof(info));
  EXPECT_STREQ(std::string(info.rName, 32).c_str(), "a.bse");
  EXPECT_EQ(+info.rSize, 5000u);
  // The time depends on when the file was written, so only a plausible year is checked.
  EXPECT_GE(+info.rTime.year, 2020);

  struct Case {
    std::string name;
    uint32_t position, count;
    Bytes expected;
  };
  // Portions are cut at the end of the 5000-byte file: position 4096 with count 2048 gives 904
  // bytes, and position 4999 gives the last byte. Any position at or past the size gets a
  // beyond-end code, including 0xFFFFFFFF, where position plus count would pass 32 bits.
  const std::vector<Case> cases = {
      {"a.bse", 0, 2048, Bytes(data.begin(), data.begin() + 2048)},
      {"a.bse", 4096, 2048, Bytes(data.begin() + 4096, data.end())},  // fewer at the end
      {"a.bse", 4999, 8192, Bytes{data.back()}},
      {"b.bse", 2, 3, Bytes(small.begin() + 2, small.begin() + 5)},  // any file of the folder
      {"a.bse", 5000, 10, {cTypeResCodeRs, cResCodeBeyondEnd}},
      {"a.bse", 0xFFFFFFFF, 10, {cTypeResCodeRs, cResCodeBeyondEnd}},
      {"c.bse", 0, 10, {cTypeResCodeRs, cResCodeUnknownFile}},
      {"sub/secret.bse", 0, 10, {cTypeResCodeRs, cResCodeUnknownFile}},
      {"../" + fFolder.filename().string() + "/a.bse",
       0,
       10,
       {cTypeResCodeRs, cResCodeUnknownFile}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " at " + std::to_string(c.position));
    h.pieces.clear();
    h.Send(PortionRequest(c.name, c.position, c.count));
    Bytes expected = c.expected;
    // Data expectations are listed bare and get the data type byte added here; result-code
    // expectations already begin with cTypeResCodeRs.
    if (expected.empty() || expected[0] != cTypeResCodeRs)
      expected.insert(expected.begin(), cTypeData);
    EXPECT_EQ(h.Reply(), expected);
  }
  // The log keeps the decoded position and count even for a refused request; the last case, the
  // '..' name, is logged with 0 and 10.
  const auto last = h.model.Requests().back();
  EXPECT_EQ(last.Kind, TRequestKind::rkGetFilePortion);
  EXPECT_EQ(last.Position, 0u);
  EXPECT_EQ(last.Count, 10u);

  h.pieces.clear();
  // Two bytes are far short of the 41-byte layout, so the request gets a bad-request code.
  h.Send({cTypeGetFilePortion, 'a'});  // a request cut short
  EXPECT_EQ(h.Reply(), (Bytes{cTypeResCodeRs, cResCodeBadRequest}));
}

// On both links the model accepts requests with either a zero or a computed CRC, and its replies
// carry a zero CRC only when the model is built with zeroCrc.
TEST(RecorderModel, FramesInAndOutFollowTheLinksCrcRule) {
  for (bool zeroCrc : {true, false}) {
    SCOPED_TRACE(zeroCrc ? "USB" : "Bluetooth LE");
    Harness h(zeroCrc);
    // A request split into single bytes after noise, a request with a real CRC, and one with a
    // wrong CRC (dropped).
    Bytes input = {0x00, 0x10, 0x33, 0x10};
    const Bytes first = Request(Command(cCmdGetBatteryInfo), true);
    const Bytes second = Request(Command(cCmdGetOperationMode), false);
    const Bytes broken = [] {
      Bytes frame = Request(Command(cCmdGetRecInfo), false);
      // Changing the last byte makes the frame fail its check, so the model drops it and counts it
      // in RejectedFrames.
      frame[frame.size() - 1] ^= 0xFF;
      return frame;
    }();
    for (const auto* part : {&first, &second, &broken})
      input.insert(input.end(), part->begin(), part->end());
    // Feeding one byte at a time checks that the model joins a frame across many Receive calls and
    // skips the leading noise.
    for (uint8_t byte : input) h.model.Receive(&byte, 1);

    const auto frames = h.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload[0], cTypeBatteryInfo);
    EXPECT_EQ(frames[1].payload[0], cTypeOperationMode);
    for (const auto& frame : frames) {
      // The scanner accepts the reply frames even when their CRC is zero.
      EXPECT_EQ(frame.check, rcxframe::TFrameCheck::accepted);
      EXPECT_EQ(frame.crc == 0, zeroCrc);
    }
    EXPECT_EQ(h.model.RejectedFrames(), 1);
  }
}

TEST(RecorderModel, FaultKnobsBreakRepliesAsConfigured) {
  const Bytes file = Pattern(10000);
  // Adds a 10000-byte file, applies the faults, then asks for four 2048-byte portions at 0, 2048,
  // 4096 and 6144.
  auto withFile = [&](Harness& h, const TRecorderFaults& faults) {
    h.model.AddFile("rec.bse", file, TDateTimeRec{1, 1, 2025, 0, 0, 0});
    h.model.SetFaults(faults);
    for (uint32_t p = 0; p < 4; ++p) h.Send(PortionRequest("rec.bse", p * 2048, 2048));
  };
  {
    SCOPED_TRACE("no reply to one portion, event before another, short portions");
    Harness h;
    TRecorderFaults faults;
    // Portion indexes count from 0, so the second request gets no reply and an event frame comes
    // before the third. Each portion is cut to 1000 bytes, so the four requests give four frames:
    // data, event, data from 4096, data from 6144.
    faults.NoReplyToPortion = 1;
    faults.EventBeforePortion = 2;
    faults.EventCode = 4;
    faults.MaxPortionBytes = 1000;
    withFile(h, faults);
    const auto frames = h.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].payload, DataReply(file.begin(), file.begin() + 1000));
    EXPECT_EQ(frames[1].payload, (Bytes{cTypeEvent, 4}));
    EXPECT_EQ(frames[2].payload.size(), 1001u);
    EXPECT_EQ(frames[2].payload[1], file[4096]);
    // The request that got no reply is still logged.
    EXPECT_EQ(h.model.Requests().size(), 4u);
  }
  {
    SCOPED_TRACE("disconnect after two portions");
    Harness h;
    int disconnects = 0;
    h.model.SetOnDisconnect([&] { ++disconnects; });
    TRecorderFaults faults;
    // After two portion replies the model disconnects and calls the handler once. It then sends
    // nothing, not even an event, until Reconnect is called.
    faults.DisconnectAfterPortions = 2;
    withFile(h, faults);
    EXPECT_EQ(h.Frames().size(), 2u);
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(h.model.Disconnected());
    h.model.SendEvent(2);
    EXPECT_EQ(h.Frames().size(), 2u);
    h.model.Reconnect();
    h.Send(Command(cCmdGetBatteryInfo));
    EXPECT_EQ(h.Frames().size(), 3u);
  }
  {
    SCOPED_TRACE("garbage and split frames");
    Harness h;
    TRecorderFaults faults;
    // With 23 garbage bytes and output pieces of at most 5 bytes, the output must still reassemble
    // into the four data frames.
    faults.GarbageBytes = 23;
    faults.SplitFrameBytes = 5;
    withFile(h, faults);
    for (const auto& piece : h.pieces) EXPECT_LE(piece.size(), 5u);
    const auto frames = h.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3].payload, DataReply(file.begin() + 6144, file.begin() + 8192));
  }
  {
    // The recorder-info request gets no reply. The battery reply arrives with a bad CRC, the wrong
    // class mode and the wrong record type, but keeps its record size.
    SCOPED_TRACE("bad CRC, wrong class mode, wrong record type, no reply to one kind");
    Harness h;
    TRecorderFaults faults;
    faults.BadCrc = true;
    faults.WrongClassMode = true;
    faults.WrongRecordType = {TRequestKind::rkGetBatteryInfo};
    faults.NoReplyTo = {TRequestKind::rkGetRecInfo};
    h.model.SetFaults(faults);
    h.Send(Command(cCmdGetRecInfo));
    h.Send(Command(cCmdGetBatteryInfo));
    const auto frames = h.Frames();
    ASSERT_EQ(frames.size(), 1u);
    // The scanner still returns a frame whose CRC is wrong, marked badCrc, so Frames keeps it.
    EXPECT_EQ(frames[0].check, rcxframe::TFrameCheck::badCrc);
    EXPECT_EQ(frames[0].classMode, cWrongClassMode);
    EXPECT_EQ(frames[0].payload[0], cWrongRecordType);
    EXPECT_EQ(frames[0].payload.size(), 1 + sizeof(TBatteryRec));
  }
}

}  // namespace
