#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/RcxCom.h"
#include "signal/DataProcessor.h"

class TBasePort;
class TRcxPortLink;

// A recorder seen through the data processor interface: it owns a clone of the recorder's port
// and a communicator joined to it (frames with a real CRC), forwards the reader control's requests,
// keeps a copy of the recording state, and turns the recorder's cable into the ECG channel count
// and lead system it reports.
//
// OnUpdateRecorderInfo runs on the communicator's worker; OnHolterParams, OnRecordingState,
// OnCompleteOperation, OnError, OnFileDataEvent (of a whole-file download) and the communicator's
// log lines on the main thread; OnDisconnect and the port's log lines on the port's threads.
class TBufEcgDataProcessor : public TDataProcessor {
 public:
  TBufEcgDataProcessor();
  ~TBufEcgDataProcessor() override;

  // The signal a recorder describes before any record is read: no samples.
  int32_t GetEcgChannelCount() override;
  int32_t GetEcgStartTime() override { return 0; }
  int32_t GetEcgLength() override { return 0; }
  float GetOneMillivoltValue() override { return 1.0f; }
  int32_t GetEcgMeasFreq() override;
  TEcgLeadSystem GetEcgLeadSystem() override;
  bool GetRespEnable() override { return false; }
  bool GetFlip() override { return false; }
  int32_t GetCableCode() override;

  std::string GetRecorderModel() override;
  // The recorder's serial number in decimal.
  std::string GetRecorderSerialNo() override;
  int64_t GetFlashCapacity() override;
  void SetLogLevel(int32_t Value) override;
  void GetRecorderInfo() override;
  std::unique_ptr<TStream> GetRecordPreview(const TFileInfo& aFileInfo) override;
  void GetRecordFile(const TFileInfo& aFileInfo, const std::string& aDestFileName) override;
  void OpenPort() override;
  void ClosePort() override;
  bool PortActive() override;
  // The port's address, "?" without a port.
  std::string PortAddress() override;

  TRCXCommunicator& RecCom() { return fRecCom; }
  TBasePort* Port() const { return fPort.get(); }
  // Frees the old port; takes a clone of aPort (closing aPort first when it is active), joins it
  // to the communicator and takes its events. nullptr leaves the processor without a port.
  void SetPort(TBasePort* aPort);

  void StopHolterInv();
  // aSync: queued for the worker; otherwise at once on the calling thread.
  void SetHolterOperationMode(bool aSync);
  int32_t GetRecoderOperationMode();
  bool IsHolterOperationMode();
  TRecordingState RecordingState() const;
  std::vector<TFileInfo> DevFileList() const { return fRecCom.DevFileList(); }
  TDataEncodeMode DataEncodeMode() const;

  // Stores the cable and applies the encoding it takes: the lead system and lead count.
  void ApplyCableCode(TCableID aCable);
  // The cable that a recorder's own cable number stands for (ccNone for 0 and unknown numbers).
  static TCableID CableOfRecorderCode(int32_t aRecorderCode);

  // The port's own connection event: set it after the port.
  void SetOnConnect(TNotifyEvent Value);
  void SetOnDisconnect(TNotifyEvent Value) { fOnDisconnect = std::move(Value); }
  void SetOnError(TnvErrorEvent Value) { fOnError = std::move(Value); }
  void SetOnRecordingState(TNotifyEvent Value) { fOnRecordingState = std::move(Value); }
  void SetOnCompleteOperation(TNotifyEvent Value) { fOnCompleteOperation = std::move(Value); }
  void SetOnFileDataEvent(TFileDataEvent Value) { fOnFileDataEvent = std::move(Value); }

 private:
  // Logs through LogLevel, stamped with the local time like the communicator's lines.
  void Log(int32_t aLevel, const std::string& aMessage);
  void DoError(const std::string& aMessage);
  // Takes the cable from the Holter parameters the communicator holds.
  void ApplyHolterParams();
  void ApplyEncoding(TDataEncodeMode aMode);
  void WireCommunicator();

  std::unique_ptr<TBasePort> fPort;
  std::unique_ptr<TRcxPortLink> fLink;
  // The encoding and what it gives; the worker and the main thread both apply cables.
  mutable std::mutex fEncodingLock;
  TDataEncodeMode fDataEncodeMode = em2Mch;
  TEcgLeadSystem fEcgEncodeMode = esMonopolar;
  int32_t fEcgChannelCount = 6;
  int32_t fMeasFreq = 250;
  TCableID fCableCode = ccNone;
  mutable std::mutex fRecordingStateLock;
  TRecordingState fRecordingState{};
  TNotifyEvent fOnDisconnect;
  TnvErrorEvent fOnError;
  TNotifyEvent fOnRecordingState;
  TNotifyEvent fOnCompleteOperation;
  TFileDataEvent fOnFileDataEvent;
  // Last, so that it is destroyed first: its worker, which it ends then, raises events that reach
  // every other member.
  TRCXCommunicator fRecCom;
};
