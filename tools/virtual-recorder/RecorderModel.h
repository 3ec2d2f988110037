#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "protocol/RcxTypes.h"

// The recorder side of the recorder protocol, without a transport: request bytes go in through
// Receive, reply bytes come out through the output callback. The virtual USB device, the virtual
// Bluetooth LE peer and the in-process link all put this one model behind their own transport.

// Result codes this recorder answers with when it cannot do what was asked (cResCodeOk = success).
constexpr uint8_t cResCodeNoFile = 0x21;       // no investigation file to list
constexpr uint8_t cResCodeBadRequest = 0x22;   // unknown record type or command, short request
constexpr uint8_t cResCodeUnknownFile = 0x23;  // portion of a file the recorder does not have
constexpr uint8_t cResCodeBeyondEnd = 0x24;    // portion starting at or after the end of the file

// Record type put into replies by the wrong-record-type fault.
constexpr uint8_t cWrongRecordType = 0xEE;
// Class mode put into replies by the wrong-class-mode fault.
constexpr uint8_t cWrongClassMode = 0x2B;

enum class TRequestKind {
  rkGetRecordingState,
  rkGetEcgParams,
  rkGetFileSystemInfo,
  rkGetHolterParams,
  rkStopRecording,
  rkGetRecInfo,
  rkGetBatteryInfo,
  rkGetOperationMode,
  rkSetOperationMode,
  rkGetHolterFileList,
  rkGetFilePortion,
  rkUnknown,
};

const char* RequestKindName(TRequestKind kind);

// What the recorder reports about itself. Texts are UTF-8 here and leave in the system code page.
struct TRecorderState {
  std::string Name = "NV Holter";
  uint16_t Model = 134;
  uint8_t Modification = 1;
  uint32_t Serial = 100234;
  uint16_t FirmwareVersion = 0x0210;
  uint8_t ProtocolVersion = 2;
  TDateRec ManufDate{14, 3, 2024};
  uint16_t EcgModuleFirmware = 0x0105;
  uint8_t EcgModuleProtocol = 1;
  uint8_t Manufacturer = 1;

  uint8_t OperationMode = cHolterOperationMode;
  uint8_t StartCode = 0;  // nonzero while a recording runs
  TDateTimeRec RecordingStart{};
  uint32_t RecordingDuration = 0;

  uint16_t BatteryVoltage = 3950;
  uint8_t BatteryCharged = 85;
  uint8_t BatteryStatus = 0;

  uint64_t FlashCapacity = uint64_t{4} << 30;
  uint8_t CableCode = 22;
  uint16_t MeasFreq = 250;
  uint32_t FilterCode = 0;
  uint32_t RecordDuration = 86400;
  uint32_t InvDuration = 86400;
  uint8_t ElectrodeControlEnable = 1;
  uint8_t ReconstructionMethod = 0;
};

// Ways to misbehave, as a broken recorder or a poor link would. All off by default.
struct TRecorderFaults {
  bool NoReply = false;                    // nothing is answered
  std::set<TRequestKind> NoReplyTo;        // requests of these kinds are not answered
  int NoReplyToPortion = -1;               // the portion request with this index (from 0)
  std::set<TRequestKind> WrongRecordType;  // replies to these carry cWrongRecordType
  bool BadCrc = false;                     // replies carry a CRC that does not match
  bool WrongClassMode = false;             // replies carry cWrongClassMode
  uint32_t MaxPortionBytes = 0;            // portions carry at most this many bytes (0: all)
  size_t GarbageBytes = 0;                 // noise, with false frame starts, before each reply
  size_t SplitFrameBytes = 0;              // output leaves in pieces of this size (0: whole)
  int EventBeforePortion = -1;             // an event frame precedes this portion's answer
  uint8_t EventCode = 1;
  int DisconnectAfterPortions = -1;  // the link is lost after this many portions
  uint32_t LatencyMs = 0;            // delay before each reply
};

// One request as the recorder understood it.
struct TRequestRecord {
  TRequestKind Kind = TRequestKind::rkUnknown;
  std::vector<uint8_t> Payload;
  std::string FileName;  // portion requests: the name as sent, decoded
  uint32_t Position = 0;
  uint32_t Count = 0;
};

class TRecorderModel {
 public:
  // Called with each piece of output. It runs while the model is locked: it must not call back
  // into the model.
  using TOutputProc = std::function<void(const uint8_t* Data, size_t Size)>;

  // zeroCrc: the CRC field of every reply is 0, as recorders on USB send it; otherwise it is the
  // real CRC, as over Bluetooth LE.
  explicit TRecorderModel(bool zeroCrc = true);
  ~TRecorderModel();
  TRecorderModel(const TRecorderModel&) = delete;
  TRecorderModel& operator=(const TRecorderModel&) = delete;

  void SetOnOutput(TOutputProc v);
  // Called once when the disconnect fault strikes, after the model has stopped answering.
  void SetOnDisconnect(std::function<void()> v);

  // Bytes from the host, in any pieces: complete frames are answered at once.
  void Receive(const void* Data, size_t Size);
  // An unsolicited event frame.
  void SendEvent(uint8_t Code);

  TRecorderState State() const;
  void SetState(const TRecorderState& v);
  TRecorderFaults Faults() const;
  void SetFaults(const TRecorderFaults& v);

  // Record files are served from a folder: its `.bse` files by name, the first of them (by name)
  // being the investigation file that the Holter file list reports. The folder is read again at
  // each list request.
  void SetFolder(const std::string& Folder);
  // A file held in memory, served before the folder's files.
  void AddFile(const std::string& Name, std::vector<uint8_t> Data, const TDateTimeRec& Time);
  void ClearFiles();

  std::vector<TRequestRecord> Requests() const;
  std::vector<TRequestKind> RequestKinds() const;
  void ClearRequests();
  // Frames dropped because their CRC or class mode was wrong.
  int RejectedFrames() const;
  bool Disconnected() const;
  // Ends a disconnect and restarts the portion count of the faults.
  void Reconnect();

 private:
  struct TServedFile;

  void HandleFrame(const std::vector<uint8_t>& payload);
  std::vector<uint8_t> Answer(const std::vector<uint8_t>& request, TRequestRecord& record,
                              bool& disconnectAfter);
  std::vector<uint8_t> AnswerCommand(uint16_t code, TRequestRecord& record);
  std::vector<uint8_t> AnswerFileList();
  std::vector<uint8_t> AnswerPortion(const std::vector<uint8_t>& request, TRequestRecord& record);
  void RescanFolder();
  const TServedFile* FindFile(const std::string& wireName);
  void SendPayload(const std::vector<uint8_t>& payload, bool applyReplyFaults);
  void Emit(const std::vector<uint8_t>& bytes);

  const bool fZeroCrc;
  mutable std::mutex fLock;
  TOutputProc fOnOutput;
  std::function<void()> fOnDisconnect;
  TRecorderState fState;
  TRecorderFaults fFaults;
  std::string fFolder;
  std::vector<std::shared_ptr<TServedFile>> fMemoryFiles;
  std::vector<std::shared_ptr<TServedFile>> fFolderFiles;
  std::vector<uint8_t> fInput;
  std::deque<TRequestRecord> fRequests;
  int fRejectedFrames = 0;
  int fPortionRequests = 0;
  int fPortionsAnswered = 0;
  bool fDisconnected = false;
};
