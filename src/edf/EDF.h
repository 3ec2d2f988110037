#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Object.h"

class TStream;

// Data records by record, signal and sample. Each signal holds its own number of samples per
// record, so a damaged header cannot make the buffers larger than the data read.
using TRawDataRecord = std::vector<std::vector<std::vector<int16_t>>>;
using TScaledDataRecord = std::vector<std::vector<std::vector<float>>>;

// Status codes of the document; operations report failures through StatusCode, never by raising.
enum : int32_t {
  edfOk = 0,
  edfTooLong = 3,
  edfBadVersion = 4,
  edfNoData = 5,
  edfEmptyStream = 6,
  edfCannotOpen = 7,
  edfBadDateTimeText = 9,
  edfOutOfRange = 10,
  edfHeaderTooShort = 11,
  edfNotANumber = 12,
};

// "General" number format: up to 15 significant digits, "." as the decimal separator.
std::string FormatEdfFloat(double value);

// An EDF document: the header as fixed-width ASCII fields, typed accessors over them, and data
// records of 16-bit samples with their physical values.
class TEDFDoc : public TObject {
 public:
  TEDFDoc();

  // Resets every header field to the values of a new document.
  void Error();

  std::string version() const { return prVersion; }
  const std::string& header() const { return FHeaderText; }

  std::string LocalPatID() const;
  void SetLocalPatID(const std::string& Value);
  std::string LocalRecID() const;
  void SetLocalRecID(const std::string& Value);
  std::string StartDate() const;
  void SetStartDate(const std::string& Value);
  TDateTime dStartDate() const;
  void SetdStartDate(TDateTime Value);
  std::string StartTime() const;
  void SetStartTime(const std::string& Value);
  TDateTime dStartTime() const;
  void SetdStartTime(TDateTime Value);
  std::string NumOfBytes() const;
  int32_t iNumOfBytes() const;
  std::string Reserved() const;
  void SetReserved(const std::string& Value);
  std::string NumOfDataRecs() const;
  void SetNumOfDataRecs(const std::string& Value);
  int32_t iNumOfDataRecs() const;
  void SetiNumOfDataRecs(int64_t Value);
  std::string DurationOfData() const;
  void SetDurationOfData(const std::string& Value);
  int32_t iDurationOfData() const;
  void SetiDurationOfData(int64_t Value);
  std::string NumOfSignals() const;
  void SetNumOfSignals(const std::string& Value);
  int32_t iNumOfSignals() const;
  void SetiNumOfSignals(int64_t Value);

  TRawDataRecord& RawDataRecord() { return FRawDataRecord; }
  const TScaledDataRecord& ScaledDataRecord() const { return FScaledDataRecord; }
  // Seconds covered by the data records.
  double RecordingTime() const;
  int32_t StatusCode() const { return status; }
  int64_t DataSize() const { return fDataSize; }
  int64_t TotalSize() const { return fTotalSize; }

  // Per-signal fields; position is the 0-based signal index.
  std::string SignalLabel(int32_t position) const;
  void SetSignalLabel(int32_t position, const std::string& Value);
  std::string Transducer(int32_t position) const;
  void SetTransducer(int32_t position, const std::string& Value);
  std::string PhysDim(int32_t position) const;
  void SetPhysDim(int32_t position, const std::string& Value);
  std::string PhysMin(int32_t position) const;
  void SetPhysMin(int32_t position, const std::string& Value);
  double ePhysMin(int32_t position) const;
  void SetePhysMin(int32_t position, double Value);
  std::string PhysMax(int32_t position) const;
  void SetPhysMax(int32_t position, const std::string& Value);
  double ePhysMax(int32_t position) const;
  void SetePhysMax(int32_t position, double Value);
  std::string digMin(int32_t position) const;
  void SetdigMin(int32_t position, const std::string& Value);
  int32_t idigMin(int32_t position) const;
  void SetidigMin(int32_t position, int64_t Value);
  std::string digMax(int32_t position) const;
  void SetdigMax(int32_t position, const std::string& Value);
  int32_t idigMax(int32_t position) const;
  void SetidigMax(int32_t position, int64_t Value);
  std::string Prefilter(int32_t position) const;
  void SetPrefilter(int32_t position, const std::string& Value);
  std::string NumOfSamples(int32_t position) const;
  void SetNumOfSamples(int32_t position, const std::string& Value);
  int32_t iNumOfSamples(int32_t position) const;
  void SetiNumOfSamples(int32_t position, int64_t Value);
  std::string Reserved2(int32_t position) const;
  void SetReserved2(int32_t position, const std::string& Value);

  // Physical units per digital step; NaN when the digital range is empty.
  double AdjustmentFactor(int32_t position) const;
  float Scaled(int32_t record, int32_t signal, int32_t sample) const;
  int32_t UnScaled(int32_t record, int32_t signal, int32_t sample) const;
  // Seconds from the start of the data record.
  double TimePoint(int32_t signal, int32_t sample) const;
  TDateTime TimeStamp(int32_t record, int32_t signal, int32_t sample) const;

  void ReadFromFile(const std::string& aFileName);
  void ReadFromStream(TStream& aStream);

 protected:
  enum TSignalField {
    sfLabel,
    sfTransducer,
    sfPhysDim,
    sfPhysMin,
    sfPhysMax,
    sfDigMin,
    sfDigMax,
    sfPrefilter,
    sfNumOfSamples,
    sfReserved2,
    sfCount
  };

  void AssembleHeader();
  // Parses the header from bytes holding at least the main header; returns false (with the
  // status set) when the input is not an EDF header.
  bool ParseHeader(std::string_view bytes);
  // Makes the buffers hold one data record of the present layout.
  void ResizeDataBuffers();
  int32_t SignalCountForData() const;
  std::string GetSignalText(TSignalField field, int32_t position) const;
  void SetSignalText(TSignalField field, int32_t position, const std::string& Value);
  void SetSignalInteger(TSignalField field, int32_t position, int64_t Value);
  void SetSignalFloat(TSignalField field, int32_t position, double Value);
  void LoadDataRecords(std::string_view data);

  std::string prVersion, prLocalPatID, prLocalRecID, prStartDate, prStartTime, prNumOfBytes;
  std::string prReserved, prNumOfDataRecs, prDurOfData, prNumOfSignals;
  std::string prSignal[sfCount];
  std::string FHeaderText;
  TRawDataRecord FRawDataRecord;
  TScaledDataRecord FScaledDataRecord;
  mutable int32_t status = edfOk;
  int64_t fDataSize = 0;
  int64_t fTotalSize = 0;

 private:
  // Reads an integer field; a text that is not a number sets status 12 and gives 0.
  int32_t ToInteger(const std::string& text) const;
  double ToFloat(const std::string& text) const;
  void SetMain(std::string& field, size_t width, const std::string& Value);
  void AfterSignalCountChange();
};
