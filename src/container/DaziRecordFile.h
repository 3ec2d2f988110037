#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "container/BioSignalExContainerTypes.h"
#include "container/SignalTable.h"
#include "platform/Stream.h"
#include "signal/EcgSignal.h"

enum TRecordFileMode { rfmRead, rfmWrite, rfmUpdate };
// Held as an integer that may also be 2 (ADPCM).
enum TReconstructionMethod { rmDirect, rmIiiAvDrop };

// One recording in a DAZI file, read as an ECG signal. Data blocks are read when a query reaches
// them. Used by one thread at a time.
class TDaziRecordFile : public TEcgSignal {
 public:
  static constexpr int32_t cBeatBuffLength = 10241;
  static constexpr int32_t cButtonBuffLength = 102401;

  // Opens the file read-only.
  TDaziRecordFile(const std::string& aFileName, TRecordFileMode aRecordMode);
  // Takes ownership of the stream. With rfmRead the header is loaded at once; a wrong signature
  // or a damaged meta-seek table raises.
  TDaziRecordFile(std::unique_ptr<TStream> aStream, TRecordFileMode aRecordMode);
  ~TDaziRecordFile() override;
  TDaziRecordFile(const TDaziRecordFile&) = delete;
  TDaziRecordFile& operator=(const TDaziRecordFile&) = delete;

  int32_t GetEcgChannelCount() override { return fEcgChannelCount; }
  int32_t GetEcgStartTime() override;
  // Samples per channel: the last time count of the ECG plus one.
  int32_t GetEcgLength() override;
  float GetOneMillivoltValue() override { return fOneMillivoltValue; }
  int32_t GetEcgMeasFreq() override { return fEcgMeasFreq; }
  TEcgLeadSystem GetEcgLeadSystem() override { return fEcgLeadSystem; }
  bool GetRespEnable() override { return fRespPresence; }
  bool GetFlip() override;
  int32_t GetCableCode() override;
  // The array reads return exactly aTimeLength elements: time outside the recording and
  // stretches that cannot be read are OutOfSignal, gaps are zeros.
  TIntegerDynArray GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                    int32_t aTimeLength) override;
  TIntegerDynArray GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  TIntegerDynArray GetBatteryChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  // Button times t with aTimeCount <= t <= aTimeCount + aTimeLength (milliseconds), at most
  // cButtonBuffLength. Raises EReadError with the reason when a block or item that may hold
  // events of the range cannot be read.
  TIntegerDynArray GetButtonChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  // Every beat in the same inclusive range, each once, in time order; raises as above.
  TBeatDynArray GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  TIntegerDynArray GetElQualityChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                          int32_t aTimeLength) override;
  int64_t EvalEcgLength(int64_t aFileSize) override;

  // The same reads into a caller's buffer; they store min(aTimeLength, aBufferLength) elements
  // (events: at most aBufferLength) and return the count.
  int32_t GetChannelBuf(int32_t aChannelIndex, int32_t aTimeCount, int32_t aTimeLength,
                        int32_t* aBuffer, int32_t aBufferLength);
  int32_t GetRespBuf(int32_t aTimeCount, int32_t aTimeLength, int32_t* aBuffer,
                     int32_t aBufferLength);
  int32_t GetBatteryBuf(int32_t aTimeCount, int32_t aTimeLength, int32_t* aBuffer,
                        int32_t aBufferLength);
  int32_t GetElQualityBuf(int32_t aChannelIndex, int32_t aTimeCount, int32_t aTimeLength,
                          int32_t* aBuffer, int32_t aBufferLength);
  int32_t GetButtonBuf(int32_t aTimeCount, int32_t aTimeLength, int32_t* aBuffer,
                       int32_t aBufferLength);
  int32_t GetBeatBuf(int32_t aTimeCount, int32_t aTimeLength, TBeat* aBuffer,
                     int32_t aBufferLength);

  void LoadHeader();
  // Reads file block aBlockIndex and adds its items to the tables; raises when it cannot.
  void LoadBlockByIndex(int32_t aBlockIndex);
  void EvalCueTimeLength(TStream& aInput, TCuePoint& aCue);
  // The ECG table's loader for time whose block has not been read: reads the file block that
  // should hold it until the time is known; a stretch no block can define becomes a gap.
  void HLoadEcgBlockTimePos(TObject* aSender, int32_t aStartTimeCount);

  int32_t ReconstructionMethod() const { return fReconstructionMethod; }
  int32_t OutOfSignal() const { return fOutOfSignal; }
  void SetOutOfSignal(int32_t aValue);
  bool HeaderIsLoad() const { return fContainer.HeaderIsLoad(); }
  const std::string& FileName() const { return fFileName; }
  int32_t BlockCount() const { return fBlockCount; }
  // Data blocks read so far (each counted once).
  int32_t BlocksRead() const { return fBlocksReadCount; }

  TDateTime StartRecordTime() const { return fExtendedInfo->StartDateTime(); }
  uint64_t RecordId() const { return fExtendedInfo->RecordId(); }
  std::string Comment() const { return fExtendedInfo->Comment(); }
  int32_t StopStatus() const { return fExtendedInfo->StopStatus(); }
  int32_t SpecifiedDuration() const { return fExtendedInfo->SpecifiedDuration(); }
  int32_t RecordPriority() const { return fExtendedInfo->RecordPriority(); }
  std::string SenderAddress() const { return fExtendedInfo->SenderAddress(); }
  TLocationRec Location() const { return fExtendedInfo->Location(); }
  int32_t StartCode() const { return fExtendedInfo->StartCode(); }
  std::string RecorderModel() const { return fRecorderInfo->Model(); }
  std::string RecorderSerialNo() const { return fRecorderInfo->SerialNo(); }
  int64_t RecorderFwVersionCode() const { return fRecorderInfo->FirmwareVersion(); }
  const TPatientInfo& PatientInfo() const { return *fPatientInfo; }
  std::string Conclusion() const { return fAdditionalInfo->Conclusion(); }

  const TContainer& Container() const { return fContainer; }
  const TEcgInfo& EcgInfo() const { return *fEcgInfo; }
  const TRecorderInfo& RecorderInfo() const { return *fRecorderInfo; }
  const TExtendedInfo& ExtendedInfo() const { return *fExtendedInfo; }
  const TDataPresence& DataPresence() const { return *fDataPresence; }
  const TCueingData& CueingData() const { return *fCueingData; }
  const TEcgSignalTable& EcgSignalTable() const { return *fEcgSignalTable; }

 private:
  void CreateTables();
  void ReadBlock(int32_t aBlockIndex);
  // Without a cue index, reads the file blocks that may hold events of the time range; raises
  // when one of them could not be read.
  void EnsureEventRange(int64_t aFromMs, int64_t aToMs);
  // Raises the failure of the first block in aFirst .. aLast that could not be read.
  void CheckBlocksRead(int32_t aFirst, int32_t aLast) const;
  int64_t MsToTimeCount(int64_t aMs) const;
  // The unread file block in aLow .. aHigh nearest to aBlock, or -1.
  int32_t NearestUnreadBlock(int32_t aBlock, int32_t aLow, int32_t aHigh) const;
  template <typename Table>
  int32_t ReadContinuous(Table& aTable, int32_t aChannel, int32_t aTimeCount, int32_t aTimeLength,
                         int32_t* aBuffer);

  TRecordFileMode fRecordMode;
  std::unique_ptr<TStream> fRecordStream;
  TContainer fContainer;
  TMultiDataBlockHeader fMultiDataBlock;
  TClusters* fClusters = nullptr;
  TCueingData* fCueingData = nullptr;
  TEcgInfo* fEcgInfo = nullptr;
  TRecorderInfo* fRecorderInfo = nullptr;
  TExtendedInfo* fExtendedInfo = nullptr;
  TPatientInfo* fPatientInfo = nullptr;
  TDataPresence* fDataPresence = nullptr;
  TAdditionalInfo* fAdditionalInfo = nullptr;
  std::vector<TBeat> fBeatBuff;
  std::vector<int32_t> fButtonBuff;
  std::unique_ptr<TEcgSignalTable> fEcgSignalTable;
  std::unique_ptr<TSignalTableD> fRespSignalTable;
  std::unique_ptr<TSignalTableD> fBatterySignalTable;
  std::unique_ptr<TElQualitySignalTable> fElQualitySignalTable;
  std::unique_ptr<TButtonTable> fButtonSignalTable;
  std::unique_ptr<TBeatTable> fBeatSignalTable;
  bool fRespPresence = false;
  int32_t fEcgChannelCount = 0;
  int32_t fChannelCount = 0;
  int32_t fEcgMeasFreq = 250;
  float fOneMillivoltValue = 0.0001f;
  TEcgLeadSystem fEcgLeadSystem = esMonopolar;
  int32_t fReconstructionMethod = 0;
  int64_t fCurrentStreamPosition = 0;
  int32_t fOutOfSignal = cOutOfSignalValue;
  int32_t fDataBlockSize = 0;
  int32_t fHeaderSize = 0;
  TCueingData fCueingBlockData;
  int32_t fBlockCount = 0;
  int32_t fEcgLength = 0;
  std::string fFileName;
  std::vector<bool> fBlockRead;
  std::map<int32_t, std::string> fBlockErrors;  // why each block that failed could not be read
  int32_t fBlocksReadCount = 0;
};
