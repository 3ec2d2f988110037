/*
 * Drives a recorder through a communicator (fRecCom) and a port. SetPort clones the given port and
 * links the clone to the communicator. The communicator's events are wired once in the constructor
 * and forwarded as the processor's own, with the processor as sender. When Holter parameters
 * arrive, their cable type maps to a TCableID, the cable to a sample encoding, and the encoding to
 * a lead system and channel count. Those fields are written on the communicator's worker and read
 * under fEncodingLock, and the recording state is guarded the same way under its own lock.
 */
#include "signal/processor/BufEcgDataProcessor.h"

#include "platform/DateTime.h"
#include "protocol/RcxPortLink.h"
#include "transport/BasePortDiscovery.h"

namespace {

// One row of kEncodingLeads: an encoding with the lead system and ECG channel count that it sets.
struct TEncodingLeads {
  TDataEncodeMode Mode;
  TEcgLeadSystem LeadSystem;
  int32_t Leads;
};

// The encodings that fix the lead system and the lead count; the others only change the encoding.
constexpr TEncodingLeads kEncodingLeads[] = {
    {em8Mch, esMonopolar, 12},     {em8MchResp, esMonopolar, 12}, {em3Bch, esBipolar, 3},
    {em3BchResp, esBipolar, 3},    {em1Bch1, esBipolar, 1},       {em2Mch, esMonopolar, 6},
    {em3Mch, esMonopolar, 7},      {em2Bch, esBipolar, 2},        {em5Mch, esMonopolar, 9},
    {em1Bch1Finger, esBipolar, 1}, {em3Bch5, esBipolar, 3},
};

// The encoding a cable takes; false for a cable that leaves the encoding as it is.
bool EncodingOfCable(TCableID aCable, TDataEncodeMode& aMode) {
  // cc5CBipolar, the three cc7 bipolar cables and ccNone fall to default, so ApplyCableCode
  // records the cable but keeps the previous encoding, lead system and channel count.
  switch (aCable) {
    case cc2F:
    case cc2V:
      aMode = em1Bch1Finger;
      return true;
    case cc2AB:
    case cc2IB:
    case cc2H:
    case cc3ABipolar:
    case cc3IBipolar:
      aMode = em1Bch1;
      return true;
    case cc3AS:
    case cc3IS:
    case cc4AMonopolar:
    case cc4IMonopolar:
      aMode = em2Mch;
      return true;
    case cc5ABipolar:
    case cc5IBipolar:
      aMode = em2Bch;
      return true;
    case cc5A3Bipolar:
    case cc5I3Bipolar:
      aMode = em3Bch5;
      return true;
    case cc5AMonopolar:
    case cc5IMonopolar:
      aMode = em3Mch;
      return true;
    case cc7AMonopolar:
    case cc7IMonopolar:
      aMode = em5Mch;
      return true;
    case cc10AMonopolar:
    case cc10IMonopolar:
      aMode = em8Mch;
      return true;
    default:
      return false;
  }
}

}  // namespace

TBufEcgDataProcessor::TBufEcgDataProcessor() {
  // The processor and its communicator both start at level 3, so the Log(1, ...) calls below pass
  // the filter.
  fLogLevel = 3;
  fRecCom.SetLogLevel(3);
  // Wiring happens before SetPort can create a link that feeds bytes to the communicator.
  WireCommunicator();
}

TBufEcgDataProcessor::~TBufEcgDataProcessor() {
  // The port goes first, unlinked: no byte reaches the communicator and no event of the port
  // reaches the processor any more. The communicator, the last member, goes next.
  fLink.reset();
  fPort.reset();
}

void TBufEcgDataProcessor::WireCommunicator() {
  fRecCom.OnRecInfoEvent = [this](TObject*) {
    // The Holter parameters were read just before on this worker; their own event may not have
    // reached the main thread yet, and the record list built now needs their cable.
    ApplyHolterParams();
    if (fOnUpdateRecorderInfo) fOnUpdateRecorderInfo(this);
  };
  fRecCom.OnHolterParamsEvent = [this](TObject*) {
    ApplyHolterParams();
    if (fOnHolterParams) fOnHolterParams(this);
  };
  fRecCom.OnRecordingStateEvent = [this](TObject*) {
    {
      // The record is copied under the lock so that RecordingState() on another thread never reads
      // a half-written record; the handler runs after the lock is released.
      std::lock_guard guard(fRecordingStateLock);
      fRecordingState = fRecCom.RecordingState();
    }
    if (fOnRecordingState) fOnRecordingState(this);
  };
  fRecCom.OnCompleteOperation = [this](TObject*) {
    if (fOnCompleteOperation) fOnCompleteOperation(this);
  };
  fRecCom.SetOnFileDataEvent([this](TObject*, const void* Data, int64_t aPos, int64_t aCount) {
    if (fOnFileDataEvent) fOnFileDataEvent(this, Data, aPos, aCount);
  });
  fRecCom.SetOnFileDataErrorEvent([this](TObject*, const std::string& aMsg) { DoError(aMsg); });
  // Communicator and port errors reach the same OnError and are told apart by the "RecCom: " and
  // "port: " prefixes; the error code is dropped.
  fRecCom.SetOnError([this](TObject*, TRcxComError, const std::string& Message) {
    DoError("RecCom: " + Message);
  });
  // Communicator messages skip Log, so they get neither the time prefix nor the level filter.
  fRecCom.SetOnLog([this](TObject*, const std::string& Message) {
    if (fOnLogEvent) fOnLogEvent(this, Message);
  });
}

void TBufEcgDataProcessor::SetPort(TBasePort* aPort) {
  // The link refers to both the port and the communicator, so it goes before the port; nullptr
  // leaves the processor with no port.
  fLink.reset();
  fPort.reset();
  if (aPort == nullptr) return;
  // The caller's port is closed and cloned, so the processor owns its own port object, and the
  // handlers below are set on the clone only.
  if (aPort->Active()) aPort->Close();
  fPort = aPort->Clone();
  fLink = std::make_unique<TRcxPortLink>(*fPort, fRecCom);
  fPort->SetOnDisconnect([this](TObject* Sender) {
    // A request waiting for the recorder ends now instead of at its reply timeout.
    fRecCom.AbortModes();
    if (fOnDisconnect) fOnDisconnect(Sender);
  });
  fPort->SetOnError([this](TObject*, const std::string& Message) { DoError("port: " + Message); });
  // Port log messages go through Log at level 1, which adds the time prefix and applies the level
  // filter.
  fPort->SetOnLogEvent([this](TObject*, const std::string& Message) { Log(1, Message); });
}

void TBufEcgDataProcessor::SetOnConnect(TNotifyEvent Value) {
  // The handler is set on the current port only; without a port it is dropped, and SetPort
  // destroys the port that holds it.
  if (fPort) fPort->SetOnConnect(std::move(Value));
}

void TBufEcgDataProcessor::Log(int32_t aLevel, const std::string& aMessage) {
  // A message passes when its level is at most fLogLevel, so Log(1, ...) is dropped at level 0. A
  // passing message reads like "12:03:04.567 open port ...".
  if (fLogLevel < aLevel || !fOnLogEvent) return;
  fOnLogEvent(this, FormatDateTime("hh:nn:ss.zzz", Now()) + " " + aMessage);
}

void TBufEcgDataProcessor::DoError(const std::string& aMessage) {
  if (fOnError) fOnError(this, aMessage);
}

void TBufEcgDataProcessor::SetLogLevel(int32_t Value) {
  TDataProcessor::SetLogLevel(Value);
  fRecCom.SetLogLevel(Value);
}

void TBufEcgDataProcessor::OpenPort() {
  // The address is logged even without a port, and then it reads "?".
  Log(1, "open port " + PortAddress());
  if (fPort) fPort->Open();
}

void TBufEcgDataProcessor::ClosePort() {
  if (fPort && fPort->Active()) fPort->Close();
}

bool TBufEcgDataProcessor::PortActive() {
  return fPort && fPort->Active();
}

std::string TBufEcgDataProcessor::PortAddress() {
  return fPort ? fPort->Address() : "?";
}

void TBufEcgDataProcessor::GetRecorderInfo() {
  Log(1, "get-recoder-info");
  fRecCom.GetRecInfo();
}

std::unique_ptr<TStream> TBufEcgDataProcessor::GetRecordPreview(const TFileInfo& aFileInfo) {
  Log(1, "get-record-preview: " + aFileInfo.rName);
  return fRecCom.getRecordPreview(aFileInfo);
}

void TBufEcgDataProcessor::GetRecordFile(const TFileInfo& aFileInfo,
                                         const std::string& aDestFileName) {
  Log(1, "get-record-file: " + aFileInfo.rName);
  fRecCom.GetFile(aFileInfo, aDestFileName);
}

void TBufEcgDataProcessor::StopHolterInv() {
  fRecCom.StopHolterInv(false);
}

void TBufEcgDataProcessor::SetHolterOperationMode(bool aSync) {
  if (aSync)
    fRecCom.SetRecorderOperationMode(cHolterOperationMode);
  else
    fRecCom.SetSyncRecoderOperationMode(cHolterOperationMode);
}

int32_t TBufEcgDataProcessor::GetRecoderOperationMode() {
  return fRecCom.RecorderOperationMode();
}

bool TBufEcgDataProcessor::IsHolterOperationMode() {
  return GetRecoderOperationMode() == cHolterOperationMode;
}

TRecordingState TBufEcgDataProcessor::RecordingState() const {
  std::lock_guard guard(fRecordingStateLock);
  return fRecordingState;
}

std::string TBufEcgDataProcessor::GetRecorderModel() {
  return fRecCom.RecorderModel();
}

std::string TBufEcgDataProcessor::GetRecorderSerialNo() {
  // The numeric serial is given as decimal text, so 1234 becomes "1234".
  return std::to_string(fRecCom.RecInfo().rSerial);
}

int64_t TBufEcgDataProcessor::GetFlashCapacity() {
  return static_cast<int64_t>(fRecCom.FileSystemInfo().rCapacity);
}

int32_t TBufEcgDataProcessor::GetEcgChannelCount() {
  // The encoding fields are written on the communicator's worker when parameters arrive, so every
  // reader takes fEncodingLock.
  std::lock_guard guard(fEncodingLock);
  return fEcgChannelCount;
}

int32_t TBufEcgDataProcessor::GetEcgMeasFreq() {
  std::lock_guard guard(fEncodingLock);
  return fMeasFreq;
}

TEcgLeadSystem TBufEcgDataProcessor::GetEcgLeadSystem() {
  std::lock_guard guard(fEncodingLock);
  return fEcgEncodeMode;
}

int32_t TBufEcgDataProcessor::GetCableCode() {
  std::lock_guard guard(fEncodingLock);
  return fCableCode;
}

TDataEncodeMode TBufEcgDataProcessor::DataEncodeMode() const {
  std::lock_guard guard(fEncodingLock);
  return fDataEncodeMode;
}

void TBufEcgDataProcessor::ApplyHolterParams() {
  // The parameters are stored under the lock, which is released before ApplyCableCode takes it
  // again for the cable and encoding.
  const THolterParamsRec params = fRecCom.HolterParams();
  {
    std::lock_guard guard(fEncodingLock);
    fHolterParamsRec = params;
  }
  ApplyCableCode(CableOfRecorderCode(params.rCableType));
}

void TBufEcgDataProcessor::ApplyCableCode(TCableID aCable) {
  TDataEncodeMode mode;
  // The encoding is looked up before the lock is taken; the cable code is stored even when the
  // encoding stays.
  const bool changes = EncodingOfCable(aCable, mode);
  std::lock_guard guard(fEncodingLock);
  fCableCode = aCable;
  if (changes) ApplyEncoding(mode);
}

void TBufEcgDataProcessor::ApplyEncoding(TDataEncodeMode aMode) {
  // Runs with fEncodingLock held. An encoding missing from kEncodingLeads changes fDataEncodeMode
  // only. For example, cc7AMonopolar gives em5Mch, which gives a monopolar system with 9 channels.
  fDataEncodeMode = aMode;
  for (const TEncodingLeads& encoding : kEncodingLeads) {
    if (encoding.Mode != aMode) continue;
    fEcgEncodeMode = encoding.LeadSystem;
    fEcgChannelCount = encoding.Leads;
  }
}

TCableID TBufEcgDataProcessor::CableOfRecorderCode(int32_t aRecorderCode) {
  // Recorder codes 13 to 19 map to cc2F .. cc2V; for example, 15 gives cc2IB, then em1Bch1, a
  // bipolar system with 1 channel. Codes 1 to 6 map to cc5AMonopolar .. cc10IMonopolar, and
  // unlisted codes give ccNone, which keeps the encoding.
  if (aRecorderCode >= 13 && aRecorderCode <= 19) return static_cast<TCableID>(aRecorderCode - 12);
  if (aRecorderCode >= 1 && aRecorderCode <= 6) return static_cast<TCableID>(aRecorderCode + 19);
  switch (aRecorderCode) {
    case 11:
      return cc3ABipolar;
    case 12:
      return cc3IBipolar;
    case 20:
      return cc5ABipolar;
    case 7:
      return cc5CBipolar;
    case 21:
      return cc5IBipolar;
    case 22:
      return cc5A3Bipolar;
    case 23:
      return cc5I3Bipolar;
    case 8:
      return cc7CBipolar;
    case 9:
      return cc4AMonopolar;
    case 10:
      return cc4IMonopolar;
    default:
      return ccNone;
  }
}
