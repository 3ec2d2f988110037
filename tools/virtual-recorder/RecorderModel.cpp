/*
 * Plays a recorder on the RCX frame protocol. Receive gathers bytes and scans them for frames. For
 * each accepted frame, HandleFrame has Answer build a reply from fState and the served files, logs
 * the request, and sends the reply through SendPayload and Emit to the output callback, applying
 * the configured faults. Every public method takes fLock, and the private handlers run with it
 * held. The output callback is therefore called under fLock and must not call the model's locking
 * methods. Served files are the in-memory ones from AddFile, searched first, and the folder's .bse
 * files, re-read on each listing, filesystem query and failed lookup. After a disconnect, input is
 * ignored until Reconnect.
 */
#include "RecorderModel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "protocol/RcxFrame.h"

namespace {

// The request log is for tests and diagnostics; a long-running recorder keeps only the newest.
constexpr size_t cMaxRequestLog = 100000;
constexpr size_t cWireNameSize = 32;
// A portion request is one type byte, a 32-byte name, a 4-byte position and a 4-byte count: 41
// bytes.
constexpr size_t cPortionRequestSize = 1 + cWireNameSize + 4 + 4;
// The largest portion one reply frame can carry after its record type.
constexpr uint32_t cMaxPortionBytes = rcxframe::cMaxPayloadSize - 1;

// The payload is the type byte followed by the record's bytes as laid out in memory on this
// machine.
template <typename T>
std::vector<uint8_t> Reply(uint8_t type, const T& record) {
  std::vector<uint8_t> payload(1 + sizeof(T));
  payload[0] = type;
  std::memcpy(payload.data() + 1, &record, sizeof(T));
  return payload;
}

std::vector<uint8_t> ResultCode(uint8_t code) {
  return {cTypeResCodeRs, code};
}

// Reads a little-endian 32-bit value.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A name as it travels: 8-bit text in the system code page, cut at 32 bytes.
std::string WireName(const std::string& utf8) {
  std::string name = Utf8ToAnsi(utf8);
  // Names that agree in their first 32 bytes become equal, and FindFile then serves the first of
  // them.
  if (name.size() > cWireNameSize) name.resize(cWireNameSize);
  return name;
}

void PutWireText(char (&field)[cWireNameSize], const std::string& wire) {
  // The field is zero-filled first, so a name of exactly 32 bytes has no terminator; AnswerPortion
  // reads names with strnlen for that reason.
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, wire.data(), std::min(wire.size(), sizeof(field)));
}

TDateTimeRec LocalDateTimeRec(std::time_t time) {
  std::tm tm{};
  localtime_r(&time, &tm);
  TDateTimeRec rec{};
  rec.day = static_cast<uint8_t>(tm.tm_mday);
  rec.month = static_cast<uint8_t>(tm.tm_mon + 1);
  rec.year = static_cast<uint16_t>(tm.tm_year + 1900);
  rec.hour = static_cast<uint8_t>(tm.tm_hour);
  rec.minute = static_cast<uint8_t>(tm.tm_min);
  rec.second = static_cast<uint8_t>(tm.tm_sec);
  return rec;
}

// Noise that holds false frame starts (a start byte with a wrong header checksum) and ends with
// six bytes free of start bytes, so that it can never join the real frame after it into a header.
std::vector<uint8_t> Garbage(size_t size) {
  static const uint8_t pattern[] = {0x10, 0x01, 0x0E, 0x00, 0x07, 0x2A, 0x00, 0x5A, 0xFF, 0x10};
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = pattern[i % sizeof(pattern)];
  // This overwrites the last six bytes, or all of them when size is six or less.
  for (size_t i = size > 6 ? size - 6 : 0; i < size; ++i) bytes[i] = 0x55;
  return bytes;
}

}  // namespace

const char* RequestKindName(TRequestKind kind) {
  switch (kind) {
    case TRequestKind::rkGetRecordingState:
      return "GetRecordingState";
    case TRequestKind::rkGetEcgParams:
      return "GetEcgParams";
    case TRequestKind::rkGetFileSystemInfo:
      return "GetFileSystemInfo";
    case TRequestKind::rkGetHolterParams:
      return "GetHolterParams";
    case TRequestKind::rkStopRecording:
      return "StopRecording";
    case TRequestKind::rkGetRecInfo:
      return "GetRecInfo";
    case TRequestKind::rkGetBatteryInfo:
      return "GetBatteryInfo";
    case TRequestKind::rkGetOperationMode:
      return "GetOperationMode";
    case TRequestKind::rkSetOperationMode:
      return "SetOperationMode";
    case TRequestKind::rkGetHolterFileList:
      return "GetHolterFileList";
    case TRequestKind::rkGetFilePortion:
      return "GetFilePortion";
    case TRequestKind::rkUnknown:
      break;
  }
  return "Unknown";
}

// A file the recorder serves: held in memory, or read from disk at each portion.
struct TRecorderModel::TServedFile {
  std::string WireName;
  uint32_t Size = 0;
  TDateTimeRec Time{};
  std::vector<uint8_t> Data;
  std::string Path;  // empty for a file in memory

  // Copies up to count bytes from position; returns how many were copied.
  size_t ReadAt(uint32_t position, uint32_t count, uint8_t* out) const {
    // The caller guarantees position < Size. n is the requested count clamped to the bytes left.
    const size_t n = std::min<size_t>(count, Size - position);
    if (Path.empty()) {
      std::memcpy(out, Data.data() + position, n);
      return n;
    }
    // A disk file is opened again for each portion, so it reflects the file as it is now. If it
    // cannot be opened, no bytes are copied.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(position + done));
      // Short reads are continued; an error or end of file stops early and returns fewer bytes
      // than n.
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    ::close(fd);
    return done;
  }
};

// fZeroCrc is handed to rcxframe::Build for every frame except those whose CRC is being spoiled.
TRecorderModel::TRecorderModel(bool zeroCrc) : fZeroCrc(zeroCrc) {}

TRecorderModel::~TRecorderModel() = default;

void TRecorderModel::SetOnOutput(TOutputProc v) {
  std::lock_guard<std::mutex> lock(fLock);
  fOnOutput = std::move(v);
}

void TRecorderModel::SetOnDisconnect(std::function<void()> v) {
  std::lock_guard<std::mutex> lock(fLock);
  fOnDisconnect = std::move(v);
}

TRecorderState TRecorderModel::State() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fState;
}

void TRecorderModel::SetState(const TRecorderState& v) {
  std::lock_guard<std::mutex> lock(fLock);
  fState = v;
}

TRecorderFaults TRecorderModel::Faults() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fFaults;
}

void TRecorderModel::SetFaults(const TRecorderFaults& v) {
  std::lock_guard<std::mutex> lock(fLock);
  fFaults = v;
}

void TRecorderModel::SetFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> lock(fLock);
  fFolder = Folder;
  RescanFolder();
}

void TRecorderModel::AddFile(const std::string& Name, std::vector<uint8_t> Data,
                             const TDateTimeRec& Time) {
  // The protocol's 32-bit size field bounds what can be served.
  if (Data.size() > UINT32_MAX)
    throw EArgumentError("A recorder file holds at most 4294967295 bytes");
  // The file is built before the lock is taken; the lock guards only the insertion.
  auto file = std::make_shared<TServedFile>();
  file->WireName = WireName(Name);
  file->Size = static_cast<uint32_t>(Data.size());
  file->Time = Time;
  file->Data = std::move(Data);
  std::lock_guard<std::mutex> lock(fLock);
  fMemoryFiles.push_back(std::move(file));
}

void TRecorderModel::ClearFiles() {
  std::lock_guard<std::mutex> lock(fLock);
  fMemoryFiles.clear();
  // Clearing the files also forgets the folder, so nothing is served until files or a folder are
  // given again.
  fFolder.clear();
  fFolderFiles.clear();
}

std::vector<TRequestRecord> TRecorderModel::Requests() const {
  std::lock_guard<std::mutex> lock(fLock);
  return {fRequests.begin(), fRequests.end()};
}

std::vector<TRequestKind> TRecorderModel::RequestKinds() const {
  std::lock_guard<std::mutex> lock(fLock);
  std::vector<TRequestKind> kinds;
  for (const auto& request : fRequests) kinds.push_back(request.Kind);
  return kinds;
}

void TRecorderModel::ClearRequests() {
  std::lock_guard<std::mutex> lock(fLock);
  fRequests.clear();
}

int TRecorderModel::RejectedFrames() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fRejectedFrames;
}

bool TRecorderModel::Disconnected() const {
  std::lock_guard<std::mutex> lock(fLock);
  return fDisconnected;
}

void TRecorderModel::Reconnect() {
  std::lock_guard<std::mutex> lock(fLock);
  fDisconnected = false;
  // The portion counters restart, so NoReplyToPortion, EventBeforePortion and
  // DisconnectAfterPortions count anew from the next portion request. Any half-received frame is
  // dropped.
  fPortionRequests = 0;
  fPortionsAnswered = 0;
  fInput.clear();
}

void TRecorderModel::Receive(const void* Data, size_t Size) {
  std::function<void()> disconnected;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // Bytes that arrive while disconnected are discarded, not buffered.
    if (fDisconnected || Size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    fInput.insert(fInput.end(), bytes, bytes + Size);
    // start tracks the bytes Scan has consumed; they are erased once after the loop rather than
    // after each frame.
    size_t start = 0;
    rcxframe::TFrame frame;
    while (!fDisconnected) {
      size_t consumed = 0;
      const auto result =
          rcxframe::Scan(fInput.data() + start, fInput.size() - start, consumed, frame);
      start += consumed;
      if (result == rcxframe::TScanResult::needMore) break;
      if (frame.check != rcxframe::TFrameCheck::accepted) {
        ++fRejectedFrames;
        continue;
      }
      HandleFrame(frame.payload);
      // The disconnect callback is copied under the lock and called after it is released, so it
      // may call back into the model.
      if (fDisconnected) disconnected = fOnDisconnect;
    }
    // What is left is at most one unfinished frame (Scan drops everything before a possible
    // start), so the buffer stays bounded by the largest frame.
    fInput.erase(fInput.begin(), fInput.begin() + static_cast<std::ptrdiff_t>(start));
    // Bytes that followed the frame causing the disconnect are dropped.
    if (fDisconnected) fInput.clear();
  }
  if (disconnected) disconnected();
}

void TRecorderModel::SendEvent(uint8_t Code) {
  std::lock_guard<std::mutex> lock(fLock);
  if (fDisconnected) return;
  // Events bypass the reply faults and the request log.
  SendPayload({cTypeEvent, Code}, false);
}

void TRecorderModel::HandleFrame(const std::vector<uint8_t>& payload) {
  TRequestRecord record;
  record.Payload = payload;
  bool disconnectAfter = false;
  // Answer sets record.Kind, which the fault checks below depend on.
  std::vector<uint8_t> reply = Answer(payload, record, disconnectAfter);

  // A suppressed request is still logged, only not answered.
  bool answer = !fFaults.NoReply && !fFaults.NoReplyTo.count(record.Kind);
  if (record.Kind == TRequestKind::rkGetFilePortion) {
    // The index is 0-based and counts every portion request since construction or Reconnect,
    // answered or not; NoReplyToPortion = 2 drops the third one.
    const int index = fPortionRequests++;
    if (index == fFaults.NoReplyToPortion) answer = false;
    // The event goes out just before the reply of that portion.
    if (answer && index == fFaults.EventBeforePortion)
      SendPayload({cTypeEvent, fFaults.EventCode}, false);
  }
  if (fRequests.size() >= cMaxRequestLog) fRequests.pop_front();
  fRequests.push_back(std::move(record));
  if (!answer) return;
  // Only the reply's record type byte is replaced; the logged request just pushed supplies the
  // kind.
  if (fFaults.WrongRecordType.count(fRequests.back().Kind)) reply[0] = cWrongRecordType;
  // The delay is taken with fLock held, so every other call on the model waits as well.
  if (fFaults.LatencyMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(fFaults.LatencyMs));
  SendPayload(reply, true);
  // Only data replies count, and the disconnect comes after the reply is sent. With 3, the third
  // answered portion is delivered and then the link goes quiet; a negative value never
  // disconnects.
  if (disconnectAfter && fFaults.DisconnectAfterPortions >= 0 &&
      ++fPortionsAnswered >= fFaults.DisconnectAfterPortions) {
    fDisconnected = true;
  }
}

std::vector<uint8_t> TRecorderModel::Answer(const std::vector<uint8_t>& request,
                                            TRequestRecord& record, bool& portionAnswered) {
  if (request.empty()) return ResultCode(cResCodeBadRequest);
  switch (request[0]) {
    case cTypeCommand:
      if (request.size() < 3) return ResultCode(cResCodeBadRequest);
      // The command code is a little-endian 16-bit value in bytes 1 and 2; a command shorter than
      // that leaves the kind unset.
      return AnswerCommand(static_cast<uint16_t>(request[1] | (request[2] << 8)), record);
    case cTypeOperationMode:
      record.Kind = TRequestKind::rkSetOperationMode;
      if (request.size() < 2) return ResultCode(cResCodeBadRequest);
      // Any mode byte is accepted and reported back by later GetOperationMode requests.
      fState.OperationMode = request[1];
      return ResultCode(cResCodeOk);
    case cTypeGetHolterFileList:
      record.Kind = TRequestKind::rkGetHolterFileList;
      return AnswerFileList();
    case cTypeGetFilePortion: {
      record.Kind = TRequestKind::rkGetFilePortion;
      auto reply = AnswerPortion(request, record);
      // Result-code answers, such as unknown file or beyond end, do not count as answered
      // portions.
      portionAnswered = reply[0] == cTypeData;
      return reply;
    }
    default:
      return ResultCode(cResCodeBadRequest);
  }
}

std::vector<uint8_t> TRecorderModel::AnswerCommand(uint16_t code, TRequestRecord& record) {
  const TRecorderState& s = fState;
  switch (code) {
    case cCmdGetRecordingState: {
      record.Kind = TRequestKind::rkGetRecordingState;
      TRecordingState rec{};
      rec.rStartTime = s.RecordingStart;
      rec.rDuration = s.RecordingDuration;
      rec.rStartCode = s.StartCode;
      return Reply(cTypeRecordingState, rec);
    }
    case cCmdGetEcgParams: {
      record.Kind = TRequestKind::rkGetEcgParams;
      TEcgParamsRec rec{};
      rec.rMeasFreq = s.MeasFreq;
      rec.rCableType = s.CableCode;
      rec.rFilterCode = s.FilterCode;
      rec.rRecordDuration = s.RecordDuration;
      rec.rElectrodeControlEnable = s.ElectrodeControlEnable;
      rec.rReconstructionMethod = s.ReconstructionMethod;
      return Reply(cTypeEcgParams, rec);
    }
    case cCmdGetFileSystemInfo: {
      record.Kind = TRequestKind::rkGetFileSystemInfo;
      // The folder is re-read so the count and space reflect the files on disk now.
      RescanFolder();
      uint64_t used = 0;
      int32_t count = 0;
      for (const auto* list : {&fMemoryFiles, &fFolderFiles})
        for (const auto& file : *list) {
          used += file->Size;
          ++count;
        }
      TFileSystemInfoRec rec{};
      rec.rCapacity = s.FlashCapacity;
      // Free space is clamped at 0 when the served files exceed the capacity, for example 150 used
      // of 100.
      rec.rFreeSpace = used < s.FlashCapacity ? s.FlashCapacity - used : 0;
      rec.rFilesCount = count;
      return Reply(cTypeFileSystemInfo, rec);
    }
    case cCmdGetHolterParams: {
      record.Kind = TRequestKind::rkGetHolterParams;
      THolterParamsRec rec{};
      rec.rMeasFreq = s.MeasFreq;
      rec.rCableType = s.CableCode;
      rec.rFilterCode = s.FilterCode;
      rec.rInvDuration = s.InvDuration;
      rec.rElectrodeControlEnable = s.ElectrodeControlEnable;
      return Reply(cTypeHolterParams, rec);
    }
    case cCmdStopRecording:
      record.Kind = TRequestKind::rkStopRecording;
      // Stopping only clears StartCode; other recording fields keep their values.
      fState.StartCode = 0;
      return ResultCode(cResCodeOk);
    case cCmdGetRecInfo: {
      record.Kind = TRequestKind::rkGetRecInfo;
      TRecInfoRec rec{};
      PutWireText(rec.rName, WireName(s.Name));
      rec.rModel = s.Model;
      rec.rModification = s.Modification;
      rec.rSerial = s.Serial;
      rec.rFWVersion = s.FirmwareVersion;
      rec.rProtocolVersion = s.ProtocolVersion;
      rec.rManufDate = s.ManufDate;
      rec.rFwEcgModuleVersion = s.EcgModuleFirmware;
      rec.rEcgModuleProtoVersion = s.EcgModuleProtocol;
      rec.rManufacturer = s.Manufacturer;
      return Reply(cRecInfoRecType, rec);
    }
    case cCmdGetBatteryInfo: {
      record.Kind = TRequestKind::rkGetBatteryInfo;
      TBatteryRec rec{};
      rec.rVoltage = s.BatteryVoltage;
      rec.rCharged = s.BatteryCharged;
      rec.rBattaryStatus = s.BatteryStatus;
      return Reply(cTypeBatteryInfo, rec);
    }
    case cCmdGetOperationMode:
      record.Kind = TRequestKind::rkGetOperationMode;
      // The mode is answered under the same record type that sets it.
      return {cTypeOperationMode, s.OperationMode};
    default:
      return ResultCode(cResCodeBadRequest);
  }
}

std::vector<uint8_t> TRecorderModel::AnswerFileList() {
  RescanFolder();
  // Only one file is listed: the first in-memory file, otherwise the first folder file in path
  // order. With none, the reply is the no-file code.
  const TServedFile* file = !fMemoryFiles.empty()   ? fMemoryFiles.front().get()
                            : !fFolderFiles.empty() ? fFolderFiles.front().get()
                                                    : nullptr;
  if (!file) return ResultCode(cResCodeNoFile);
  TFileInfoRec rec{};
  PutWireText(rec.rName, file->WireName);
  rec.rSize = file->Size;
  rec.rTime = file->Time;
  return Reply(cTypeFileInfo, rec);
}

std::vector<uint8_t> TRecorderModel::AnswerPortion(const std::vector<uint8_t>& request,
                                                   TRequestRecord& record) {
  // A request shorter than 41 bytes is rejected before the log record gets its name, position and
  // count.
  if (request.size() < cPortionRequestSize) return ResultCode(cResCodeBadRequest);
  const char* nameField = reinterpret_cast<const char*>(request.data() + 1);
  const std::string wireName(nameField, strnlen(nameField, cWireNameSize));
  record.FileName = AnsiToUtf8(wireName);
  record.Position = ReadU32(request.data() + 1 + cWireNameSize);
  record.Count = ReadU32(request.data() + 1 + cWireNameSize + 4);

  // The name is only ever compared with the names of the served files, never used as a path.
  const TServedFile* file = FindFile(wireName);
  if (!file) return ResultCode(cResCodeUnknownFile);
  // A position equal to the size is already beyond the end, so every portion of an empty file is
  // refused.
  if (record.Position >= file->Size) return ResultCode(cResCodeBeyondEnd);
  // The count is the smallest of the requested count, what one frame can carry, the fault limit
  // when set, and the bytes left. For example, 4096 asked at 99000 of a 100000-byte file gives at
  // most 1000. A count of 0 yields a data reply with no bytes.
  uint32_t count = std::min(record.Count, cMaxPortionBytes);
  if (fFaults.MaxPortionBytes > 0) count = std::min(count, fFaults.MaxPortionBytes);
  count = std::min(count, file->Size - record.Position);
  std::vector<uint8_t> reply(1 + count);
  reply[0] = cTypeData;
  const size_t got = file->ReadAt(record.Position, count, reply.data() + 1);
  // A file that shrank or vanished on disk since it was listed answers with what was left.
  reply.resize(1 + got);
  return reply;
}

void TRecorderModel::RescanFolder() {
  fFolderFiles.clear();
  if (fFolder.empty()) return;
  std::error_code ec;
  std::vector<std::filesystem::path> paths;
  // With the error_code overload, a missing or unreadable folder yields no entries instead of
  // throwing. Entries whose type cannot be read are skipped, and the extension match is
  // case-sensitive.
  for (const auto& entry : std::filesystem::directory_iterator(fFolder, ec)) {
    std::error_code entryError;
    if (entry.is_regular_file(entryError) && entry.path().extension() == ".bse")
      paths.push_back(entry.path());
  }
  // Sorting makes the served order, and so the single listed file, independent of the directory's
  // own order.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    struct stat st {};
    // A file the 32-bit size field cannot describe is not served.
    if (::stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX) continue;
    auto file = std::make_shared<TServedFile>();
    file->WireName = WireName(path.filename().string());
    file->Size = static_cast<uint32_t>(st.st_size);
    // The modification time is reported in local time.
    file->Time = LocalDateTimeRec(st.st_mtime);
    file->Path = path.string();
    fFolderFiles.push_back(std::move(file));
  }
}

const TRecorderModel::TServedFile* TRecorderModel::FindFile(const std::string& wireName) {
  // Served files are searched first; only when nothing matches is the folder re-read and searched
  // once more.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto* list : {&fMemoryFiles, &fFolderFiles})
      for (const auto& file : *list)
        if (file->WireName == wireName) return file.get();
    // The folder may have changed since it was last read.
    if (pass == 0 && !fFolder.empty()) RescanFolder();
  }
  return nullptr;
}

void TRecorderModel::SendPayload(const std::vector<uint8_t>& payload, bool applyReplyFaults) {
  const bool badCrc = applyReplyFaults && fFaults.BadCrc;
  const uint8_t classMode =
      applyReplyFaults && fFaults.WrongClassMode ? cWrongClassMode : rcxframe::cDefaultClassMode;
  std::vector<uint8_t> frame =
      rcxframe::Build(payload.data(), payload.size(), classMode, fZeroCrc && !badCrc);
  if (badCrc) {
    const size_t at = frame.size() - rcxframe::cCrcSize;
    uint32_t crc = ReadU32(frame.data() + at) ^ 0x5A5A5A5Au;
    if (crc == 0) crc = 1;
    // The altered CRC is written back little-endian in place of the original.
    for (int k = 0; k < 4; ++k) frame[at + k] = static_cast<uint8_t>(crc >> (8 * k));
  }
  if (applyReplyFaults && fFaults.GarbageBytes > 0) {
    // The noise goes in front of the frame, so the receiver must skip it to find the real frame.
    std::vector<uint8_t> noisy = Garbage(fFaults.GarbageBytes);
    noisy.insert(noisy.end(), frame.begin(), frame.end());
    frame = std::move(noisy);
  }
  Emit(frame);
}

void TRecorderModel::Emit(const std::vector<uint8_t>& bytes) {
  // Without a callback, output is dropped.
  if (!fOnOutput) return;
  // Each piece is a separate callback call, with the last one shorter; a 10-byte frame with pieces
  // of 4 arrives as 4, 4 and 2 bytes.
  const size_t piece = fFaults.SplitFrameBytes > 0 ? fFaults.SplitFrameBytes : bytes.size();
  for (size_t at = 0; at < bytes.size(); at += piece)
    fOnOutput(bytes.data() + at, std::min(piece, bytes.size() - at));
}
