/*
 * Base of the reader controls. It keeps device and investigation lists under one lock, edits the
 * archive list stored in the registry, and runs tasks on the shared thread pool. Each worker is
 * counted and carries the stop token of the session it started in; EndSession stops that session
 * and waits for its workers, while calls into the main thread use the token so they end when the
 * session closes. It also lists record files in a folder with their investigation information, and
 * finishes a downloaded record by optionally exporting it to EDF before committing or removing the
 * files. Most operations here are neutral defaults for derived controls.
 */
#include "readers/BaseReaderControl.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "container/DaziRecordFile.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/MainThread.h"
#include "platform/ThreadPool.h"
#include "readers/InvInfoReader.h"
#include "readers/NV2ATCSeriesDefs.h"
#include "readers/RecordFinisher.h"

// --- TEcgSignalFilter ---------------------------------------------------------------------------

int32_t TEcgSignalFilter::GetEcgChannelCount() {
  // Without a source signal, every getter returns a neutral value: 0 counts, a 1.0 millivolt
  // scale, frequency 1, bipolar leads, false, or an empty buffer.
  return fEcgSignal ? fEcgSignal->GetEcgChannelCount() : 0;
}
int32_t TEcgSignalFilter::GetEcgStartTime() {
  return fEcgSignal ? fEcgSignal->GetEcgStartTime() : 0;
}
int32_t TEcgSignalFilter::GetEcgLength() {
  return fEcgSignal ? fEcgSignal->GetEcgLength() : 0;
}
float TEcgSignalFilter::GetOneMillivoltValue() {
  return fEcgSignal ? fEcgSignal->GetOneMillivoltValue() : 1.0f;
}
int32_t TEcgSignalFilter::GetEcgMeasFreq() {
  return fEcgSignal ? fEcgSignal->GetEcgMeasFreq() : 1;
}
TEcgLeadSystem TEcgSignalFilter::GetEcgLeadSystem() {
  return fEcgSignal ? fEcgSignal->GetEcgLeadSystem() : esBipolar;
}
bool TEcgSignalFilter::GetRespEnable() {
  return fEcgSignal && fEcgSignal->GetRespEnable();
}
bool TEcgSignalFilter::GetFlip() {
  return fEcgSignal && fEcgSignal->GetFlip();
}
int32_t TEcgSignalFilter::GetCableCode() {
  return fEcgSignal ? fEcgSignal->GetCableCode() : 0;
}

TIntegerDynArray TEcgSignalFilter::GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                                    int32_t aTimeLength) {
  if (!fEcgSignal) return {};
  return fEcgSignal->GetEcgChannelBuf(aChannelIndex, aTimeCount, aTimeLength);
}
TIntegerDynArray TEcgSignalFilter::GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  return fEcgSignal ? fEcgSignal->GetRespChannelBuf(aTimeCount, aTimeLength) : TIntegerDynArray{};
}
TIntegerDynArray TEcgSignalFilter::GetBatteryChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  return fEcgSignal ? fEcgSignal->GetBatteryChannelBuf(aTimeCount, aTimeLength)
                    : TIntegerDynArray{};
}
TIntegerDynArray TEcgSignalFilter::GetButtonChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  return fEcgSignal ? fEcgSignal->GetButtonChannelBuf(aTimeCount, aTimeLength) : TIntegerDynArray{};
}
TBeatDynArray TEcgSignalFilter::GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  return fEcgSignal ? fEcgSignal->GetBeatChannelBuf(aTimeCount, aTimeLength) : TBeatDynArray{};
}
TIntegerDynArray TEcgSignalFilter::GetElQualityChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                                          int32_t aTimeLength) {
  if (!fEcgSignal) return {};
  return fEcgSignal->GetElQualityChannelBuf(aChannelIndex, aTimeCount, aTimeLength);
}

// --- TBaseReaderControl -------------------------------------------------------------------------

TBaseReaderControl::TBaseReaderControl()
    : fEcgSignalFilter(std::make_unique<TEcgSignalFilter>()), fArchiveDefs(&nvArchiveDefList()) {}

TBaseReaderControl::~TBaseReaderControl() = default;

bool TBaseReaderControl::PreviewEnabled() {
  return true;
}
void TBaseReaderControl::SetSelectedDevice(int32_t Value) {
  fSelectedDevice = Value;
}

void TBaseReaderControl::SetSelectedInvInd(int32_t Value) {
  std::lock_guard guard(fListLock);
  // An out-of-range index is ignored and the current selection stays as it was.
  if (Value < 0 || Value >= static_cast<int32_t>(fInvList.size())) return;
  fSelectedInvInd = Value;
  // The selection is a copy, so replacing the list later does not change it.
  fSelectedInv = fInvList[static_cast<size_t>(Value)];
}

void TBaseReaderControl::SetFilter50Enable(bool Value) {
  fFilter50Enable = Value;
}
void TBaseReaderControl::SetFilter75Enable(bool Value) {
  fFilter75Enable = Value;
}
void TBaseReaderControl::SetFilterAdsEnable(bool Value) {
  fFilterAdsEnable = Value;
}
void TBaseReaderControl::SetSaveOriginalInvFile(bool Value) {
  fSaveOriginalInvFile = Value;
}

void TBaseReaderControl::ArchNew(const std::string& aPath) {
  // The archive list is saved to the registry before the device list is rebuilt, and here
  // UpdateDeviceList only clears it.
  fArchiveDefs->AddItem("", aPath);
  fArchiveDefs->SaveToRegistry();
  UpdateDeviceList();
}

void TBaseReaderControl::ArchEdit(int32_t aIndex, const std::string& aPath) {
  // aIndex indexes the device list; its archIndex locates the archive. A bad index throws
  // ERangeError before anything is changed.
  const TDeviceInfo device = GetDeviceItem(aIndex);
  fArchiveDefs->GetItem(device.archIndex)->SetPath(aPath);
  fArchiveDefs->SaveToRegistry();
  UpdateDeviceList();
}

void TBaseReaderControl::ArchDel(int32_t aIndex) {
  const TDeviceInfo device = GetDeviceItem(aIndex);
  fArchiveDefs->Delete(device.archIndex);
  fArchiveDefs->SaveToRegistry();
  UpdateDeviceList();
}

void TBaseReaderControl::ClearDeviceList() {
  std::lock_guard guard(fListLock);
  // Emptying the device list also drops the selected investigation.
  fSelectedInv = TInvInfo{};
  fSelectedInvInd = -1;
  fDeviceList.clear();
}

void TBaseReaderControl::UpdateInvList() {
  // By default the investigation list is just emptied.
  SetInvList({});
}
void TBaseReaderControl::UpdateMonitorInvList() {
  DoInvListUpdated();
}
void TBaseReaderControl::DeleteFiles() {
  SetInvList({});
}
void TBaseReaderControl::Close() {}
std::string TBaseReaderControl::ProcessFile(const std::string&, bool) {
  return {};
}
// Default answers of a control without a recorder: no record, not recording, not in the Holter
// mode.
bool TBaseReaderControl::hasRecord(int32_t) {
  return false;
}
bool TBaseReaderControl::InRecording() {
  return false;
}
bool TBaseReaderControl::IsHolterOperationMode() {
  return false;
}
void TBaseReaderControl::SetHolterOperationMode(bool) {}
void TBaseReaderControl::StopRecording() {}
void TBaseReaderControl::TestFilePreview() {}
void TBaseReaderControl::UpdateDeviceList() {
  ClearDeviceList();
}

TDeviceInfo TBaseReaderControl::GetDeviceItem(int32_t Index) const {
  std::lock_guard guard(fListLock);
  if (Index < 0 || Index >= static_cast<int32_t>(fDeviceList.size()))
    throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
  return fDeviceList[static_cast<size_t>(Index)];
}

TInvInfo TBaseReaderControl::GetInvList(int32_t Index) const {
  std::lock_guard guard(fListLock);
  if (Index < 0 || Index >= static_cast<int32_t>(fInvList.size()))
    throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
  return fInvList[static_cast<size_t>(Index)];
}

std::vector<TDeviceInfo> TBaseReaderControl::DeviceList() const {
  std::lock_guard guard(fListLock);
  return fDeviceList;
}

std::vector<TInvInfo> TBaseReaderControl::InvList() const {
  std::lock_guard guard(fListLock);
  return fInvList;
}

int32_t TBaseReaderControl::DeviceCount() const {
  std::lock_guard guard(fListLock);
  return static_cast<int32_t>(fDeviceList.size());
}

int32_t TBaseReaderControl::PureDeviceCount() const {
  std::lock_guard guard(fListLock);
  // Archive entries carry their archive position as archIndex, so this counts only entries with a
  // negative archIndex. For example, 2 devices and 3 archives give a DeviceCount of 5 and a
  // PureDeviceCount of 2.
  return static_cast<int32_t>(std::count_if(fDeviceList.begin(), fDeviceList.end(),
                                            [](const TDeviceInfo& d) { return d.archIndex < 0; }));
}

int32_t TBaseReaderControl::InvCount() const {
  std::lock_guard guard(fListLock);
  return static_cast<int32_t>(fInvList.size());
}

std::string TBaseReaderControl::ErrorMessage() const {
  std::lock_guard guard(fErrorLock);
  return fErrorMessage;
}

void TBaseReaderControl::SetErrorMessage(const std::string& v) {
  std::lock_guard guard(fErrorLock);
  fErrorMessage = v;
}

void TBaseReaderControl::CountError(const std::string& aMessage) {
  // The count and the message are updated one after the other, not as one step.
  ++fErrorCount;
  SetErrorMessage(aMessage);
}

void TBaseReaderControl::ResetErrors() {
  fErrorCount.store(0);
  SetErrorMessage("");
}

void TBaseReaderControl::SetDeviceList(std::vector<TDeviceInfo> aList) {
  std::lock_guard guard(fListLock);
  fDeviceList = std::move(aList);
}

void TBaseReaderControl::AppendArchiveEntries(std::vector<TDeviceInfo>& aList) const {
  // With archives switched off, no entries are added.
  if (!fUseArchives) return;
  for (int32_t i = 0; i < fArchiveDefs->Count(); ++i) {
    const std::string& path = fArchiveDefs->GetItem(i)->Path();
    // An archive entry shows its path as both fields, with its position in the archive list as
    // archIndex.
    aList.push_back(TDeviceInfo{path, path, i, nullptr});
  }
}

void TBaseReaderControl::SetInvList(std::vector<TInvInfo> aList) {
  std::lock_guard guard(fListLock);
  fInvList = std::move(aList);
}

void TBaseReaderControl::DebugMsg(const std::string& aMessage) {
  if (fOnLogEvent) fOnLogEvent(this, aMessage);
}

void TBaseReaderControl::DoProgress(TProgressEventMode aMode, int32_t aValue, bool aSync) {
  // The handler receives the current cancel flag, and whatever it leaves there becomes the flag,
  // so a progress handler can cancel running work.
  const auto call = [this, aMode, aValue] {
    if (!fOnProgress) return;
    bool canceled = fCanceled.load();
    fOnProgress(this, aMode, aValue, canceled);
    fCanceled.store(canceled);
  };
  // When aSync is set, the call goes to the main thread, unless the session is closing.
  if (aSync)
    SynchronizeUnlessClosing(call);
  else
    call();
}

namespace {

// The control and session of the worker that runs on this thread.
thread_local const TBaseReaderControl* tWorkerControl = nullptr;
// Thread-local values let SessionToken and SynchronizeUnlessClosing tell whether they run on one
// of this control's workers.
thread_local std::stop_token tWorkerSession;

}  // namespace

void TBaseReaderControl::RunWorker(std::function<void()> aTask) {
  std::stop_token session;
  {
    std::lock_guard guard(fWorkersLock);
    // The count and the token are taken under the lock EndSession uses, so a worker started after
    // EndSession gets the new session's token.
    ++fRunningWorkers;
    session = fSession.get_token();
  }
  TThreadPool::Shared().Submit([this, session, task = std::move(aTask)]() mutable {
    tWorkerControl = this;
    tWorkerSession = session;
    try {
      // What the task holds is released before the worker counts as ended.
      std::exchange(task, nullptr)();
    } catch (const std::exception& e) {
      // A task's exception is counted and logged here and goes no further into the pool.
      CountError(e.what());
      DebugMsg(e.what());
    }
    // Pool threads run other tasks afterwards, so the markers are cleared.
    tWorkerControl = nullptr;
    tWorkerSession = {};
    std::lock_guard guard(fWorkersLock);
    --fRunningWorkers;
    // Wakes WaitForWorkers and EndSession to recheck the count.
    fWorkersChanged.notify_all();
  });
}

bool TBaseReaderControl::WorkersIdle() {
  std::lock_guard guard(fWorkersLock);
  return fRunningWorkers == 0;
}

void TBaseReaderControl::WaitForWorkers() {
  std::unique_lock guard(fWorkersLock);
  fWorkersChanged.wait(guard, [this] { return fRunningWorkers == 0; });
}

std::stop_token TBaseReaderControl::SessionToken() const {
  // A worker keeps the token of its own session even after EndSession has replaced fSession, so it
  // sees the stop request.
  if (tWorkerControl == this) return tWorkerSession;
  std::lock_guard guard(fWorkersLock);
  return fSession.get_token();
}

void TBaseReaderControl::SynchronizeUnlessClosing(const std::function<void()>& fn) {
  // Off a worker, the call is governed by the current session's token.
  if (tWorkerControl != this) {
    Synchronize(fn, SessionToken());
    return;
  }
  Synchronize(
      [this, &fn] {
        // Counts a worker's call that is running on the main thread. EndSession, when called from
        // inside such a call, then does not wait for the worker blocked in it. With one worker
        // inside one hand-over, 1 <= 1 and the wait returns at once.
        ++fHandoffsRunning;
        try {
          fn();
        } catch (...) {
          // The count is decremented on the throwing path too, so it stays balanced.
          --fHandoffsRunning;
          throw;
        }
        --fHandoffsRunning;
      },
      tWorkerSession);
}

void TBaseReaderControl::EndSession() {
  // The cancel flag is set first, so progress handlers and the EDF export see the cancel while the
  // workers wind down.
  fCanceled.store(true);
  std::unique_lock guard(fWorkersLock);
  fSession.request_stop();
  // A fresh source serves the next session. During shutdown it is stopped at once, so workers
  // started afterwards see stop immediately.
  fSession = std::stop_source();
  if (fShuttingDown) fSession.request_stop();
  // Waits until every running worker is either finished or blocked in a hand-over.
  fWorkersChanged.wait(guard, [this] { return fRunningWorkers <= fHandoffsRunning.load(); });
}

void TBaseReaderControl::BeginShutdown() {
  {
    std::lock_guard guard(fWorkersLock);
    // Set under the workers lock, where EndSession reads it.
    fShuttingDown = true;
  }
  EndSession();
}

void TBaseReaderControl::DoDeviceError() {
  if (fOnDeviceError) fOnDeviceError(this);
}

void TBaseReaderControl::DoDeviceListUpdated() {
  if (fOnDeviceListUpdated) fOnDeviceListUpdated(this);
}

void TBaseReaderControl::DoInvListUpdated() {
  if (fOnInvListUpdated) fOnInvListUpdated(this);
}

namespace {

bool HasRecordExtension(const std::string& name) {
  // Names shorter than 4 characters cannot end in the extension.
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  // The comparison ignores case, so "A.BSE" matches as well.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".bse";
}

}  // namespace

void TBaseReaderControl::FileListByPath(const std::string& aPath) {
  // The old list is emptied before the scan, so readers never see it mixed with the new one.
  SetInvList({});
  std::vector<TInvInfo> list;
  try {
    TInvStringList names;
    std::error_code error;
    // With the error_code overload, a folder that cannot be opened gives an empty listing instead
    // of a throw.
    for (const auto& entry : std::filesystem::directory_iterator(aPath, error)) {
      const std::string name = entry.path().filename().string();
      // Directories whose names end in the extension are skipped.
      if (HasRecordExtension(name) && !entry.is_directory(error)) names.Add(name);
    }
    names.Sort();
    for (const std::string& name : names.Items()) {
      TInvInfo info;
      // aPath is joined without a separator, so it must end with one: "rec/" + "a.bse" gives
      // "rec/a.bse".
      info.FileName = aPath + name;
      try {
        ReadInvInfo(*OpenRecordFileForReading(info.FileName), info);
      } catch (const std::exception&) {
        // A file that cannot be opened or read stays in the list, flagged HasError.
        info.HasError = true;
      }
      list.push_back(std::move(info));
    }
  } catch (const std::exception& e) {
    // If the scan fails partway, the entries read so far are still published below.
    DebugMsg(e.what());
  }
  SetInvList(std::move(list));
  // Listeners are told on the main thread, unless the session is closing.
  SynchronizeUnlessClosing([this] { DoInvListUpdated(); });
}

void TBaseReaderControl::ReadInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo) {
  try {
    // Errors from the common reader only flag the entry; they never escape this method.
    ReadCommonInvInfo(aFile, aInfo);
  } catch (const std::exception&) {
    aInfo.HasError = true;
  }
}

void TBaseReaderControl::HEdfProgress(int32_t aKind, int32_t aValue, bool& aCancel) {
  // Kind 0 starts the progress with a total, 1 reports a value, and 2 reports 100. Any other kind
  // reports nothing but still returns the cancel flag.
  if (aKind == 0)
    DoProgress(pmStart, aValue, true);
  else if (aKind == 1)
    DoProgress(pmProgress, aValue, true);
  else if (aKind == 2)
    DoProgress(pmProgress, 100, true);
  // Read after the handler has run, so a cancel set in it stops the export at once.
  aCancel = fCanceled.load();
}

void TBaseReaderControl::FinishRecordFile(TFileReplacement& aRecord) {
  const std::string recordFile = aRecord.FinalName();
  std::optional<TRecordExport> exported;
  bool complete = true;
  if (fSaveEdf) {
    try {
      DoProgress(pmConvert, 0, true);
      // The export goes next to the record's final name, with its extension changed to .edf.
      exported.emplace(ChangeFileExt(recordFile, ".edf"));
      // The export reads the temporary record file and returns false when HEdfProgress reports a
      // cancel.
      complete = exported->Write(
          aRecord.TemporaryName(),
          [this](int32_t kind, int32_t value, bool& cancel) { HEdfProgress(kind, value, cancel); });
      if (!complete) CountError("The EDF+ export was cancelled");
    } catch (const std::exception& e) {
      complete = false;
      CountError(e.what());
      DebugMsg(e.what());
    }
  }
  try {
    std::error_code error;
    // With the export complete, or not requested at all, the EDF file is committed. The record is
    // committed only when originals are kept; otherwise any file at its final name is removed.
    if (complete) {
      if (exported) exported->Commit();
      if (fSaveOriginalInvFile)
        aRecord.Commit();
      else
        std::filesystem::remove(recordFile, error);
    } else if (!std::filesystem::exists(recordFile, error)) {
      // Without its export the record file is the only copy of the record.
      aRecord.Commit();
    }
  } catch (const std::exception& e) {
    CountError(e.what());
    DebugMsg(e.what());
  }
  // Runs on every path, after any Commit above.
  aRecord.Discard();
  // The end is reported even when the export failed or was cancelled.
  DoProgress(pmEnd, 0, true);
}
