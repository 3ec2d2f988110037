/*
 * Connects the wizard to a Bluetooth LE ECG recorder. A discovery fills the device list with the
 * ports it finds. Selecting a device creates a data processor that opens the port, asks for the
 * recorder's file list once connected, and turns each file's preview into a record descriptor.
 * ProcessFile starts downloading the selected file into a temporary name, and its data events
 * report progress until FinishDownload checks the result and hands the file to FinishRecordFile on
 * a worker. The processor and the port list are shared with other threads under their own locks,
 * and IsCurrent drops events from a processor that has since been replaced.
 */
#include "readers/BleComReaderControl.h"

#include <filesystem>

#include "container/DaziRecordFile.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/MainThread.h"
#include "platform/Numeric.h"
#include "readers/InvInfoReader.h"
#include "transport/BlueToothLEPortDiscovery.h"

namespace {

// The presence and function flags of every descriptor of this control: ECG and nothing else.
void SetEcgOnly(TInvInfo& aInfo) {
  aInfo.hasECG = true;
  aInfo.hasECGFunction = true;
  aInfo.hasSpO2 = aInfo.hasBP = aInfo.hasSpiro = aInfo.hasPM = false;
  aInfo.hasSpO2Function = aInfo.hasBPFunction = aInfo.hasSpiroFunction = aInfo.hasPMFunction =
      aInfo.hasAAFunction = aInfo.hasDicFunction = false;
}

}  // namespace

// Builds a discovery made of the Bluetooth LE discovery alone. Found ports go to
// HDiscoveryComplete, and discovery errors are only logged, never counted.
TBleComReaderControl::TBleComReaderControl() : fDiscovery(std::make_unique<TMultiPortDiscovery>()) {
  SetUseArchives(false);
  fDiscovery->IncludeDiscovery(std::make_unique<TBtLePortDiscovery>());
  // The list is taken by value and passed by address, so HDiscoveryComplete can move the ports out
  // of it.
  fDiscovery->SetOnComplete(
      [this](TObject*, TBasePortList aPorts) { HDiscoveryComplete(&aPorts); });
  fDiscovery->SetOnError([this](TObject*, const std::string& Message) {
    DebugMsg("reader: discovery error: " + Message);
  });
}

// BeginShutdown comes first so no new session begins. The discovery, whose handlers capture this,
// is destroyed before the processor is released and the workers are awaited. RemoveQueued drops
// the list-updated calls queued with this as their tag.
TBleComReaderControl::~TBleComReaderControl() {
  BeginShutdown();
  fDiscovery.reset();
  Close();
  WaitForWorkers();
  RemoveQueued(this);
}

bool TBleComReaderControl::PreviewEnabled() {
  return false;
}

// Returns a shared copy, so the caller keeps the processor alive even if Close or
// SetSelectedDevice replaces it meanwhile.
std::shared_ptr<TBufEcgDataProcessor> TBleComReaderControl::RegCom() const {
  std::lock_guard guard(fProcessorLock);
  return fRegCom;
}

// A null sender never counts as current, even when no processor is set.
bool TBleComReaderControl::IsCurrent(const TObject* aProcessor) const {
  std::lock_guard guard(fProcessorLock);
  return aProcessor != nullptr && fRegCom.get() == aProcessor;
}

// The pointer is moved out under the lock and released outside it, so the processor's teardown
// never runs while fProcessorLock is held.
void TBleComReaderControl::Close() {
  std::shared_ptr<TBufEcgDataProcessor> processor;
  {
    std::lock_guard guard(fProcessorLock);
    processor = std::move(fRegCom);
  }
  // Freed here, or by a worker task that still uses it once it is done.
  processor.reset();
}

void TBleComReaderControl::UpdateDeviceList() {
  TBaseReaderControl::UpdateDeviceList();
  Close();
  // With a null list this empties the device list, but only while fInDiscovery is still true from
  // an earlier discovery, because the flag is set after this call.
  HDiscoveryComplete(nullptr);
  // Set before starting, so the completion, which may come on another thread, is accepted.
  // UpdateInvList clears it, so a completion after cancelling is dropped.
  fInDiscovery = true;
  fDiscovery->Discovery(true);
}

void TBleComReaderControl::HDiscoveryComplete(TBasePortList* aPorts) {
  if (!fInDiscovery) return;
  std::vector<TDeviceInfo> list;
  int32_t before;
  {
    std::lock_guard guard(fPortsLock);
    // Counts are compared, not contents: two ports before and two different ports now raise no
    // event.
    before = DeviceCount();
    TBasePortList ports;
    if (aPorts != nullptr) ports = std::move(*aPorts);
    for (const auto& port : ports)
      list.push_back(TDeviceInfo{port->Address(), port->Name(), -1, port.get()});
    // The list is replaced before fPorts, so the old ports are freed only once no entry points to
    // them.
    SetDeviceList(list);
    // The entries point to these ports: they are kept as long as the entries.
    fPorts = std::move(ports);
  }
  // Queued, not handed over and waited for: the report comes on a platform thread that the main
  // thread may be waiting for while it cancels the discovery.
  if (static_cast<int32_t>(list.size()) != before) Queue([this] { DoDeviceListUpdated(); }, this);
}

// An out-of-range index makes GetDeviceItem raise ERangeError after the index is stored but before
// the current processor is closed.
void TBleComReaderControl::SetSelectedDevice(int32_t Value) {
  StoreSelectedDevice(Value);
  fInvPath = GetDeviceItem(Value).path;
  SetFileMode(false);
  Close();
  auto processor = std::make_shared<TBufEcgDataProcessor>();
  processor->SetLogLevel(1);
  {
    std::lock_guard guard(fPortsLock);
    // The port is read under fPortsLock because a discovery completion may replace fPorts and free
    // it.
    processor->SetPort(GetDeviceItem(Value).port);
  }
  processor->SetOnLogEvent(
      [this](TObject*, const std::string& aMessage) { DebugMsg("reader-recv: " + aMessage); });
  processor->SetOnConnect([this](TObject* Sender) { HConnected(Sender); });
  processor->SetOnUpdateRecorderInfo([this](TObject* Sender) { HUpdateRecorderInfo(Sender); });
  processor->SetOnPatientInfo([this](TObject* Sender) {
    DebugMsg("reader: patient: " +
             static_cast<TBufEcgDataProcessor*>(Sender)->PatientInfoRec().Name);
  });
  processor->SetOnError(
      [this](TObject* Sender, const std::string& aMessage) { HOnError(Sender, aMessage); });
  processor->SetOnCompleteOperation([this](TObject*) { DebugMsg("reader: h-operation-complete"); });
  processor->SetOnFileDataEvent([this](TObject* Sender, const void*, int64_t aPos, int64_t aCount) {
    HFileDataEvent(Sender, aPos, aCount);
  });
  {
    std::lock_guard guard(fProcessorLock);
    // Published after every handler is set and before OpenPort, so HConnected's RegCom already
    // finds it.
    fRegCom = processor;
  }
  processor->OpenPort();
}

void TBleComReaderControl::UpdateInvList() {
  DebugMsg("reader: update device record list");
  fDiscovery->CancelDiscovery();
  fInDiscovery = false;
  DebugMsg("reader: cancel discovery ok");
  const auto processor = RegCom();
  if (!processor) return;
  DebugMsg("reader: activate port");
  // A port that is not connected yet asks when it is (HConnected).
  if (processor->PortActive()) {
    DebugMsg("reader: call get recorder info");
    processor->GetRecorderInfo();
  }
}

void TBleComReaderControl::UpdateMonitorInvList() {
  UpdateInvList();
}

void TBleComReaderControl::HConnected(TObject*) {
  DebugMsg("reader: ble-connected-ok");
  if (const auto processor = RegCom()) processor->GetRecorderInfo();
}

// The error is counted before the device-error event. FinishDownload relies on this count to tell
// whether a download failed. The event is skipped if the session ends first.
void TBleComReaderControl::HOnError(TObject*, const std::string& aMessage) {
  CountError(aMessage);
  DebugMsg("reader-recv: error (" + std::to_string(ErrorCount()) + "): " + aMessage);
  SynchronizeUnlessClosing([this] { DoDeviceError(); });
}

// Builds one descriptor per recorder file. A recorder with no files still gets one entry, built
// from its live state. A file of size zero, or one without a preview, gets that same live-state
// descriptor. A preview that fails to parse is listed with HasError.
void TBleComReaderControl::HUpdateRecorderInfo(TObject* Sender) {
  // On the processor's worker: the processor is the sender, alive while its worker runs.
  auto& processor = *static_cast<TBufEcgDataProcessor*>(Sender);
  const std::vector<TFileInfo> files = processor.DevFileList();
  DebugMsg(
      "reader: h-recv-recoder-info: mode=" + std::to_string(processor.GetRecoderOperationMode()) +
      ", record-count=" + std::to_string(files.size()));
  std::vector<TInvInfo> list;
  if (files.empty()) {
    ReadEmptyInvInfo(processor, list.emplace_back());
  }
  for (const TFileInfo& file : files) {
    TInvInfo& info = list.emplace_back();
    info.FileName = file.rName;
    info.FileSize = file.rFileSize;
    std::unique_ptr<TStream> preview;
    if (file.rFileSize != 0) preview = processor.GetRecordPreview(file);
    if (!preview) {
      ReadEmptyInvInfo(processor, info);
      continue;
    }
    try {
      TDaziRecordFile record(std::move(preview), rfmRead);
      ReadInvInfo(processor, record, info);
    } catch (const std::exception& e) {
      info.HasError = true;
      SetErrorMessage(e.what());
    }
  }
  // A recorder chosen meanwhile has a list of its own coming.
  if (!IsCurrent(Sender)) return;
  SetInvList(std::move(list));
  // The event is posted through the recorder's UI-thread runner, not waited for.
  processor.RecCom().RunOnUiThread([this] { DoInvListUpdated(); });
}

// Memory is given in MiB, rounded half to even: 536870912 bytes gives 512.
void TBleComReaderControl::ReadRecorderFields(TBufEcgDataProcessor& aProcessor, TInvInfo& aInfo) {
  aInfo.RecorderModel = aProcessor.RecorderModel();
  aInfo.RecorderSerialNo = aProcessor.RecorderSerialNo();
  aInfo.ImgResourceName = ImgResourceNameOf(aInfo.RecorderModel);
  aInfo.RecoderMemory =
      RoundHalfEven(static_cast<double>(aProcessor.FlashCapacity()) / 1024.0 / 1024.0);
  DebugMsg("reader: reg-capacity: " + std::to_string(aInfo.RecoderMemory));
}

void TBleComReaderControl::ReadInvInfo(TBufEcgDataProcessor& aProcessor, TDaziRecordFile& aFile,
                                       TInvInfo& aInfo) {
  aInfo.HasError = false;
  SetEcgOnly(aInfo);
  try {
    ReadCommonInvInfo(aFile, aInfo);
    // A record still being written has no length in its header yet: the file size tells.
    if (aFile.EcgLength() < 1 && aInfo.EcgMeasFreq > 0)
      aInfo.EcgLength =
          static_cast<int32_t>(aFile.EvalEcgLength(aInfo.FileSize) / aInfo.EcgMeasFreq);
    DebugMsg("reader: ecg-length: " + std::to_string(aInfo.EcgLength));
    DebugMsg("reader: specified-duration: " + std::to_string(aInfo.SpecifiedDuration));
    DebugMsg("reader: in-record-name: " + aInfo.PatientName);
    ReadRecorderFields(aProcessor, aInfo);
  } catch (const std::exception& e) {
    aInfo.HasError = true;
    SetErrorMessage(e.what());
  }
}

// Describes what the recorder holds now rather than a file: length 0, start time now, duration
// from the Holter parameters, and the patient from the recorder's patient record. A true gender
// flag maps to male.
void TBleComReaderControl::ReadEmptyInvInfo(TBufEcgDataProcessor& aProcessor, TInvInfo& aInfo) {
  aInfo.HasError = false;
  SetEcgOnly(aInfo);
  aInfo.EcgMeasFreq = aProcessor.EcgMeasFreq();
  aInfo.EcgChannelCount = aProcessor.EcgChannelCount();
  aInfo.EcgLength = 0;
  DebugMsg("reader: empty record");
  aInfo.SpecifiedDuration = static_cast<int32_t>(aProcessor.RecCom().HolterParams().rInvDuration);
  DebugMsg("reader: param-duration: " + std::to_string(aInfo.SpecifiedDuration));
  aInfo.StartRecordTime = Now();
  aInfo.StartCode = aProcessor.RecCom().RecordingState().rStartCode;
  aInfo.StopStatus = 0;
  aInfo.EcgLeadSystem = esBipolar;
  aInfo.CableCode = 0;
  aInfo.RecordId = 0;
  const TPatientInfoRec& patient = aProcessor.PatientInfoRec();
  aInfo.PatientName = patient.Name;
  DebugMsg("reader: patient-name: " + patient.Name);
  aInfo.PatientGender = patient.Gender ? gMale : gFemale;
  aInfo.PatientAddress = patient.Address;
  aInfo.PatientHeight = patient.Height;
  aInfo.PatientWeight = patient.Weight;
  aInfo.PatientBirthDate = patient.Birthdate;
  aInfo.PatientNote = patient.Note;
  aInfo.Organization.clear();
  aInfo.Doctor.clear();
  ReadRecorderFields(aProcessor, aInfo);
}

// The index is checked against the processor's current file list. With 3 files, Value 3 stores -1.
// With no processor the count is 0, so any non-negative Value stores -1.
void TBleComReaderControl::SetSelectedInvInd(int32_t Value) {
  TBaseReaderControl::SetSelectedInvInd(Value);
  const auto processor = RegCom();
  const int32_t count = processor ? static_cast<int32_t>(processor->DevFileList().size()) : 0;
  DebugMsg("record-count=" + std::to_string(count));
  if (Value < count) {
    StoreSelectedInvInd(Value);
    DebugMsg("set record-index=" + std::to_string(Value));
  } else {
    StoreSelectedInvInd(-1);
    DebugMsg("set record-index failed");
  }
}

// True only for an index inside the file list whose file has a nonzero size, which are the entries
// that got a real preview.
bool TBleComReaderControl::hasRecord(int32_t aIndex) {
  const auto processor = RegCom();
  if (!processor) return false;
  const std::vector<TFileInfo> files = processor->DevFileList();
  if (aIndex < 0 || aIndex >= static_cast<int32_t>(files.size())) return false;
  return files[static_cast<size_t>(aIndex)].rFileSize != 0;
}

bool TBleComReaderControl::IsHolterOperationMode() {
  const auto processor = RegCom();
  return processor && processor->IsHolterOperationMode();
}

bool TBleComReaderControl::InRecording() {
  const auto processor = RegCom();
  return processor && processor->RecordingState().rStartCode != 0;
}

void TBleComReaderControl::SetHolterOperationMode(bool aSync) {
  if (const auto processor = RegCom()) processor->SetHolterOperationMode(aSync);
}

void TBleComReaderControl::StopRecording() {
  if (const auto processor = RegCom()) processor->StopHolterInv();
}

// aConvert is ignored. The call only starts the download and returns at once; completion arrives
// through HFileDataEvent. For example, a destination name of patient.edf gives OriginalFilePath +
// patient.bse.
std::string TBleComReaderControl::ProcessFile(const std::string& aDestFileName, bool) {
  DoProgress(pmStart, 0, false);
  fOrgFileName = OriginalFilePath() + ChangeFileExt(ExtractFileName(aDestFileName), ".bse");
  DebugMsg("dest-file-name=" + fOrgFileName);
  DebugMsg("record-index=" + std::to_string(SelectedInvInd()));
  const auto processor = RegCom();
  if (!processor) throw EInvalidOperation("No recorder is selected");
  const std::vector<TFileInfo> files = processor->DevFileList();
  const int32_t index = SelectedInvInd();
  if (index < 0 || index >= static_cast<int32_t>(files.size()))
    throw ERangeError("List index out of bounds (" + std::to_string(index) + ")");
  fDownloadFile = files[static_cast<size_t>(index)];
  DebugMsg("fileinfo.name=" + fDownloadFile.rName);
  fDownload = std::make_unique<TFileReplacement>(fOrgFileName);
  // The error count is taken as a snapshot, so FinishDownload can tell errors raised during this
  // download from earlier ones.
  fErrorsBeforeDownload = ErrorCount();
  processor->GetRecordFile(fDownloadFile, fDownload->TemporaryName());
  return fOrgFileName;
}

// Events from a replaced processor, or with no download pending, are ignored. aPos 512 of aCount
// 2048 reports 25. aPos reaching aCount, including a count of 0, ends the download.
void TBleComReaderControl::HFileDataEvent(TObject* Sender, int64_t aPos, int64_t aCount) {
  if (!fDownload || !IsCurrent(Sender)) return;
  if (aPos < aCount) {
    // The handler's cancel request is not passed on: a download over Bluetooth LE runs to its end.
    DoProgress(pmProgress,
               static_cast<int32_t>(
                   RoundHalfEven(static_cast<double>(aPos) * 100.0 / static_cast<double>(aCount))),
               false);
    return;
  }
  FinishDownload();
}

// fDownload is moved out first, so a later data event finds it empty and does nothing. If the file
// is 2000 bytes but rFileSize is 2048, the download is incomplete. An error is then counted unless
// one was already reported, and pmEnd is sent here.
void TBleComReaderControl::FinishDownload() {
  std::unique_ptr<TFileReplacement> download = std::move(fDownload);
  // Complete means: no error reported while it ran (errors arrive before its end), and every byte
  // of the file on disk.
  std::error_code error;
  const auto size = std::filesystem::file_size(download->TemporaryName(), error);
  const bool complete = ErrorCount() == fErrorsBeforeDownload && !error &&
                        static_cast<int64_t>(size) == fDownloadFile.rFileSize;
  if (!complete) {
    if (ErrorCount() == fErrorsBeforeDownload) CountError("The reading did not complete");
    download.reset();
    DoProgress(pmEnd, 0, false);
    return;
  }
  // The record file takes its final name with the rest of the reading's files.
  RunWorker([this, record = std::shared_ptr<TFileReplacement>(std::move(download))] {
    FinishRecordFile(*record);
  });
}
