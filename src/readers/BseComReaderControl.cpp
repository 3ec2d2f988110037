/*
 * Finds USB recorders through libusb discovery and lists them ahead of the archive folders; for a
 * chosen recorder it opens a port linked to the RCX communicator, and for a chosen folder it lists
 * the files there. Each file list from the communicator is turned into record descriptors on a
 * worker, which reads each file's header through a TRcxFileStream. Selecting a record opens one
 * stream for the preview, and ProcessFile opens another that a worker copies into a temporary
 * file. A session token ties these workers to the open recorder: Close ends the session, which
 * aborts their reads and discards whatever they would publish.
 */
#include "readers/BseComReaderControl.h"

#include <cstdio>
#include <filesystem>
#include <stop_token>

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

// Reads another stream without owning it, so that a record view can read a stream whose life is
// decided elsewhere.
class TStreamReference : public TStream {
 public:
  // Holds only a reference, so the referenced stream must outlive the wrapper; CloseRecord resets
  // the view before its stream for this reason.
  explicit TStreamReference(TStream& aStream) : fStream(aStream) {}
  int32_t Read(void* buffer, int32_t count) override { return fStream.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return fStream.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return fStream.Seek(offset, origin); }
  int64_t Size() override { return fStream.Size(); }

 private:
  TStream& fStream;
};

// Aborts a stream that reads from the recorder when the session ends, so that no read of a closed
// control waits for a recorder that is no longer listened to.
class TAbortOnSessionEnd {
 public:
  // std::stop_callback runs Abort at once if the session is already stopped, and otherwise on the
  // thread that requests the stop. Its destructor waits for an Abort that is still running, and
  // each user declares this object after its stream, so Abort never reaches a freed stream.
  // Streams other than TRcxFileStream, such as file-mode streams, get no abort.
  TAbortOnSessionEnd(std::stop_token aSession, TStream& aStream)
      : fCallback(std::move(aSession),
                  std::function<void()>([stream = dynamic_cast<TRcxFileStream*>(&aStream)] {
                    if (stream != nullptr) stream->Abort();
                  })) {}

 private:
  std::stop_callback<std::function<void()>> fCallback;
};

}  // namespace

TBseComReaderControl::TBseComReaderControl()
    : fDiscovery(std::make_unique<TLibUsbPortDiscovery>()),
      fRecCom(std::make_unique<TRCXCommunicator>()) {
  SetUseArchives(true);
  // The discovery passes the port list by value, and the pointer handed on is valid only during
  // the call; HDiscoveryComplete copies the address and name out of each port and keeps no
  // pointer.
  fDiscovery->SetOnComplete(
      [this](TObject*, TBasePortList aPorts) { HDiscoveryComplete(&aPorts); });
  fRecCom->SetCrc320(true);
  fRecCom->SetLogLevel(1);
  fRecCom->SetOnLog([this](TObject*, const std::string& Message) { DebugMsg(Message); });
  fRecCom->OnFileListEvent = [this](TObject* Sender) { HFileListEvent(Sender); };
  fRecCom->SetOnError(
      [this](TObject* Sender, TRcxComError, const std::string&) { HError(Sender); });
}

// Discovery is cancelled and the workers are joined before the link, port and communicator they
// use are torn down.
TBseComReaderControl::~TBseComReaderControl() {
  BeginShutdown();
  fDiscovery->CancelDiscovery();
  WaitForWorkers();
  CloseOnMainThread();
  fRecCom.reset();
  fDiscovery.reset();
}

// Close releases the open port first; HDiscoveryComplete(nullptr) then publishes only the archive
// entries without an update event, and the discovery's report later brings the recorders and the
// event.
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
  // A path beginning with a backslash is a recorder address and any other non-empty path is an
  // archive folder; an empty path is not file mode, so it goes on to open a port.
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
  // If Open throws, the port and link are freed here and fPort and fPortLink stay empty, because
  // Close has already reset them.
  auto link = std::make_unique<TRcxPortLink>(*port, *fRecCom);
  port->Open();
  fPort = std::move(port);
  fPortLink = std::move(link);
}

void TBseComReaderControl::UpdateInvList() {
  fDiscovery->CancelDiscovery();
  if (FileMode()) return;
  // Marks the next file list as requested, so HFileListEvent lists it even when it is unchanged or
  // a download is running.
  fListRequested = true;
  fRecCom->GetHolterFileList();
}

void TBseComReaderControl::UpdateMonitorInvList() {
  UpdateInvList();
}

void TBseComReaderControl::HPortError(TObject*, const std::string& Message) {
  DebugMsg("USB: " + Message);
  CountError();
  // This runs on the port's reading thread, which the main thread joins when it closes the port
  // (as the handler of this very error may): the error is handed over without waiting, and one
  // that is still waiting stands for those that follow it.
  if (!fDeviceErrorPending.exchange(true))
    Queue(
        [this] {
          // The flag is cleared before the handler runs, so an error raised during DoDeviceError
          // queues a new hand-over.
          fDeviceErrorPending = false;
          DoDeviceError();
        },
        this);
}

void TBseComReaderControl::HError(TObject*) {
  CountError();
  SynchronizeUnlessClosing([this] { DoDeviceError(); });
}

void TBseComReaderControl::HFileListEvent(TObject*) {
  std::vector<TFileInfo> files = fRecCom->DevFileList();
  // std::exchange clears the request in both cases, so only the first list after UpdateInvList
  // skips the checks below.
  if (!std::exchange(fListRequested, false)) {
    // A recorder event made the communicator read the list on its own: the records change only
    // when the files did, and not under a running download.
    if (files == fListedFrom) return;
    if (fDownloading) {
      // RelistIfDeferred reads the list again when the download ends and compares it with
      // fListedFrom.
      fRelistPending = true;
      return;
    }
  }
  ListRecordsOf(std::move(files));
}

void TBseComReaderControl::RelistIfDeferred() {
  if (!std::exchange(fRelistPending, false)) return;
  // The latest list is read again here rather than kept from the deferred event.
  std::vector<TFileInfo> files = fRecCom->DevFileList();
  if (files != fListedFrom) ListRecordsOf(std::move(files));
}

void TBseComReaderControl::ListRecordsOf(std::vector<TFileInfo> aFiles) {
  // fListedFrom is set before the worker runs, so the same list arriving again while it is being
  // built is ignored; the shown list is empty until the worker publishes.
  fListedFrom = aFiles;
  SetInvList({});
  RunWorker([this, files = std::move(aFiles)] { BuildRecordList(files); });
}

void TBseComReaderControl::BuildRecordList(const std::vector<TFileInfo>& aFiles) {
  // Read once: after Close the stop request makes this worker return without publishing, and
  // TAbortOnSessionEnd makes a blocked read fail.
  const std::stop_token session = SessionToken();
  std::vector<TInvInfo> list;
  std::vector<TFileInfo> files;
  try {
    for (const TFileInfo& file : aFiles) {
      // A closed control wants no list.
      if (session.stop_requested()) return;
      TRcxFileStream stream(fRecCom.get(), file);
      const TAbortOnSessionEnd abortOnClose(session, stream);
      // Empty files are left out of both lists, which keeps list[i] and fListedFiles[i] for the
      // same file.
      if (stream.Size() == 0) continue;
      TInvInfo info;
      info.FileName = file.rName;
      // With ReadFileInfo off only FileName is filled. A header that cannot be read sets HasError
      // but keeps the record listed, so it can still be selected and downloaded.
      if (ReadFileInfo()) {
        try {
          TDaziRecordFile record(std::make_unique<TStreamReference>(stream), rfmRead);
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
  if (session.stop_requested()) return;
  {
    // Locked because OpenSelectedRecord reads fListedFiles on the main thread.
    std::lock_guard guard(fListedLock);
    fListedFiles = std::move(files);
  }
  SetInvList(std::move(list));
  SynchronizeUnlessClosing([this] { DoInvListUpdated(); });
}

void TBseComReaderControl::ReadInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo) {
  ::ReadInvInfo(aFile, aInfo);
}

void TBseComReaderControl::CloseRecord() {
  // The signal lets go of the view first, then the view goes, then the stream it reads.
  EcgSignal().SetEcgSignal(nullptr);
  fRecordView.reset();
  fDeviceFileStream.reset();
}

std::unique_ptr<TStream> TBseComReaderControl::OpenSelectedRecord() {
  const int32_t selected = SelectedInvInd();
  // Throws when nothing is selected or when the index is past the listed files (a selection of 3
  // with 3 files listed); SetSelectedInvInd takes either case as "no record".
  if (selected < 0) throw EInvalidOperation("No record is selected");
  if (FileMode()) return std::make_unique<TFileStream>(SelectedInv().FileName, fmOpenRead);
  std::lock_guard guard(fListedLock);
  if (selected >= static_cast<int32_t>(fListedFiles.size()))
    throw EInvalidOperation("No record is selected");
  // Each call opens a new stream over the same recorder file, so the preview and the download keep
  // separate positions.
  return std::make_unique<TRcxFileStream>(fRecCom.get(), fListedFiles[selected]);
}

void TBseComReaderControl::SetSelectedInvInd(int32_t Value) {
  TBaseReaderControl::SetSelectedInvInd(Value);
  // If the base did not store Value, the current preview is left as it is.
  if (SelectedInvInd() != Value) return;
  CloseRecord();
  try {
    fDeviceFileStream = OpenSelectedRecord();
  } catch (const EInvalidOperation&) {
    // Nothing can be previewed: CloseRecord has already cleared the view and the stream.
    return;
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
  if (!IsMainThread()) {
    // Off the main thread this returns at once, before anything is closed.
    PostToMain([this] { Close(); }, this);
    return;
  }
  // The session ends first, so the workers stop and their reads are aborted before the port goes.
  EndSession();
  CloseOnMainThread();
}

void TBseComReaderControl::CloseOnMainThread() {
  // The workers of the ended session read nothing from the recorder any more: what is still
  // queued for it or waiting for its reply goes, and so do the events of the closed link.
  fRecCom->AbortModes();
  RemoveQueued(fRecCom.get());
  RemoveQueued(this);
  // The flags are cleared together with the queued handlers they stand for, so the next error or
  // relisting is queued again.
  fDeviceErrorPending = false;
  fRelistPending = false;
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
    // For a destination named …\A12.edf this is A12.bse in OriginalFilePath().
    recordFile = OriginalFilePath() + ChangeFileExt(ExtractFileName(aDestFileName), ".bse");
    // The download reads its own stream over the record, apart from the preview's.
    std::shared_ptr<TStream> source = OpenSelectedRecord();
    auto target = std::make_shared<TFileReplacement>(recordFile);
    // Creates the empty temporary file now, so a failure to create it is caught below and ends
    // with pmEnd before any worker starts; Download reopens it for writing.
    TFileStream(target->TemporaryName(), fmCreate);
    // Set before the worker starts, so file-list events during the download are deferred.
    fDownloading = true;
    // The shared pointers keep the source and the target alive for as long as the worker runs.
    RunWorker([this, source, target] {
      Download(*source, *target);
      // The reading is over (pmEnd): nothing waits for this any more.
      Queue(
          [this, session = SessionToken()] {
            if (!session.stop_requested()) RelistIfDeferred();
          },
          this);
    });
  } catch (const std::exception& e) {
    fErrorMsg = e.what();
    CountError(e.what());
    // No worker was started, so pmEnd is reported here; recordFile is empty if the failure came
    // before it was built.
    DoProgress(pmEnd, 0, true);
  }
  return recordFile;
}

void TBseComReaderControl::Download(TStream& aSource, TFileReplacement& aTarget) {
  // Close aborts the source, so ReadBuffer throws instead of waiting for the recorder.
  const TAbortOnSessionEnd abortOnClose(SessionToken(), aSource);
  // Clears fDownloading on every exit, including an exception from FinishRecordFile.
  struct TDownloadEnd {
    std::atomic<bool>& fFlag;
    ~TDownloadEnd() { fFlag = false; }
  } downloadEnd{fDownloading};
  bool complete = false;
  try {
    TFileStream file(aTarget.TemporaryName(), fmOpenReadWrite);
    aSource.SetPosition(0);
    // An empty source gives Size 0: CopyStream copies nothing and returns true, and an empty
    // record file is finished.
    complete = CopyStream(aSource, file, aSource.Size());
    // The file stream closes at the end of this block, before the temporary file is finished or
    // discarded.
    if (complete) file.Flush();
  } catch (const std::exception& e) {
    complete = false;
    CountError(e.what());
    DebugMsg(std::string("USB: ") + e.what());
  }
  if (complete) {
    FinishRecordFile(aTarget);
    return;
  }
  // Every failed download counts at least one error: a cancel or a short copy without an exception
  // is counted here.
  if (ErrorCount() == 0)
    CountError(Canceled() ? "The reading was cancelled" : "The reading did not complete");
  // Removes the temporary file, so nothing is left under the record's name.
  aTarget.Discard();
  DoProgress(pmEnd, 0, true);
}

bool TBseComReaderControl::CopyStream(TStream& aSource, TStream& aDest, int64_t aSize) {
  if (aSize <= 0) {
    aSource.SetPosition(0);
    aSize = aSource.Size();
  }
  // For 100000 bytes the chunk is 61440, read once in full and then as 38560; for 1000 bytes a
  // single read of 1000. std::max keeps the buffer non-empty when the size is 0.
  const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(aSize, cCopyChunkSize));
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(chunk, 1)));
  DoProgress(pmStart, 0, true);
  int64_t remaining = aSize;
  while (remaining > 0) {
    // Cancel is checked before each read and again before the write, so a chunk read after a
    // cancel is not written.
    if (Canceled()) return false;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk, remaining));
    try {
      aSource.ReadBuffer(buffer.data(), n);
    } catch (const std::exception& e) {
      char text[64];
      // Logs the buffer size and the requested count of the failed chunk.
      std::snprintf(text, sizeof text, "%d %d", static_cast<int>(buffer.size()), n);
      DebugMsg(text);
      // The offset is the count copied so far: a failure in the second chunk of 100000 bytes
      // reports byte 61440.
      CountError(std::string("Read error at byte ") + std::to_string(aSize - remaining) + ": " +
                 e.what());
      return false;
    }
    if (Canceled()) return false;
    aDest.WriteBuffer(buffer.data(), n);
    remaining -= n;
    // The percentage is the source position over its total size: position 61440 of 100000 gives
    // 61.
    DoProgress(pmProgress, static_cast<int32_t>(aSource.Position() * 100 / aSource.Size()), true);
  }
  return true;
}
