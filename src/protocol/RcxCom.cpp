/*
 * Implements the recorder protocol on top of the base communicator: framing, commands, recorder
 * status and file transfer. Public calls either queue a mode with AddMode, packing per-call
 * arguments into a TFileRequest, or run a request at once through RunSynchronously. On the worker,
 * ExecMode copies the queued arguments into fields and dispatches. Each request goes out through
 * SendPacket, which discards stale input, transmits and starts the reply timer, and then waits in
 * ExecRecvPacked, which skips event frames. fRequestLock keeps modes and synchronous requests from
 * interleaving on the link, results reach the main thread through RunOnUiThread, and separate
 * locks guard the records, the file list and the file-data handlers.
 */
#include "protocol/RcxCom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/DebugOutput.h"
#include "platform/Exceptions.h"
#include "protocol/RcxFrame.h"

namespace {

// Three bytes: the command type, then the command number low byte first; for example 0x1234 gives
// {cTypeCommand, 0x34, 0x12}.
std::vector<uint8_t> CommandPayload(uint16_t command) {
  return {cTypeCommand, static_cast<uint8_t>(command & 0xFF), static_cast<uint8_t>(command >> 8)};
}

// Appends the least significant byte first: 0x01020304 is appended as 04 03 02 01.
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// A reply shorter than the record leaves the rest of the value-initialised record at zero, and a
// longer one is cut to the record size. An impossible date or time, such as month 0 from a zeroed
// record, gives rFileTime 0 instead of failing.
TFileInfo FileInfoFromRecord(const uint8_t* data, size_t size) {
  TFileInfoRec rec{};
  // Never copies more than the record holds, whatever the reply length.
  std::memcpy(&rec, data, std::min(size, sizeof rec));
  TFileInfo info;
  info.rName = Trim(AnsiToUtf8(std::string_view(rec.rName, sizeof rec.rName)));
  info.rFileSize = rec.rSize;
  TDateTime date = 0, time = 0;
  if (TryEncodeDate(rec.rTime.year, rec.rTime.month, rec.rTime.day, date) &&
      TryEncodeTime(rec.rTime.hour, rec.rTime.minute, rec.rTime.second, 0, time))
    info.rFileTime = date + time;
  else
    info.rFileTime = 0;
  return info;
}

}  // namespace

TRCXCommunicator::TRCXCommunicator() = default;

TRCXCommunicator::~TRCXCommunicator() {
  // Stops the worker before any member is destroyed, so no mode runs on a half-destroyed object.
  ShutdownWorker();
}

// ---------------------------------------------------------------------------------------------
// Framing

uint32_t TRCXCommunicator::CalcCrc(const void* Data, int32_t Size) const {
  // When fCrc320 is set, the CRC field is 0 rather than computed. A negative size is treated as 0.
  if (fCrc320.load()) return 0;
  return rcxframe::Crc32(Data, static_cast<size_t>(std::max(Size, 0)));
}

std::unique_ptr<TMemoryStream> TRCXCommunicator::MakePacket(const void* Payload,
                                                            int32_t Size) const {
  // The class mode and the CRC flag go into the frame, so Check on the receiving side must use the
  // same FrameRule.
  const auto frame =
      rcxframe::Build(Payload, static_cast<size_t>(std::max(Size, 0)), fClassMode, fCrc320.load());
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(frame.data(), static_cast<int64_t>(frame.size()));
  // Rewound so that the whole frame is read from its start.
  stream->SetPosition(0);
  return stream;
}

// The frame is kept in fPacketStream, so its memory stays valid while TxData passes it to the
// transmit callback.
void TRCXCommunicator::SendPacket(const void* Payload, int32_t Size) {
  LogMessage(3, "send-packet size=" + std::to_string(Size));
  fPacketAtempt = 0;
  fPacketStream = MakePacket(Payload, Size);
  // Received bytes left over from before this request are consumed now, so that they cannot pass
  // for its reply.
  SettleInput();
  TxData(fPacketStream->Memory(), static_cast<int32_t>(fPacketStream->Size()));
}

void TRCXCommunicator::TxData(const void* Data, int32_t Size) {
  TBaseCommunicator::TxData(Data, Size);
  // Every transmit restarts the reply timer with fTimeOut, so callers set fTimeOut before sending.
  StartTimer(static_cast<uint32_t>(fTimeOut));
}

// Scans the unread bytes from CurrentPos to ReceivedSize for whole frames. Accepted event frames
// are handled through CheckEvent, which may queue a recorder-info refresh. Everything else,
// including a trailing partial frame, is dropped when the read position jumps to the end. If the
// ring no longer holds those bytes, they are skipped without a scan.
void TRCXCommunicator::SettleInput() {
  const int64_t from = CurrentPos();
  const int64_t to = ReceivedSize();
  std::vector<uint8_t> pending;
  if (to > from && PeekReceived(from, to, pending)) {
    size_t offset = 0;
    rcxframe::TFrame frame;
    size_t consumed = 0;
    while (rcxframe::Scan(pending.data() + offset, pending.size() - offset, consumed, frame,
                          FrameRule()) == rcxframe::TScanResult::frame) {
      offset += consumed;
      if (frame.check == rcxframe::TFrameCheck::accepted && !frame.payload.empty())
        CheckEvent(frame.payload);
    }
  }
  // max keeps the read position from moving backwards.
  SetCurrentPos(std::max(from, to));
}

// Searches for a frame header one byte at a time. A failed match steps back cHeaderSize - 1, so
// the next read starts one byte after the previous one. It then reads the header plus payload into
// InBuffer, followed by the CRC. Returns false once a read gives 0 (after an abort) or on a CRC
// error.
bool TRCXCommunicator::RecvPacked(std::vector<uint8_t>& Payload) {
  uint8_t header[rcxframe::cHeaderSize];
  for (;;) {
    LogMessage(3, "recv-packed-2 start read");
    if (DoRead(header, rcxframe::cHeaderSize) == 0) {
      LogMessage(1, "recv-packed-2 nRead = 0");
      return false;
    }
    if (rcxframe::IsHeader(header)) break;
    SeekInput(-(rcxframe::cHeaderSize - 1));
  }
  // Steps back over the header, so that DoReadIn puts the header itself at the start of InBuffer,
  // where Check and frame[4] expect it.
  SeekInput(-rcxframe::cHeaderSize);
  const int32_t length = rcxframe::FrameLength(header);
  const int32_t body = length - rcxframe::cCrcSize;
  LogMessage(3, "recv-packed packet body: size=" + std::to_string(body));
  const int32_t count = DoReadIn(body);
  LogMessage(3, "recv-packed packet body recv=" + std::to_string(count));
  // 0 means the mode was aborted while waiting.
  if (count == 0) return false;
  // The CRC field goes behind the body, so that the frame lies whole in the buffer.
  uint8_t* frame = InBuffer();
  if (DoRead(frame + body, rcxframe::cCrcSize) == 0) return false;
  const rcxframe::TFrameCheck check = rcxframe::Check(frame, FrameRule());
  // A bad CRC aborts the running mode and drops the frame.
  if (check == rcxframe::TFrameCheck::badCrc) {
    const uint32_t crc = rcxframe::CrcField(frame);
    LogMessage(1, "recv-packed CRC error crc=" + std::to_string(crc));
    AbortWithError(
        rcErrorCrc, true,
        "recv-packed-2 ErrorCRC size=" + std::to_string(count) + ", crc=" + std::to_string(crc));
    return false;
  }
  if (check == rcxframe::TFrameCheck::wrongClassMode)
    AbortWithError(rcErrorClassMode, true, "ErrorClassMode: " + std::to_string(frame[5]));
  LogMessage(3, "recv-packed copy data");
  // frame[4] gives the header length, so the payload is the bytes from there up to the CRC. An
  // empty payload still returns true but is not passed to DoRecvPacket.
  const int32_t headerLength = frame[4];
  Payload.assign(frame + headerLength, frame + body);
  if (!Payload.empty()) DoRecvPacket(Payload.data(), static_cast<int32_t>(Payload.size()));
  return true;
}

rcxframe::TFrameRule TRCXCommunicator::FrameRule() const {
  return {fClassMode, fCrc320.load()};
}

// Returns the first payload that is not an event. Events are handled and the wait goes on. A
// failed read is retried until the mode is aborted, at which point the last read's result is
// returned.
bool TRCXCommunicator::ExecRecvPacked(std::vector<uint8_t>& Payload) {
  for (;;) {
    const bool received = RecvPacked(Payload);
    LogMessage(received ? 3 : 1, received ? "exec-recv-packed: OK" : "ExecRecvPacked: Fail");
    if (Aborted()) {
      LogMessage(1, "ExecRecvPacked: break on abort");
      return received;
    }
    if (received && !CheckEvent(Payload)) return true;
  }
}

bool TRCXCommunicator::CheckEvent(const std::vector<uint8_t>& Payload) {
  // An event is a payload whose first byte is cTypeEvent. Its code is the second byte, or 0 when
  // there is none.
  if (Payload.empty() || Payload[0] != cTypeEvent) return false;
  const uint8_t code = Payload.size() > 1 ? Payload[1] : 0;
  LogMessage(1, "Event Occured " + std::to_string(code));
  procEvent(code);
  return true;
}

void TRCXCommunicator::procEvent(uint8_t EventCode) {
  // Only these three codes queue a recorder-info refresh; every other code is only logged.
  if (EventCode == 2 || EventCode == 4 || EventCode == 5) AddMode(cModeGetRecInfo);
}

void TRCXCommunicator::ExecMode(int32_t aMode) {
  // Held for the whole mode, so a synchronous request from another thread waits until the mode has
  // ended.
  std::lock_guard request(fRequestLock);
  TBaseCommunicator::ExecMode(aMode);
  // Loads this mode's own arguments into the working fields before the handler reads them.
  RestoreFileRequest();
  try {
    switch (aMode) {
      case cModeGetRecInfo:
        ReadRecorderInfo();
        break;
      case cModeGetFile:
        DownloadFile();
        break;
      case cModeGetFilePortion:
        ReadFileRange();
        break;
      case cModeGetHolterFileList:
        ReadHolterFileList();
        break;
      case cModeStopRecording:
        SendStopRecording();
        break;
      case cModeSetOperationMode:
        SendOperationMode(static_cast<uint8_t>(fRecorderOperationMode.load()));
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    LogMessage(1, e.what());
    AbortWithError(rcErrorUnknown, !Aborted(), e.what());
  }
  // Runs after every mode, including one that threw.
  FinishMode();
}

void TRCXCommunicator::RunSynchronously(const std::function<void()>& request) {
  // Shares fRequestLock with ExecMode, so the request never overlaps a running mode.
  std::lock_guard lock(fRequestLock);
  // Clears an abort left by an earlier mode, so the request does not give up at once (ClearAbort
  // leaves it set during shutdown).
  ClearAbort();
  try {
    request();
  } catch (...) {
    // On both paths the timer is stopped and the abort flag cleared, so that no timeout from this
    // request fires later and the next request starts clean.
    StopTimer();
    ClearAbort();
    throw;
  }
  StopTimer();
  ClearAbort();
}

// ---------------------------------------------------------------------------------------------
// Commands

void TRCXCommunicator::SendCommand(uint16_t command, const char* name) {
  // Sets the timeout that TxData will use for this command's reply.
  fTimeOut = fCommandTimeOut.load();
  // Once a mode is aborted its remaining requests fail without traffic: a request sent now would
  // be answered after the mode ended, where its reply could pass for the next request's.
  if (Aborted()) return;
  LogMessage(1, std::string("cmd-> ") + name);
  const auto payload = CommandPayload(command);
  SendPacket(payload.data(), static_cast<int32_t>(payload.size()));
}

// Zeroes the destination first, under fRecordsLock, so after a failure readers see a zeroed record
// rather than stale data. The copy skips the type byte and is cut to size. For example, a size of
// 8 and a 5-byte reply copy 4 bytes and leave the last 4 at zero. A null wrongTypeMessage makes a
// wrong reply type fail without aborting the mode.
bool TRCXCommunicator::RequestRecord(uint16_t command, const char* name, uint8_t replyType,
                                     void* copy, size_t size, const char* wrongTypeMessage) {
  {
    std::lock_guard guard(fRecordsLock);
    std::memset(copy, 0, size);
  }
  SendCommand(command, name);
  std::vector<uint8_t> reply;
  // SendCommand sends nothing once the mode is aborted, so that is checked again before waiting.
  if (Aborted() || !ExecRecvPacked(reply) || reply.empty()) return false;
  if (reply[0] != replyType) {
    if (wrongTypeMessage != nullptr) AbortWithError(rcErrorUnknown, true, wrongTypeMessage);
    return false;
  }
  std::lock_guard guard(fRecordsLock);
  std::memcpy(copy, reply.data() + 1, std::min(size, reply.size() - 1));
  return true;
}

// Succeeds only on a cTypeResCodeRs reply whose second byte is cResCodeOk; anything else aborts
// the mode.
bool TRCXCommunicator::RequestResult(const std::vector<uint8_t>& payload, const char* name) {
  fTimeOut = fCommandTimeOut.load();
  if (Aborted()) return false;
  LogMessage(1, std::string("cmd-> ") + name);
  SendPacket(payload.data(), static_cast<int32_t>(payload.size()));
  std::vector<uint8_t> reply;
  if (!ExecRecvPacked(reply) || reply.empty()) return false;
  // The reply has come, so its timeout must not fire later.
  StopTimer();
  if (reply[0] != cTypeResCodeRs) {
    AbortWithError(rcErrorUnknown, true, "RecType != cTypeResCodeRs");
    return false;
  }
  if (reply.size() < 2 || reply[1] != cResCodeOk) {
    AbortWithError(rcErrorUnknown, true, "RecvPacketResCode != cResCodeOk");
    return false;
  }
  return true;
}

void TRCXCommunicator::GetRecInfo() {
  AddMode(cModeGetRecInfo);
}

void TRCXCommunicator::SetRecorderOperationMode(int32_t value) {
  if (!SupportSaveParams()) {
    LogMessage(1, "Error set operation mode: recoder is not support save params");
    return;
  }
  // Stored before queueing and read again when the mode runs. So two quick calls with 1 and then 2
  // send 2 twice.
  fRecorderOperationMode.store(value);
  LogMessage(1, "Set operation mode=" + std::to_string(value));
  AddMode(cModeSetOperationMode);
}

void TRCXCommunicator::SetSyncRecoderOperationMode(uint8_t aOperationMode) {
  if (!SupportSaveParams()) {
    LogMessage(1, "Error set operation mode: recoder is not support save params");
    return;
  }
  RunSynchronously([&] { SendOperationMode(aOperationMode); });
}

void TRCXCommunicator::StopHolterInv(bool aSync) {
  // Always sends the stop at once. With aSync, another stop is also queued as a mode.
  RunSynchronously([this] { SendStopRecording(); });
  if (aSync) AddMode(cModeStopRecording);
}

void TRCXCommunicator::SendOperationMode(uint8_t mode) {
  if (RequestResult({cTypeOperationMode, mode}, "SetOperationMode")) {
    LogMessage(1, "resp-> SetOperationMode OK");
    // The completion handler runs on the main thread and only after an OK result.
    RunOnUiThread([this] {
      if (OnCompleteOperation) OnCompleteOperation(this);
    });
  }
}

void TRCXCommunicator::SendStopRecording() {
  if (RequestResult(CommandPayload(cCmdStopRecording), "StopRecording")) {
    LogMessage(1, "resp-> StopRecording OK");
    RunOnUiThread([this] {
      if (OnCompleteOperation) OnCompleteOperation(this);
    });
  }
}

void TRCXCommunicator::ReadRecorderInfo() {
  // Posts the handler named by the member pointer to the main thread. The handler is looked up
  // when the post runs, so one replaced in the meantime is the one called.
  const auto queueEvent = [this](TNotifyEvent TRCXCommunicator::*event) {
    RunOnUiThread([this, event] {
      if (this->*event) (this->*event)(this);
    });
  };

  // Must come first: every Support* check below depends on rModel from this record.
  RequestRecord(cCmdGetRecInfo, "GetRecInfo", cRecInfoRecType, &fRecInfo, sizeof fRecInfo,
                "RecType != cRecInfoRecType");
  LogMessage(1, "model #" + std::to_string(RecInfo().rModel));
  if (Aborted()) {
    // Whatever was listed before may no longer be on the recorder.
    ClearDevFileList();
    return;
  }

  // The operation mode is only read from the recorder when the model saves parameters; otherwise
  // the last stored value is kept.
  if (SupportSaveParams()) {
    LogMessage(1, "+support-save-params");
    uint8_t mode = 0;
    if (RequestRecord(cCmdGetOperationMode, "GetOperationMode", cTypeOperationMode, &mode,
                      sizeof mode, "RecType != cRecInfoRecType"))
      fRecorderOperationMode.store(mode);
    LogMessage(1, "recorder: operation-mode=" + std::to_string(fRecorderOperationMode.load()));
  }
  if (SupportStudy()) {
    LogMessage(1, "+support-study");
    if (RequestRecord(cCmdGetEcgParams, "GetEcgParams", cTypeEcgParams, &fEcgParams,
                      sizeof fEcgParams, "RecType != cRecInfoRecType")) {
      fCableType.store(EcgParams().rCableType);
      queueEvent(&TRCXCommunicator::OnEcgParamsEvent);
    }
  }
  if (SupportHolter()) {
    LogMessage(1, "+support-holter");
    if (SupportSaveParams() &&
        RequestRecord(cCmdGetRecordingState, "GetRecordingState", cTypeRecordingState,
                      &fRecordingState, sizeof fRecordingState, nullptr))
      queueEvent(&TRCXCommunicator::OnRecordingStateEvent);
    // Taken from whatever fRecordingState holds: zero after a failed request, or the earlier value
    // when the request was skipped.
    const uint8_t startCode = RecordingState().rStartCode;
    LogMessage(1, "recorder: start-code=" + std::to_string(startCode));
    if (RequestRecord(cCmdGetFileSystemInfo, "GetFileSystemInfo", cTypeFileSystemInfo,
                      &fFileSystemInfo, sizeof fFileSystemInfo, "RecType != cRecInfoRecType")) {
      // Bytes converted to MiB and rounded; for example 1572864 bytes is 1.5 and logs 2.
      const double megabytes = static_cast<double>(FileSystemInfo().rCapacity) / 1024 / 1024;
      LogMessage(1, "recv-> FileSystemInfo: " + std::to_string(std::llrint(megabytes)));
    }
    // The file list is read only in holter operation mode with start code 0. Otherwise it is
    // emptied, so an old list is not shown.
    if (fRecorderOperationMode.load() != cHolterOperationMode || startCode != 0) {
      LogMessage(1, "recorder: skip get-file-list");
      ClearDevFileList();
    } else {
      if (RequestRecord(cCmdGetHolterParams, "GetHolterParams", cTypeHolterParams, &fHolterParams,
                        sizeof fHolterParams, "RecType != cRecInfoRecType")) {
        fCableType.store(HolterParams().rCableType);
        queueEvent(&TRCXCommunicator::OnHolterParamsEvent);
      }
      ReadHolterFileList();
    }
  }
  if (RequestRecord(cCmdGetBatteryInfo, "GetBatteryInfo", cTypeBatteryInfo, &fBattery,
                    sizeof fBattery, "RecType != cTypeBatteryInfo"))
    queueEvent(&TRCXCommunicator::OnBatteryEvent);
  // Called directly on the worker thread, unlike the events above, and also after requests that
  // failed.
  if (OnRecInfoEvent) OnRecInfoEvent(this);
}

// Each accessor returns a copy under fRecordsLock, so a record the worker is filling is never seen
// half-written.
TRecInfoRec TRCXCommunicator::RecInfo() const {
  std::lock_guard guard(fRecordsLock);
  return fRecInfo;
}
TEcgParamsRec TRCXCommunicator::EcgParams() const {
  std::lock_guard guard(fRecordsLock);
  return fEcgParams;
}
THolterParamsRec TRCXCommunicator::HolterParams() const {
  std::lock_guard guard(fRecordsLock);
  return fHolterParams;
}
TRecordingState TRCXCommunicator::RecordingState() const {
  std::lock_guard guard(fRecordsLock);
  return fRecordingState;
}
TBatteryRec TRCXCommunicator::Battery() const {
  std::lock_guard guard(fRecordsLock);
  return fBattery;
}
TFileSystemInfoRec TRCXCommunicator::FileSystemInfo() const {
  std::lock_guard guard(fRecordsLock);
  return fFileSystemInfo;
}

std::string TRCXCommunicator::RecorderModel() const {
  const TRecInfoRec info = RecInfo();
  // The name is a fixed-width field, converted from ANSI and trimmed of padding.
  return Trim(AnsiToUtf8(std::string_view(info.rName, sizeof info.rName)));
}

int64_t TRCXCommunicator::RecorderMemoryCapacity() const {
  return static_cast<int64_t>(FileSystemInfo().rCapacity);
}

bool TRCXCommunicator::SupportHolter() const {
  return ModelSupportsHolter(RecInfo().rModel);
}
bool TRCXCommunicator::SupportSaveParams() const {
  return ModelSupportsSaveParams(RecInfo().rModel);
}
bool TRCXCommunicator::SupportCompressEcg() const {
  return ModelSupportsCompressEcg(RecInfo().rModel);
}

// ---------------------------------------------------------------------------------------------
// File transfer

std::vector<TFileInfo> TRCXCommunicator::DevFileList() const {
  // Returns a copy, so callers can iterate it while the worker rebuilds the list.
  std::lock_guard guard(fFileListLock);
  return fDevFileList;
}

void TRCXCommunicator::ClearDevFileList() {
  std::lock_guard guard(fFileListLock);
  fDevFileList.clear();
}

void TRCXCommunicator::GetHolterFileList() {
  AddMode(cModeGetHolterFileList);
}

void TRCXCommunicator::GetFile(const TFileInfo& aFileInfo, const std::string& aDestFileName) {
  // Each queued download carries its own file and destination, so requests queued back to back do
  // not overwrite each other.
  auto request = std::make_shared<TFileRequest>();
  request->FileInfo = aFileInfo;
  request->DestFileName = aDestFileName;
  AddMode(cModeGetFile, std::move(request));
}

void TRCXCommunicator::GetFilePortion(const std::string& aFileName, int64_t aPos, int64_t aCount) {
  // Subscription 0 routes the data to the plain OnFileData handlers instead of a subscriber.
  RequestPortion(0, aFileName, aPos, aCount);
}

void TRCXCommunicator::RequestPortion(TSubscription aSubscription, const std::string& aFileName,
                                      int64_t aPos, int64_t aCount) {
  auto request = std::make_shared<TFileRequest>();
  request->FileName = aFileName;
  request->Pos = aPos;
  request->Count = aCount;
  request->Subscriber = aSubscription;
  AddMode(cModeGetFilePortion, std::move(request));
}

void TRCXCommunicator::RestoreFileRequest() {
  // Modes queued without a TFileRequest leave the working fields as they were.
  const auto* request = dynamic_cast<const TFileRequest*>(ModeArguments());
  if (request == nullptr) return;
  fGetFileInfo = request->FileInfo;
  fDestGetFileName = request->DestFileName;
  fGetFileName = request->FileName;
  fGetFilePos = request->Pos;
  fGetFileCount = request->Count;
  fGetFileSubscriber = request->Subscriber;
}

void TRCXCommunicator::SetOnFileDataEvent(TFileDataEvent v) {
  std::lock_guard guard(fFileDataLock);
  fOnFileDataEvent = std::move(v);
}

void TRCXCommunicator::SetOnFileDataErrorEvent(TFileDataErrorEvent v) {
  std::lock_guard guard(fFileDataLock);
  fOnFileDataErrorEvent = std::move(v);
}

TPortionSource::TSubscription TRCXCommunicator::SubscribePortions(TPortionData aOnData,
                                                                  TPortionError aOnError) {
  std::lock_guard guard(fFileDataLock);
  // Each call returns a new, larger id.
  const TSubscription subscription = ++fLastSubscription;
  fSubscribers[subscription] = {std::move(aOnData), std::move(aOnError)};
  return subscription;
}

void TRCXCommunicator::UnsubscribePortions(TSubscription aSubscription) {
  std::lock_guard guard(fFileDataLock);
  fSubscribers.erase(aSubscription);
}

// Calls the handler on the worker while holding fFileDataLock, so UnsubscribePortions waits for a
// running callback. It follows that a handler must not call the setters or subscribe/unsubscribe
// on this object, because the std::mutex would deadlock. Returns false only when the subscriber is
// gone.
bool TRCXCommunicator::DeliverFileData(TSubscription aSubscriber, const void* aData, int64_t aPos,
                                       int64_t aCount) {
  std::lock_guard guard(fFileDataLock);
  if (aSubscriber == 0) {
    if (fOnFileDataEvent) fOnFileDataEvent(this, aData, aPos, aCount);
    return true;
  }
  const auto subscriber = fSubscribers.find(aSubscriber);
  if (subscriber == fSubscribers.end()) return false;
  if (subscriber->second.OnData) subscriber->second.OnData(aData, aPos, aCount);
  return true;
}

void TRCXCommunicator::DeliverFileDataError(TSubscription aSubscriber,
                                            const std::string& aMessage) {
  std::lock_guard guard(fFileDataLock);
  if (aSubscriber == 0) {
    if (fOnFileDataErrorEvent) fOnFileDataErrorEvent(this, aMessage);
    return;
  }
  const auto subscriber = fSubscribers.find(aSubscriber);
  if (subscriber != fSubscribers.end() && subscriber->second.OnError)
    subscriber->second.OnError(aMessage);
}

void TRCXCommunicator::QueueFileData(int64_t aPos, int64_t aCount) {
  // The handler is looked up when the post runs on the main thread. Data is null: only progress
  // (position, total) is reported.
  RunOnUiThread([this, aPos, aCount] {
    TFileDataEvent handler;
    {
      std::lock_guard guard(fFileDataLock);
      handler = fOnFileDataEvent;
    }
    if (handler) handler(this, nullptr, aPos, aCount);
  });
}

void TRCXCommunicator::ReadHolterFileList() {
  fTimeOut = fCommandTimeOut.load();
  LogMessage(1, "cmd-> GetHolterFileList");
  // Cleared before sending, so a failed read leaves an empty list and raises no event.
  ClearDevFileList();
  if (Aborted()) return;
  const uint8_t request[] = {cTypeGetHolterFileList, 1, 0};
  SendPacket(request, sizeof request);
  std::vector<uint8_t> reply;
  if (!ExecRecvPacked(reply) || reply.empty()) return;
  // Only a cTypeFileInfo reply adds an entry, and it adds exactly one. Any other type still raises
  // OnFileListEvent, with an empty list.
  if (reply[0] == cTypeFileInfo) {
    TFileInfo info = FileInfoFromRecord(reply.data() + 1, reply.size() - 1);
    std::lock_guard guard(fFileListLock);
    fDevFileList.push_back(std::move(info));
  }
  RunOnUiThread([this] {
    if (OnFileListEvent) OnFileListEvent(this);
  });
}

// Request layout: the type byte, the name converted to ANSI and padded or cut to 32 bytes, then
// position and size as 32-bit little-endian values, 41 bytes in all. Returns the bytes copied into
// Buffer, capped at Size. For example, Size 512 with a 300-byte reply gives 299. Returns 0 on
// abort, on failure or on a wrong reply type.
int32_t TRCXCommunicator::GetPortion(int64_t Position, const std::string& Name, int32_t Size,
                                     uint8_t* Buffer) {
  // Position and size must fit the unsigned 32-bit fields below.
  if (Position < 0 || Position > UINT32_MAX || Size < 0) throw ERangeError("Range check error");
  fTimeOut = fCommandTimeOut.load();
  std::vector<uint8_t> request{cTypeGetFilePortion};
  std::string name = Utf8ToAnsi(Name);
  name.resize(32, '\0');
  request.insert(request.end(), name.begin(), name.end());
  PutLe32(request, static_cast<uint32_t>(Position));
  PutLe32(request, static_cast<uint32_t>(Size));
  LogMessage(
      1, "cmd-> GetFilePortion pos=" + std::to_string(Position) + ", size=" + std::to_string(Size));
  if (Aborted()) return 0;
  SendPacket(request.data(), static_cast<int32_t>(request.size()));
  LogMessage(3, "get-file-portion wait response");
  std::vector<uint8_t> reply;
  if (!ExecRecvPacked(reply) || reply.empty()) return 0;
  LogMessage(3, "get-file-portion recv packet");
  if (reply[0] != cTypeData) {
    AbortWithError(rcErrorUnknown, true, "RecType != cTypeData(0xAE)");
    return 0;
  }
  LogMessage(1, "get-file-portion response OK");
  StopTimer();
  const int32_t delivered = std::min<int32_t>(Size, static_cast<int32_t>(reply.size() - 1));
  std::memcpy(Buffer, reply.data() + 1, static_cast<size_t>(delivered));
  return delivered;
}

void TRCXCommunicator::DoFileErrorEvent(const std::string& Message) {
  // Counted at once on the worker, because the download loops check fErrorCount before the posted
  // handler has run.
  ++fErrorCount;
  RunOnUiThread([this, Message] {
    TFileDataErrorEvent handler;
    {
      std::lock_guard guard(fFileDataLock);
      handler = fOnFileDataErrorEvent;
    }
    if (handler) handler(this, Message);
  });
}

// Reads the file in cFilePortionSize steps and writes each portion to the destination. After each
// portion it posts progress as (position before that portion, file size). It stops on an abort, a
// file error or an empty portion. Whatever happens, it ends by posting (size, size), or (0, 0) for
// an empty file.
void TRCXCommunicator::DownloadFile() {
  const TFileInfo info = fGetFileInfo;
  const std::string destination = fDestGetFileName;
  fErrorCount.store(0);
  const int64_t fileSize = info.rFileSize;
  LogMessage(1, "get-file size=" + std::to_string(fileSize));
  // The end of a download is reported on every path, also when it could not start, so that no
  // reader waits for a download that is over; the file error before it says that it failed.
  if (fileSize <= 0) {
    DoFileErrorEvent("empty record found");
    QueueFileData(0, 0);
    return;
  }
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(destination, fmCreate);
  } catch (const std::exception& e) {
    DoFileErrorEvent(e.what());
    // Creation failed, so the end is reported at once, after the error.
    QueueFileData(fileSize, fileSize);
    return;
  }
  try {
    std::vector<uint8_t> buffer(cFilePortionSize);
    int64_t position = 0;
    while (position < fileSize) {
      const int32_t delivered = GetPortion(position, info.rName, cFilePortionSize, buffer.data());
      LogMessage(1, "get-file receive portion size=" + std::to_string(delivered) +
                        ", e=" + std::to_string(fErrorCount.load()));
      if (Aborted() || fErrorCount.load() > 0 || delivered == 0) {
        DoFileErrorEvent("portion read error from p=" + std::to_string(position));
        break;
      }
      file->WriteBuffer(buffer.data(), delivered);
      QueueFileData(position, fileSize);
      position += delivered;
    }
  } catch (const std::exception& e) {
    DoFileErrorEvent(e.what());
  }
  // Closes the file before the final event, so a reader sees it complete.
  file.reset();
  QueueFileData(fileSize, fileSize);
}

// Reads count bytes from position in cRangePortionSize chunks and hands each one to the
// subscriber. For example, 2.5 chunks take three reads, the last one half a chunk. A short reply
// moves the position only by what came, so the next read continues from there. Range errors are
// thrown to ExecMode, which reports them.
void TRCXCommunicator::ReadFileRange() {
  const std::string name = fGetFileName;
  const int64_t position = fGetFilePos;
  const int64_t count = fGetFileCount;
  const TSubscription subscriber = fGetFileSubscriber;
  DebugOutput("GetFilePortion " + std::to_string(position) + "/" + std::to_string(count));
  // Both values are sent as 32-bit fields by GetPortion.
  if (position < 0 || count < 0 || position > UINT32_MAX || count > UINT32_MAX)
    throw ERangeError("Range check error");
  {
    // A reader that has gone while its read waited in the queue needs none of it: no request goes
    // to the recorder, and a silent one holds the worker for no reply timeout.
    std::lock_guard guard(fFileDataLock);
    if (subscriber != 0 && !fSubscribers.contains(subscriber)) return;
  }
  std::vector<uint8_t> buffer(cRangePortionSize);
  int64_t done = 0;
  while (done < count) {
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(count - done, cRangePortionSize));
    const int32_t delivered = GetPortion(position + done, name, size, buffer.data());
    DebugOutput("GetFilePortion received " + std::to_string(delivered));
    if (delivered == 0) {
      // The reader learns of the failure, and the rest of the range is not requested.
      DeliverFileDataError(subscriber, "empty portion recv");
      return;
    }
    // A reader that has gone needs no more of its range.
    if (!DeliverFileData(subscriber, buffer.data(), position + done, delivered)) return;
    done += delivered;
  }
}

// Reads portions from offset 0 synchronously until at least cPreviewSize bytes have arrived. The
// last portion is kept whole, so the stream may hold more than that. On a failed read, the stream
// returned holds only the bytes read so far. A file smaller than cPreviewSize returns nullptr with
// no traffic.
std::unique_ptr<TMemoryStream> TRCXCommunicator::getRecordPreview(const TFileInfo& aFileInfo) {
  LogMessage(1, "rcx-com-> GetHolterFilePreview: " + aFileInfo.rName);
  if (aFileInfo.rFileSize < cPreviewSize) {
    LogMessage(1, "rcx-com-> size too small: " + std::to_string(aFileInfo.rFileSize));
    return nullptr;
  }
  auto stream = std::make_unique<TMemoryStream>();
  RunSynchronously([&] {
    fGetFileInfo = aFileInfo;
    // Counts only errors raised from now on, because fErrorCount is reset only by DownloadFile.
    const int32_t errorsBefore = fErrorCount.load();
    std::vector<uint8_t> buffer(cFilePortionSize);
    int64_t position = 0;
    for (;;) {
      const int32_t delivered =
          GetPortion(position, aFileInfo.rName, cFilePortionSize, buffer.data());
      // Only a failure of this read ends it: the file errors of earlier reads stay counted until
      // the next download and say nothing about this file.
      if (Aborted() || fErrorCount.load() > errorsBefore || delivered == 0) {
        DoFileErrorEvent("portion read error from p=0");
        return;
      }
      stream->WriteBuffer(buffer.data(), delivered);
      position += delivered;
      // The same test as position >= cPreviewSize.
      if (position > cPreviewSize - 1) {
        stream->SetPosition(0);
        return;
      }
    }
  });
  return stream;
}
