#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Object.h"
#include "platform/Stream.h"
#include "signal/DeviceRecords.h"
#include "signal/EcgSignal.h"

// A connected recorder seen as an ECG signal source, with its identification, its information
// requests, access to its record files and control of its port.
class TDataProcessor : public TEcgSignal {
 public:
  // The recorder's parameter records, as the protocol carries them.
  using THolterParamsRec = ::THolterParamsRec;
  using TEcgParamsRec = ::TEcgParamsRec;

  virtual std::string GetRecorderModel();
  virtual std::string GetRecorderSerialNo();
  // Bytes of recorder memory.
  virtual int64_t GetFlashCapacity();
  // Called after OnLogEvent has been assigned.
  virtual void UpdateLogEvent();
  virtual void SetLogLevel(int32_t Value);
  // Asks the recorder; the answer arrives later through OnUpdateRecorderInfo.
  virtual void GetRecorderInfo();
  // The first bytes of a record file of the recorder, or nullptr.
  virtual std::unique_ptr<TStream> GetRecordPreview(const TFileInfo& aFileInfo);
  // Downloads a record file of the recorder into a local file.
  virtual void GetRecordFile(const TFileInfo& aFileInfo, const std::string& aDestFileName);
  virtual void OpenPort();
  virtual void ClosePort();
  virtual bool PortActive();
  virtual std::string PortAddress();

  std::string RecorderModel() { return GetRecorderModel(); }
  std::string RecorderSerialNo() { return GetRecorderSerialNo(); }
  int64_t FlashCapacity() { return GetFlashCapacity(); }

  int32_t LogLevel() const { return fLogLevel.load(); }
  const TNotifyEvent& OnUpdateRecorderInfo() const { return fOnUpdateRecorderInfo; }
  void SetOnUpdateRecorderInfo(TNotifyEvent Value) { fOnUpdateRecorderInfo = std::move(Value); }
  const TnvLogEvent& OnLogEvent() const { return fOnLogEvent; }
  void SetOnLogEvent(TnvLogEvent Value);
  const THolterParamsRec& HolterParamsRec() const { return fHolterParamsRec; }
  const TNotifyEvent& OnHolterParams() const { return fOnHolterParams; }
  void SetOnHolterParams(TNotifyEvent Value) { fOnHolterParams = std::move(Value); }
  const TNotifyEvent& OnPatientInfo() const { return fOnPatientInfo; }
  void SetOnPatientInfo(TNotifyEvent Value) { fOnPatientInfo = std::move(Value); }
  const TPatientInfoRec& PatientInfoRec() const { return fPatientInfoRec; }

 protected:
  // Changed while the processor's threads log.
  std::atomic<int32_t> fLogLevel{0};
  TNotifyEvent fOnUpdateRecorderInfo;
  TnvLogEvent fOnLogEvent;
  THolterParamsRec fHolterParamsRec{};
  TNotifyEvent fOnHolterParams;
  TNotifyEvent fOnPatientInfo;
  TPatientInfoRec fPatientInfoRec;
};
