#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "readers/InvestigationInfo.h"
#include "signal/EcgSignal.h"

class TDaziRecordFile;
class TFileReplacement;
class TnvArchiveDefList;

// An ECG signal that answers every query from another signal (not owned), or as an empty
// signal when there is none. The preview reads the selected record through it.
class TEcgSignalFilter : public TEcgSignal {
 public:
  TEcgSignal* EcgSignal() const { return fEcgSignal; }
  void SetEcgSignal(TEcgSignal* aSignal) { fEcgSignal = aSignal; }

  int32_t GetEcgChannelCount() override;
  int32_t GetEcgStartTime() override;
  int32_t GetEcgLength() override;
  float GetOneMillivoltValue() override;
  int32_t GetEcgMeasFreq() override;
  TEcgLeadSystem GetEcgLeadSystem() override;
  bool GetRespEnable() override;
  bool GetFlip() override;
  int32_t GetCableCode() override;
  TIntegerDynArray GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                    int32_t aTimeLength) override;
  TIntegerDynArray GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  TIntegerDynArray GetBatteryChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  TIntegerDynArray GetButtonChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  TBeatDynArray GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  TIntegerDynArray GetElQualityChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                          int32_t aTimeLength) override;

 private:
  TEcgSignal* fEcgSignal = nullptr;
};

// The wizard's interface to one kind of record source: the devices to choose from, the records
// of the selected device, the selected record, the options of a reading, and the reading itself
// with progress, errors and log lines reported through events.
class TBaseReaderControl : public TObject {
 public:
  TBaseReaderControl();
  ~TBaseReaderControl() override;
  TBaseReaderControl(const TBaseReaderControl&) = delete;
  TBaseReaderControl& operator=(const TBaseReaderControl&) = delete;

  virtual bool PreviewEnabled();
  virtual void SetSelectedDevice(int32_t Value);
  virtual void SetSelectedInvInd(int32_t Value);
  virtual void SetFilter50Enable(bool Value);
  virtual void SetFilter75Enable(bool Value);
  virtual void SetFilterAdsEnable(bool Value);
  virtual void SetSaveOriginalInvFile(bool Value);
  virtual void ArchDel(int32_t aIndex);
  virtual void ArchNew(const std::string& aPath);
  virtual void ArchEdit(int32_t aIndex, const std::string& aPath);
  virtual void ClearDeviceList();
  virtual void UpdateInvList();
  virtual void UpdateMonitorInvList();
  virtual void DeleteFiles();
  virtual void Close();
  // Starts reading the selected record into OriginalFilePath + the name of aDestFileName with the
  // extension ".bse"; returns that file's full name.
  virtual std::string ProcessFile(const std::string& aDestFileName, bool aConvert);
  virtual bool hasRecord(int32_t aIndex);
  virtual bool InRecording();
  virtual bool IsHolterOperationMode();
  virtual void SetHolterOperationMode(bool aSync);
  virtual void StopRecording();
  virtual void TestFilePreview();
  virtual void UpdateDeviceList();

  // Copies of list entries; an index outside the list raises ERangeError.
  TDeviceInfo GetDeviceItem(int32_t Index) const;
  TInvInfo GetInvList(int32_t Index) const;
  std::vector<TDeviceInfo> DeviceList() const;
  std::vector<TInvInfo> InvList() const;
  int32_t DeviceCount() const;
  int32_t PureDeviceCount() const;
  int32_t InvCount() const;

  bool ReadFileInfo() const { return fReadFileInfo; }
  void SetReadFileInfo(bool v) { fReadFileInfo = v; }
  int32_t SelectedDevice() const { return fSelectedDevice; }
  int32_t SelectedInvInd() const { return fSelectedInvInd; }
  TInvInfo SelectedInv() const { return fSelectedInv; }
  bool Filter50Enable() const { return fFilter50Enable; }
  bool Filter75Enable() const { return fFilter75Enable; }
  bool FilterAdsEnable() const { return fFilterAdsEnable; }
  bool SaveOriginalInvFile() const { return fSaveOriginalInvFile; }
  bool SaveEdf() const { return fSaveEdf; }
  void SetSaveEdf(bool v) { fSaveEdf = v; }
  const std::string& OriginalFilePath() const { return fOriginalFilePath; }
  void SetOriginalFilePath(const std::string& v) { fOriginalFilePath = v; }
  TEcgSignalFilter& EcgSignal() { return *fEcgSignalFilter; }
  int32_t ErrorCount() const { return fErrorCount.load(); }
  std::string ErrorMessage() const;
  bool FileMode() const { return fFileMode; }
  bool UseArchives() const { return fUseArchives; }
  bool Canceled() const { return fCanceled.load(); }

  void SetOnDeviceError(TNotifyEvent v) { fOnDeviceError = std::move(v); }
  void SetOnDeviceListUpdated(TNotifyEvent v) { fOnDeviceListUpdated = std::move(v); }
  void SetOnInvListUpdated(TNotifyEvent v) { fOnInvListUpdated = std::move(v); }
  void SetOnProgress(TOnProgress v) { fOnProgress = std::move(v); }
  void SetOnLogEvent(TOnLogEvent v) { fOnLogEvent = std::move(v); }

  void DebugMsg(const std::string& aMessage);
  // aSync: run the handler on the main thread and wait for it.
  void DoProgress(TProgressEventMode aMode, int32_t aValue, bool aSync);
  void DoDeviceError();
  void DoDeviceListUpdated();
  void DoInvListUpdated();

  // Lists the record files of an archive folder, numeric names in number order; a file that cannot
  // be read is listed with HasError set.
  void FileListByPath(const std::string& aPath);
  // Fills a descriptor from an open record file; the USB and Bluetooth LE controls add their
  // fields.
  virtual void ReadInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo);
  // Runs the steps after the record file is complete under aRecord's temporary name: EDF+ and
  // patient card when SaveEdf, the record file under its final name when SaveOriginalInvFile,
  // then pmEnd. The files of the reading replace those of an earlier reading of the record only
  // once all of them are complete; a failed or cancelled export counts an error and keeps the
  // earlier files, or, when there are none, the record file.
  void FinishRecordFile(TFileReplacement& aRecord);

  // Waits until no worker of this control is running. Not on the main thread while the control
  // lives: the workers hand their events to it; poll WorkersIdle there instead.
  void WaitForWorkers();
  bool WorkersIdle();

 protected:
  // Maps the export's progress (0 start, 1 percent, 2 done) to the control's progress.
  void HEdfProgress(int32_t aKind, int32_t aValue, bool& aCancel);
  void SetErrorMessage(const std::string& v);
  // Counts an error and keeps its text as ErrorMessage; without a text the last one stays.
  void CountError(const std::string& aMessage);
  void CountError() { ++fErrorCount; }
  void SetFileMode(bool v) { fFileMode = v; }
  void SetUseArchives(bool v) { fUseArchives = v; }
  void SetCanceled(bool v) { fCanceled.store(v); }
  void ResetErrors();
  // Device list editing for descendants.
  void SetDeviceList(std::vector<TDeviceInfo> aList);
  void AppendArchiveEntries(std::vector<TDeviceInfo>& aList) const;
  void SetInvList(std::vector<TInvInfo> aList);
  void StoreSelectedDevice(int32_t v) { fSelectedDevice = v; }
  void StoreSelectedInvInd(int32_t v) {
    std::lock_guard guard(fListLock);
    fSelectedInvInd = v;
  }
  TnvArchiveDefList& ArchiveDefs() { return *fArchiveDefs; }

  // Work of the control runs in sessions: Close ends one (and begins the next), destruction ends
  // the last. Workers belong to the session in which they were started.
  //
  // Runs aTask on the shared thread pool as a worker of the current session; an exception that
  // escapes it counts as an error.
  void RunWorker(std::function<void()> aTask);
  // Stopped when the session of the calling worker ends (the current session's, off a worker).
  std::stop_token SessionToken() const;
  // Hands fn to the main thread and waits, unless the session ends first: a worker must not wait
  // for a main thread that is itself waiting for the worker to end.
  void SynchronizeUnlessClosing(const std::function<void()>& fn);
  // Ends the current session, on the main thread: cancels the reading, releases the workers
  // waiting for the main thread without running their events, stops whatever is tied to the
  // session's token, and waits for the session's workers, except those whose event is running
  // below this call on the main thread (they end by themselves after it). A new session begins.
  void EndSession();
  // Ends the session for good, for the destructor: no new one begins.
  void BeginShutdown();

 private:
  TNotifyEvent fOnDeviceListUpdated;
  TNotifyEvent fOnInvListUpdated;
  TNotifyEvent fOnDeviceError;
  TOnLogEvent fOnLogEvent;
  bool fFileMode = false;
  std::atomic<int32_t> fErrorCount{0};
  mutable std::mutex fErrorLock;
  std::string fErrorMessage;
  bool fReadFileInfo = true;
  bool fSaveOriginalInvFile = true;
  std::string fOriginalFilePath;
  bool fFilter50Enable = false;
  bool fFilter75Enable = false;
  bool fFilterAdsEnable = false;
  TOnProgress fOnProgress;
  int32_t fSelectedDevice = -1;
  int32_t fSelectedInvInd = -1;
  TInvInfo fSelectedInv;
  mutable std::mutex fListLock;
  std::vector<TDeviceInfo> fDeviceList;
  std::vector<TInvInfo> fInvList;
  std::unique_ptr<TEcgSignalFilter> fEcgSignalFilter;
  TnvArchiveDefList* fArchiveDefs;
  bool fSaveEdf = false;
  bool fUseArchives = false;
  // Written on the main thread by the progress handler, read by the workers.
  std::atomic<bool> fCanceled{false};

  mutable std::mutex fWorkersLock;
  std::condition_variable fWorkersChanged;
  int fRunningWorkers = 0;
  std::stop_source fSession;
  bool fShuttingDown = false;
  // Workers whose event runs on the main thread now.
  std::atomic<int> fHandoffsRunning{0};
};
