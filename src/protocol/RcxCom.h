#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "container/PortionSource.h"
#include "platform/Stream.h"
#include "protocol/RcxBaseCom.h"
#include "protocol/RcxFrame.h"
#include "protocol/RcxTypes.h"
#include "signal/EcgSignal.h"

using TFileDataEvent =
    std::function<void(TObject* Sender, const void* Data, int64_t aPos, int64_t aCount)>;
using TFileDataErrorEvent = std::function<void(TObject* Sender, const std::string& aMsg)>;

// The recorder protocol: frames around payloads, the command set, and file transfer. Public
// requests queue numbered modes, with their arguments, that the worker runs one at a time; the
// synchronous operations (StopHolterInv, SetSyncRecoderOperationMode, getRecordPreview) run on the
// calling thread and wait for a running mode to end first. As a portion source it serves the
// range reads of record streams, each to the subscription that asked.
class TRCXCommunicator : public TBaseCommunicator, public TPortionSource {
 public:
  static constexpr int32_t cDefaultTimeOut = 10000;
  static constexpr int32_t cFilePortionSize = 2048;
  static constexpr int32_t cRangePortionSize = 8192;
  static constexpr int32_t cPreviewSize = 6144;

  TRCXCommunicator();
  ~TRCXCommunicator() override;

  // Framing.
  void TxData(const void* Data, int32_t Size) override;
  void ExecMode(int32_t aMode) override;
  void SendPacket(const void* Payload, int32_t Size) override;
  std::unique_ptr<TMemoryStream> MakePacket(const void* Payload, int32_t Size) const;
  uint32_t CalcCrc(const void* Data, int32_t Size) const;
  bool RecvPacked(std::vector<uint8_t>& Payload);
  bool ExecRecvPacked(std::vector<uint8_t>& Payload);
  bool CheckEvent(const std::vector<uint8_t>& Payload);
  void procEvent(uint8_t EventCode);
  bool Crc320() const { return fCrc320.load(); }
  void SetCrc320(bool v) { fCrc320.store(v); }
  uint8_t ClassMode() const { return fClassMode; }
  // The reply timeout of every request; the product keeps the default, tests shorten it.
  void SetCommandTimeOut(int32_t ms) { fCommandTimeOut.store(ms); }

  // Recorder information, parameters and operation mode.
  void GetRecInfo();
  int32_t RecorderOperationMode() const { return fRecorderOperationMode.load(); }
  void SetRecorderOperationMode(int32_t value);
  void SetSyncRecoderOperationMode(uint8_t aOperationMode);
  void StopHolterInv(bool aSync);

  TRecInfoRec RecInfo() const;
  TEcgParamsRec EcgParams() const;
  THolterParamsRec HolterParams() const;
  TRecordingState RecordingState() const;
  TBatteryRec Battery() const;
  TFileSystemInfoRec FileSystemInfo() const;
  int32_t CableType() const { return fCableType.load(); }
  std::string RecorderModel() const;
  int64_t RecorderMemoryCapacity() const;
  bool SupportHolter() const;
  bool SupportSaveParams() const;
  bool SupportStudy() const { return SupportSaveParams(); }
  bool SupportCompressEcg() const;

  TNotifyEvent OnRecInfoEvent;
  TNotifyEvent OnBatteryEvent;
  TNotifyEvent OnEcgParamsEvent;
  TNotifyEvent OnHolterParamsEvent;
  TNotifyEvent OnRecordingStateEvent;
  TNotifyEvent OnCompleteOperation;

  // File transfer.
  void GetHolterFileList();
  void GetFile(const TFileInfo& aFileInfo, const std::string& aDestFileName);
  // A range read whose data go to OnFileDataEvent.
  void GetFilePortion(const std::string& aFileName, int64_t aPos, int64_t aCount);
  // Reads the first 6144 bytes of a file at once; nullptr for a shorter file. On a failed read the
  // stream holds what was read.
  std::unique_ptr<TMemoryStream> getRecordPreview(const TFileInfo& aFileInfo);
  // A copy of the list: it is rebuilt on the worker.
  std::vector<TFileInfo> DevFileList() const;
  int32_t ErrorCount() const { return fErrorCount.load(); }

  TNotifyEvent OnFileListEvent;
  // The file-data events: the progress of a whole-file download (on the main thread), and the
  // data and failures of the range reads of GetFilePortion (on the worker, while the setter waits
  // for a call in progress).
  void SetOnFileDataEvent(TFileDataEvent v);
  void SetOnFileDataErrorEvent(TFileDataErrorEvent v);

  TSubscription SubscribePortions(TPortionData aOnData, TPortionError aOnError) override;
  void UnsubscribePortions(TSubscription aSubscription) override;
  void RequestPortion(TSubscription aSubscription, const std::string& aFileName, int64_t aPos,
                      int64_t aCount) override;

 protected:
  // Runs one request of a get command: clears copy, sends the command, copies a reply of the
  // expected type into copy (at most its size). Returns whether the reply was of that type.
  bool RequestRecord(uint16_t command, const char* name, uint8_t replyType, void* copy, size_t size,
                     const char* wrongTypeMessage);
  // Sends a payload and waits for the result code of an operation; true on cResCodeOk.
  bool RequestResult(const std::vector<uint8_t>& payload, const char* name);
  int32_t GetPortion(int64_t Position, const std::string& Name, int32_t Size, uint8_t* Buffer);
  void DoFileErrorEvent(const std::string& Message);

 private:
  // What a received frame must be on this link.
  rcxframe::TFrameRule FrameRule() const;
  void SendCommand(uint16_t command, const char* name);
  void ReadRecorderInfo();
  void ReadHolterFileList();
  void ClearDevFileList();
  void DownloadFile();
  void ReadFileRange();
  // The arguments of a file request, restored into the fields below when its mode starts.
  struct TFileRequest : TModeArguments {
    TFileInfo FileInfo;
    std::string DestFileName;
    std::string FileName;
    int64_t Pos = 0;
    int64_t Count = 0;
    TSubscription Subscriber = 0;
  };
  void RestoreFileRequest();
  // Hands range-read data to a subscriber (0: the file-data event); false when it has gone.
  bool DeliverFileData(TSubscription aSubscriber, const void* aData, int64_t aPos, int64_t aCount);
  void DeliverFileDataError(TSubscription aSubscriber, const std::string& aMessage);
  // Queues a file-data event for the main thread.
  void QueueFileData(int64_t aPos, int64_t aCount);
  void SendOperationMode(uint8_t mode);
  void SendStopRecording();
  // Hands the bytes received before a request to the event handling and drops the rest, so that a
  // late reply to an earlier request is never taken for the answer to this one.
  void SettleInput();
  // Runs a request on the calling thread, never beside a running mode.
  void RunSynchronously(const std::function<void()>& request);

  int32_t fTimeOut = cDefaultTimeOut;
  std::atomic<int32_t> fCommandTimeOut{cDefaultTimeOut};
  const uint8_t fClassMode = rcxframe::cDefaultClassMode;
  int32_t fPacketAtempt = 0;
  std::unique_ptr<TMemoryStream> fPacketStream;
  std::atomic<bool> fCrc320{false};

  mutable std::mutex fRecordsLock;
  TRecInfoRec fRecInfo{};
  TEcgParamsRec fEcgParams{};
  THolterParamsRec fHolterParams{};
  TRecordingState fRecordingState{};
  TBatteryRec fBattery{};
  TFileSystemInfoRec fFileSystemInfo{};
  std::atomic<int32_t> fRecorderOperationMode{0};
  std::atomic<int32_t> fCableType{0};

  mutable std::mutex fFileListLock;
  std::vector<TFileInfo> fDevFileList;
  // The arguments of the running file request (of getRecordPreview, while it runs).
  TFileInfo fGetFileInfo;
  std::string fDestGetFileName;
  std::string fGetFileName;
  int64_t fGetFilePos = 0;
  int64_t fGetFileCount = 0;
  TSubscription fGetFileSubscriber = 0;
  std::atomic<int32_t> fErrorCount{0};

  struct TSubscriber {
    TPortionData OnData;
    TPortionError OnError;
  };
  // Held while a file-data handler runs or changes.
  std::mutex fFileDataLock;
  TFileDataEvent fOnFileDataEvent;
  TFileDataErrorEvent fOnFileDataErrorEvent;
  std::map<TSubscription, TSubscriber> fSubscribers;
  TSubscription fLastSubscription = 0;

  // Held for the whole of a mode or a synchronous request. Recursive: a handler of a mode's event
  // raised on the worker (the recorder information) may make a synchronous request (a preview).
  std::recursive_mutex fRequestLock;
};
