#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "edf/EDFplus.h"
#include "edf/NV2CircularBuffer.h"
#include "platform/DateTime.h"
#include "platform/NV2CircularStream.h"
#include "signal/EcgSignal.h"

// The writer's patient record; only Name, BirthDate and Gender reach the EDF+ header.
struct TEdfPatientInfo {
  std::string Name;
  TDateTime BirthDate = 0;
  TGender Gender = gMale;
  int16_t Heigh = 0;
  int16_t Weigh = 0;
  std::string Note, IdCode, Address, Phone, Doctor, Organization, OrganizationAddress,
      OrganizationPhone, Extra, Email, OrganizationEmail;
};

// Latin form of a text for the ASCII of an EDF header: Cyrillic letters by transliteration,
// control characters as "_", other characters above code 126 as "%" and their code point.
std::string TransliterateToEdf(const std::string& aText);

// Lead name of ECG channel aIndex ("I", "II", ... or "Ch1", "Ch2", ...).
std::string EcgLeadName(TEcgLeadSystem aLeadSystem, int32_t aIndex);

// Writes a continuous EDF+ file of ECG (and optionally respiration and SpO2) with one data
// record per whole record duration and beat annotations, from samples and beat times handed to it
// in any portions. Whole data records are written in large pieces as they accumulate; Flush
// writes the rest with the header that counts them (the destructor flushes too, but only Flush
// reports a failure).
class TEdfPlusRecordFile : public TObject {
 public:
  static constexpr int32_t cFifoSize = 2000000;
  static constexpr int32_t cBeatBufferSize = 2000;
  static constexpr int32_t cValuesBuffSize = 1000002;
  static constexpr int32_t cAnnotationBytesPerSecond = 60;
  // Bytes of whole data records gathered before they are written.
  static constexpr int64_t cOutputBufferSize = 1 << 20;

  // The stream is not owned.
  TEdfPlusRecordFile(TStream& aStream, bool aWrite);
  TEdfPlusRecordFile(const std::string& aFileName, bool aWrite);
  ~TEdfPlusRecordFile() override;

  struct TDigitalRange {
    int32_t Min = 0;
    int32_t Max = 0;
  };
  // The digital range of a signal of 16-bit samples at a scale of aUnitsPerMillivolt: the whole
  // 16-bit range, so that readers, which clip to the declared range, see every sample as it is;
  // narrowed where the physical limits in microvolts would not fit their 8-character fields.
  // Empty (Min >= Max) for a scale no header can state.
  static TDigitalRange DigitalRangeAtScale(double aUnitsPerMillivolt);

  // Whole seconds of one data record for the given signals: 0 when one second of them does not
  // fit the 61440-byte budget of a data record.
  static int32_t EvalRecordDuration(int64_t aEcgChannelCount, int64_t aEcgMeasFreq,
                                    int64_t aRespChannelCount, int64_t aRespMeasFreq,
                                    int64_t aSpo2ChannelCount, int64_t aSpo2MeasFreq);

  int32_t EcgMeasFreq() const { return fEcgMeasFreq; }
  void SetEcgMeasFreq(int32_t Value);
  int32_t RespMeasFreq() const { return fRespMeasFreq; }
  void SetRespMeasFreq(int32_t Value);
  int32_t Spo2MeasFreq() const { return fSpo2MeasFreq; }
  void SetSpo2MeasFreq(int32_t Value);
  float OneMillivoltValue() const { return fOneMillivoltValue; }
  void SetOneMillivoltValue(float Value);
  TDateTime StartRecordTime() const { return fStartRecordTime; }
  void SetStartRecordTime(TDateTime Value);
  int32_t EcgChannelCount() const { return fEcgChannelCount; }
  void SetEcgChannelCount(int32_t Value);
  bool HasRespChannel() const { return fRespChannelCount > 0; }
  void SetHasRespChannel(bool Value);
  bool HasSpo2Channel() const { return fSpo2ChannelCount > 0; }
  void SetHasSpo2Channel(bool Value);
  const TEdfPatientInfo& PatientInfo() const { return fPatientInfo; }
  void SetPatientInfo(const TEdfPatientInfo& Value);
  const std::string& RecorderModel() const { return fRecorderModel; }
  void SetRecorderModel(const std::string& Value);
  const std::string& RecorderSerialNo() const { return fRecorderSerialNo; }
  void SetRecorderSerialNo(const std::string& Value);
  TEcgLeadSystem EcgLeadSystem() const { return fEcgLeadSystem; }
  void SetEcgLeadSystem(TEcgLeadSystem Value);
  int64_t RecordId() const { return fRecordId; }
  void SetRecordId(int64_t Value);
  // Bytes the annotation signal must hold in each data record; the signal keeps at least 60
  // bytes a second, and grows when the busiest data record needs more.
  int32_t AnnotationBytesPerRecord() const { return fAnnotationBytesPerRecord; }
  void SetAnnotationBytesPerRecord(int32_t Value);

  int32_t RecordDuration() const { return fDuration; }
  int64_t DataRecordCount() const { return fDataRecordCount; }
  TEDFplusDocEx& EdfPlusDoc() { return *fEdfPlusDoc; }

  // One array per ECG channel; aLength samples of each are added.
  void AddEcgChannelData(const std::vector<TIntegerDynArray>& aDataList, int32_t aTime,
                         int32_t aLength);
  void AddRespChannelData(const std::vector<int16_t>& aData, int32_t aTime, int32_t aLength);
  void AddSpo2ChannelData(const std::vector<int16_t>& aData, int32_t aTime, int32_t aLength);
  // A beat at aTime milliseconds from the start of the file.
  void addBeatEvent(int32_t aTime);
  // Writes the header at the start of the stream; it counts the data records written by the
  // last Flush.
  void UpdateHeader();
  // Writes the data records gathered so far and the header that counts them; raises when the
  // stream cannot take them.
  void Flush();

 private:
  // A byte FIFO over a ring, made when first written: written in write mode, read in read mode.
  struct TFifo {
    int32_t Capacity = 0;
    std::unique_ptr<TnvCircularStreamEx> Ring;
    int64_t Written = 0;
    int64_t Taken = 0;
    int64_t Held() const { return Written - Taken; }
    int64_t Free() const { return Capacity - Held(); }
    void Put(const void* aData, int32_t aCount);
    void Take(void* aData, int32_t aCount);
  };

  void Init(bool aWrite);
  void UpdateRecordDuration();
  void UpdateSignalLayout();
  void UpdateIdentification();
  void AddSamples(TFifo& aFifo, const int16_t* aData, int64_t aCount);
  bool HasWholeRecord() const;
  void StoreDataRecords();
  void StoreDataRecord();
  void WriteOutput();
  void AddRecordBeats(int64_t aStartMs, int64_t aEndMs);

  std::unique_ptr<TStream> fOwnedStream;
  std::unique_ptr<TEDFplusDocEx> fEdfPlusDoc;
  int32_t fEcgMeasFreq = 0;
  int32_t fRespMeasFreq = 0;
  int32_t fSpo2MeasFreq = 0;
  int32_t fEcgChannelCount = 0;
  int32_t fRespChannelCount = 0;
  int32_t fSpo2ChannelCount = 0;
  int32_t fRespChannelInd = 0;
  int32_t fSpo2ChannelInd = 0;
  TDateTime fStartRecordTime = 0;
  TEdfPatientInfo fPatientInfo;
  float fOneMillivoltValue = 0;
  std::string fRecorderModel;
  std::string fRecorderSerialNo;
  TEcgLeadSystem fEcgLeadSystem = esBipolar;
  int64_t fRecordId = 0;
  int32_t fEcgBlockSize = 0;
  int32_t fRespBlockSize = 0;
  int32_t fSpO2BlockSize = 0;
  // One FIFO per ECG channel, so that samples move as they come, channel by channel.
  std::vector<TFifo> fEcgCircularBuffer;
  TFifo fRespCircularBuffer;
  TFifo fSpo2CircularBuffer;
  std::vector<int16_t> fValuesBuff;
  std::unique_ptr<TCircularBuffer> fBeatCircularBuffer;
  // Absolute number of the oldest beat not yet placed in a stored data record.
  int32_t fFirstPendingBeat = 0;
  int32_t fDuration = 0;
  int32_t fAnnotationBytesPerRecord = 0;
  int64_t fDataRecordCount = 0;
  std::vector<uint8_t> fOutput;  // whole data records not written yet
  int64_t fOutputLength = 0;
  TLocalPatRecord fLocalPat;
  TLocalRecRecord fLocalRec;
};
