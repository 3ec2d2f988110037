#include "readers/BseComReaderControl.h"

#include <cstdio>

#include "container/DaziRecordFile.h"
#include "container/RcxFileStream.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"
#include "protocol/RcxCom.h"
#include "protocol/RcxPortLink.h"
#include "readers/InvInfoReader.h"
#include "transport/LibUsbPortDiscovery.h"

namespace {

// Reads another stream without owning it, so that the record view over the selected record
// leaves the stream to the control.
class TStreamReference : public TStream {
 public:
  explicit TStreamReference(TStream& aStream) : fStream(aStream) {}
  int32_t Read(void* buffer, int32_t count) override { return fStream.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return fStream.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return fStream.Seek(offset, origin); }
  int64_t Size() override { return fStream.Size(); }

 private:
  TStream& fStream;
};

}  // namespace

TBseComReaderControl::TBseComReaderControl()
    : fDiscovery(std::make_unique<TLibUsbPortDiscovery>()),
      fRecCom(std::make_unique<TRCXCommunicator>()) {
  SetUseArchives(true);
  fDiscovery->SetOnComplete(
      [this](TObject*, TBasePortList aPorts) { HDiscoveryComplete(&aPorts); });
  fRecCom->SetCrc320(true);
  fRecCom->SetLogLevel(1);
  fRecCom->SetOnLog([this](TObject*, const std::string& Message) { DebugMsg(Message); });
  fRecCom->OnFileListEvent = [this](TObject* Sender) { HFileListEvent(Sender); };
  fRecCom->SetOnError(
      [this](TObject* Sender, TRcxComError, const std::string&) { HError(Sender); });
}

TBseComReaderControl::~TBseComReaderControl() {
  BeginShutdown();
  fDiscovery->CancelDiscovery();
  if (auto* stream = dynamic_cast<TRcxFileStream*>(fDeviceFileStream.get())) stream->Abort();
  WaitForWorkers();
  // The port's reading thread feeds the communicator and the communicator's worker writes to the
  // port: cut the link, stop the reading, then free the communicator and the port.
  fPortLink.reset();
  if (fPort) fPort->Close();
  CloseRecord();
  fRecCom.reset();
  fPort.reset();
  fDiscovery.reset();
}

void TBseComReaderControl::UpdateDeviceList() {
  TBaseReaderControl::UpdateDeviceList();
  Close();
  HDiscoveryComplete(nullptr);
  fDiscovery->Discovery(true);
}

void TBseComReaderControl::HDiscoveryComplete(const TBasePortList* aPorts) {
  std::vector<TDeviceInfo> list;
  if (aPorts != nullptr)
    for (const auto& port : *aPorts)
      list.push_back(TDeviceInfo{port->Address(), port->Name(), -1, nullptr});
  AppendArchiveEntries(list);
  SetDeviceList(std::move(list));
  if (aPorts != nullptr) DoDeviceListUpdated();
}

void TBseComReaderControl::SetSelectedDevice(int32_t Value) {
  StoreSelectedDevice(Value);
  fInvPath = GetDeviceItem(Value).path;
  SetFileMode(!fInvPath.empty() && fInvPath[0] != '\\');
  if (FileMode()) {
    FileListByPath(fInvPath);
    return;
  }
  Close();
  auto port = std::make_unique<TLibUsbPort>();
  port->SetAddress(fInvPath);
  port->SetOnError(
      [this](TObject* Sender, const std::string& Message) { HPortError(Sender, Message); });
  auto link = std::make_unique<TRcxPortLink>(*port, *fRecCom);
  port->Open();
  fPort = std::move(port);
  fPortLink = std::move(link);
}

void TBseComReaderControl::UpdateInvList() {
  fDiscovery->CancelDiscovery();
  if (!FileMode()) fRecCom->GetHolterFileList();
}

void TBseComReaderControl::UpdateMonitorInvList() {
  UpdateInvList();
}

void TBseComReaderControl::HPortError(TObject*, const std::string& Message) {
  DebugMsg("USB: " + Message);
  HError(nullptr);
}

void TBseComReaderControl::HError(TObject*) {
  CountError();
  SynchronizeUnlessClosing([this] { DoDeviceError(); });
}

void TBseComReaderControl::HFileListEvent(TObject*) {
  ListRecordsOf(fRecCom->DevFileList());
}

void TBseComReaderControl::ListRecordsOf(std::vector<TFileInfo> aFiles) {
  SetInvList({});
  RunWorker([this, files = std::move(aFiles)] { BuildRecordList(files); });
}

void TBseComReaderControl::BuildRecordList(const std::vector<TFileInfo>& aFiles) {
  std::vector<TInvInfo> list;
  std::vector<TFileInfo> files;
  try {
    for (const TFileInfo& file : aFiles) {
      auto stream = std::make_unique<TRcxFileStream>(fRecCom.get(), file);
      if (stream->Size() == 0) continue;
      TInvInfo info;
      info.FileName = file.rName;
      if (ReadFileInfo()) {
        try {
          TDaziRecordFile record(std::move(stream), rfmRead);
          ReadInvInfo(record, info);
        } catch (const std::exception& e) {
          DebugMsg(std::string("USB: ") + e.what());
          info.HasError = true;
        }
      }
      list.push_back(std::move(info));
      files.push_back(file);
    }
  } catch (const std::exception& e) {
    DebugMsg(std::string("USB: ") + e.what());
  }
  fListedFiles = std::move(files);
  SetInvList(std::move(list));
  SynchronizeUnlessClosing([this] { DoInvListUpdated(); });
}

void TBseComReaderControl::ReadInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo) {
  ::ReadInvInfo(aFile, aInfo);
}

void TBseComReaderControl::CloseRecord() {
  EcgSignal().SetEcgSignal(nullptr);
  fRecordView.reset();
  fDeviceFileStream.reset();
}

void TBseComReaderControl::SetSelectedInvInd(int32_t Value) {
  TBaseReaderControl::SetSelectedInvInd(Value);
  if (SelectedInvInd() != Value) return;
  CloseRecord();
  if (FileMode()) {
    fDeviceFileStream = std::make_unique<TFileStream>(SelectedInv().FileName, fmOpenRead);
  } else {
    if (Value >= static_cast<int32_t>(fListedFiles.size())) return;
    fDeviceFileStream = std::make_unique<TRcxFileStream>(fRecCom.get(), fListedFiles[Value]);
  }
  try {
    fRecordView = std::make_unique<TDaziRecordFile>(
        std::make_unique<TStreamReference>(*fDeviceFileStream), rfmRead);
    EcgSignal().SetEcgSignal(fRecordView.get());
  } catch (const std::exception& e) {
    // A record whose header cannot be read can still be downloaded; it just has no preview.
    DebugMsg(std::string("USB: ") + e.what());
    fRecordView.reset();
  }
}

void TBseComReaderControl::Close() {
  CloseRecord();
  fPortLink.reset();
  if (fPort) fPort->Close();
  fPort.reset();
}

std::string TBseComReaderControl::ProcessFile(const std::string& aDestFileName, bool) {
  DebugMsg("USB: process-file" + aDestFileName);
  DoProgress(pmStart, 0, false);
  std::string recordFile;
  try {
    ResetErrors();
    fErrorMsg.clear();
    SetCanceled(false);
    recordFile = OriginalFilePath() + ChangeFileExt(ExtractFileName(aDestFileName), ".bse");
    if (!fDeviceFileStream) throw EInvalidOperation("No record is selected");
    auto target = std::make_shared<TFileReplacement>(recordFile);
    TFileStream(target->TemporaryName(), fmCreate);
    RunWorker([this, target = std::move(target)]() mutable { Download(std::move(target)); });
  } catch (const std::exception& e) {
    fErrorMsg = e.what();
    CountError(e.what());
    DoProgress(pmEnd, 0, true);
  }
  return recordFile;
}

void TBseComReaderControl::Download(std::shared_ptr<TFileReplacement> aTarget) {
  bool complete = false;
  try {
    {
      TFileStream file(aTarget->TemporaryName(), fmOpenReadWrite);
      fDeviceFileStream->SetPosition(0);
      complete = CopyStream(*fDeviceFileStream, file, fDeviceFileStream->Size());
      if (complete) file.Flush();
    }
    CloseRecord();
    if (complete) aTarget->Commit();
  } catch (const std::exception& e) {
    complete = false;
    CountError(e.what());
    DebugMsg(std::string("USB: ") + e.what());
  }
  if (!complete) {
    if (ErrorCount() == 0)
      CountError(Canceled() ? "The reading was cancelled" : "The reading did not complete");
    aTarget.reset();
    DoProgress(pmEnd, 0, true);
    return;
  }
  FinishRecordFile(aTarget->FinalName());
}

bool TBseComReaderControl::CopyStream(TStream& aSource, TStream& aDest, int64_t aSize) {
  if (aSize <= 0) {
    aSource.SetPosition(0);
    aSize = aSource.Size();
  }
  const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(aSize, cCopyChunkSize));
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(chunk, 1)));
  DoProgress(pmStart, 0, true);
  int64_t remaining = aSize;
  while (remaining > 0) {
    if (Canceled()) return false;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk, remaining));
    try {
      aSource.ReadBuffer(buffer.data(), n);
    } catch (const std::exception& e) {
      char text[64];
      std::snprintf(text, sizeof text, "%d %d", static_cast<int>(buffer.size()), n);
      DebugMsg(text);
      CountError(std::string("Read error at byte ") + std::to_string(aSize - remaining) + ": " +
                 e.what());
      return false;
    }
    if (Canceled()) return false;
    aDest.WriteBuffer(buffer.data(), n);
    remaining -= n;
    DoProgress(pmProgress, static_cast<int32_t>(aSource.Position() * 100 / aSource.Size()), true);
  }
  return true;
}
