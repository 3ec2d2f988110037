#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "readers/BaseReaderControl.h"
#include "transport/BasePortDiscovery.h"

class TDaziRecordFile;
class TFileReplacement;
class TLibUsbPort;
class TLibUsbPortDiscovery;
class TRCXCommunicator;
class TRcxPortLink;
class TStream;

// The reader control for recorders on USB and for record files in archive folders: finds the
// recorders, lists the archive folders after them, speaks the recorder protocol over the selected
// recorder's port, lists its records (or the folder's), and downloads the selected record into a
// .bse file on a worker while reporting progress.
//
// A download that ends early (cancel, read failure, lost recorder) never leaves a file under the
// record's name: the bytes go to a temporary file that is renamed only when complete.
//
// Close may be called from any event handler and during a download: it ends the reading, waits
// for the workers that can end and closes the port without waiting on the main thread's behalf.
class TBseComReaderControl : public TBaseReaderControl {
 public:
  static constexpr int32_t cCopyChunkSize = 61440;

  TBseComReaderControl();
  ~TBseComReaderControl() override;

  void SetSelectedDevice(int32_t Value) override;
  void SetSelectedInvInd(int32_t Value) override;
  void UpdateInvList() override;
  void UpdateMonitorInvList() override;
  // Ends the reading and the listing, then closes the record and the port. Off the main thread it
  // is handed to the main thread.
  void Close() override;
  std::string ProcessFile(const std::string& aDestFileName, bool aConvert) override;
  void UpdateDeviceList() override;
  void ReadInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo) override;

  TRCXCommunicator& RecCom() { return *fRecCom; }
  // Builds the record list from a device file list on a worker, as the recorder's file-list
  // answer does; OnInvListUpdated follows.
  void ListRecordsOf(std::vector<TFileInfo> aFiles);
  // Copies size bytes (all of the source when size <= 0) in chunks of cCopyChunkSize with
  // progress after each; returns false when cancelled or when a chunk could not be read, leaving
  // the destination short.
  bool CopyStream(TStream& aSource, TStream& aDest, int64_t aSize);

 private:
  void HDiscoveryComplete(const TBasePortList* aPorts);
  void HPortError(TObject* Sender, const std::string& Message);
  void HError(TObject* Sender);
  void HFileListEvent(TObject* Sender);
  void BuildRecordList(const std::vector<TFileInfo>& aFiles);
  // A new stream over the selected record: the file in file mode, else the recorder's file.
  std::unique_ptr<TStream> OpenSelectedRecord();
  void Download(TStream& aSource, TFileReplacement& aTarget);
  // Lists the records again when a recorder event changed the file list during a download.
  void RelistIfDeferred();
  void CloseRecord();
  // Everything of Close but the hand-over to the main thread.
  void CloseOnMainThread();

  std::unique_ptr<TLibUsbPortDiscovery> fDiscovery;
  std::unique_ptr<TLibUsbPort> fPort;
  std::unique_ptr<TRCXCommunicator> fRecCom;
  // Joins fPort to fRecCom while a recorder is open.
  std::unique_ptr<TRcxPortLink> fPortLink;
  // The selected record, for the preview: its stream and the record view that reads it.
  std::unique_ptr<TStream> fDeviceFileStream;
  std::unique_ptr<TDaziRecordFile> fRecordView;
  std::string fInvPath;
  std::string fErrorMsg;

  // The recorder files behind the listed records: descriptor i is the i-th non-empty file.
  // Written by the listing worker.
  std::mutex fListedLock;
  std::vector<TFileInfo> fListedFiles;
  // Main thread only: the device file list the record list was last built from, whether the
  // next file list was asked for by UpdateInvList, and a relisting waiting for a download's end.
  std::vector<TFileInfo> fListedFrom;
  bool fListRequested = false;
  bool fRelistPending = false;
  std::atomic<bool> fDownloading{false};
  // A device error is waiting for the main thread.
  std::atomic<bool> fDeviceErrorPending{false};
};
