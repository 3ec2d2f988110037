#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "readers/BaseReaderControl.h"
#include "signal/processor/BufEcgDataProcessor.h"
#include "transport/BasePortDiscovery.h"

class TFileReplacement;

// The reader control for recorders on Bluetooth LE: discovers them (a scan that reports each new
// or newly named recorder), connects to the chosen one through a buffered data processor, lists
// its records from the header previews of its files, answers the questions about its operation
// mode and recording, and has the processor download the selected record. It lists no archive
// folders, offers no preview and keeps its error count across readings.
//
// The download goes to a temporary file that becomes the record's file only when it is complete
// and free of errors; otherwise nothing is left under the record's name, an error is counted and
// the reading still ends with pmEnd. The steps after it (EDF+, patient card) run on a worker.
//
// OnDeviceListUpdated is queued for the main thread; the other events come as the base says.
// SetHolterOperationMode, StopRecording and UpdateInvList may be called from a worker task.
class TBleComReaderControl : public TBaseReaderControl {
 public:
  TBleComReaderControl();
  ~TBleComReaderControl() override;

  bool PreviewEnabled() override;
  void SetSelectedDevice(int32_t Value) override;
  void SetSelectedInvInd(int32_t Value) override;
  void UpdateInvList() override;
  void UpdateMonitorInvList() override;
  void Close() override;
  std::string ProcessFile(const std::string& aDestFileName, bool aConvert) override;
  bool hasRecord(int32_t aIndex) override;
  bool InRecording() override;
  bool IsHolterOperationMode() override;
  void SetHolterOperationMode(bool aSync) override;
  void StopRecording() override;
  void UpdateDeviceList() override;

  // The processor of the chosen recorder, nullptr while none is chosen.
  std::shared_ptr<TBufEcgDataProcessor> RegCom() const;

 private:
  // aPorts: the discovery's report, taken over; nullptr to apply the empty list.
  void HDiscoveryComplete(TBasePortList* aPorts);
  void HConnected(TObject* Sender);
  void HUpdateRecorderInfo(TObject* Sender);
  void HOnError(TObject* Sender, const std::string& aMessage);
  void HFileDataEvent(TObject* Sender, int64_t aPos, int64_t aCount);
  void FinishDownload();
  void ReadInvInfo(TBufEcgDataProcessor& aProcessor, TDaziRecordFile& aFile, TInvInfo& aInfo);
  void ReadEmptyInvInfo(TBufEcgDataProcessor& aProcessor, TInvInfo& aInfo);
  void ReadRecorderFields(TBufEcgDataProcessor& aProcessor, TInvInfo& aInfo);
  bool IsCurrent(const TObject* aProcessor) const;

  std::unique_ptr<TMultiPortDiscovery> fDiscovery;
  std::atomic<bool> fInDiscovery{false};
  // Held briefly: the processor may be used by a worker task while Close lets it go, and is then
  // freed when that task is done with it.
  mutable std::mutex fProcessorLock;
  std::shared_ptr<TBufEcgDataProcessor> fRegCom;
  std::string fInvPath;
  std::string fOrgFileName;

  // The ports of the discovery's last report, which the device list entries point to.
  std::mutex fPortsLock;
  TBasePortList fPorts;

  // The running download (main thread): where it goes, what it fetches, the errors before it.
  std::unique_ptr<TFileReplacement> fDownload;
  TFileInfo fDownloadFile;
  int32_t fErrorsBeforeDownload = 0;
};
