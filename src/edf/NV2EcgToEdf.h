#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "edf/EdfPlusRecordFile.h"
#include "signal/EcgSignal.h"

class TDaziRecordFile;
class TStream;

// Export progress: stage 0 start, 1 progress (aPercent), 2 end; setting aCancel stops the export.
using TEdfExportProgress =
    std::function<void(TObject* aSender, int32_t aStage, bool& aCancel, int32_t aPercent)>;

// What the export takes from a record besides its signals: the record file's header values.
struct TEdfRecordInfo {
  TDateTime StartRecordTime = 0;
  std::string RecorderModel;
  std::string RecorderSerialNo;
  int64_t RecordId = 0;
  std::string PatientName;
  TDateTime PatientBirthDate = 0;
  bool PatientGender = true;  // true = male
  std::string Organization;
};

// The header values of a record file that the export writes.
TEdfRecordInfo EdfRecordInfoOf(const TDaziRecordFile& aRecord);

// Samples moved per channel and step.
constexpr int32_t cEdfExportChunk = 10000;

// Exports aCount ECG samples per channel from aFirstSample on, with one "QRS" annotation per beat,
// into a continuous EDF+ file. Only whole data records are written. Raises EArgumentError, before
// anything is written, for signals an EDF+ data record cannot hold and for fewer samples than one
// data record; raises when the source delivers less than one data record, or when its beats
// cannot be read.
void EcgToEdfStream(TEcgSignal& aSource, const TEdfRecordInfo& aInfo, TStream& aStream,
                    int32_t aFirstSample, const TEdfExportProgress& aProgress, int32_t aCount);
// The same into a file, created (or replaced) first and closed in every case; a failed export
// removes it.
void EcgToEdfFile(TEcgSignal& aSource, const TEdfRecordInfo& aInfo, const std::string& aFileName,
                  int32_t aFirstSample, const TEdfExportProgress& aProgress, int32_t aCount);

// The export of a record file, with its own header values.
void EcgToEdfStream(TDaziRecordFile& aRecord, TStream& aStream, int32_t aFirstSample,
                    const TEdfExportProgress& aProgress, int32_t aCount);
void EcgToEdfFile(TDaziRecordFile& aRecord, const std::string& aFileName, int32_t aFirstSample,
                  const TEdfExportProgress& aProgress, int32_t aCount);
