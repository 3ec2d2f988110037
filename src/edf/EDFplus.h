#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "edf/EDF.h"

class TStream;

// One time-stamped annotation list: onset and duration in seconds (duration NaN: none).
struct TTALRecord {
  double onset = 0;
  double duration = 0;
  std::vector<std::string> comment;
};

// The annotations of each data record.
using TAnnotation = std::vector<std::vector<TTALRecord>>;

enum TRecordingType { EDF_C, EDF_D, EDF_U };

// The structured EDF+ patient identification.
struct TLocalPatRecord {
  std::string HospitalCode;
  char Sex = 'X';
  std::string Name;
  bool UseDateTime = false;
  TDateTime dBirthDate = 0;
  std::string sBirthDate;
};

// The structured EDF+ recording identification.
struct TLocalRecRecord {
  std::string HospitalAdminCode;
  std::string InvestigatorID;
  std::string Equipment;
  bool UseDateTime = false;
  TDateTime dStartDate = 0;
  std::string sStartDate;
};

// "dd-MMM-yyyy" with upper-case English month abbreviations, as EDF+ writes dates.
std::string FormatEdfPlusDate(TDateTime value);

// The bytes of one TAL: onset, duration when not NaN, the texts, each closed by byte 20, and a
// final byte 0. The first TAL of a data record carries an empty text after its onset, which makes
// it the record's time-keeping TAL.
std::string EncodeTal(const TTALRecord& tal, bool first);

// An EDF+ document: structured identifications, the recording type and annotations kept as
// time-stamped annotation lists (TALs) in the "EDF Annotations" signal.
class TEDFplusDoc : public TEDFDoc {
 public:
  TLocalPatRecord dLocalPatID() const;
  void SetdLocalPatID(const TLocalPatRecord& Value);
  TLocalRecRecord dLocalRecID() const;
  void SetdLocalRecID(const TLocalRecRecord& Value);

  TRecordingType RecordingType() const;
  void SetRecordingType(TRecordingType Value);

  // The annotation signal, added when the document has none.
  int32_t AnnotationSignal();
  // Decodes the TALs of data record aRecord from its annotation signal.
  std::vector<TTALRecord> Annotations(int32_t aRecord) const;
  int32_t AnnotationCount(int32_t aRecord) const {
    return static_cast<int32_t>(Annotations(aRecord).size());
  }
  TTALRecord Annotation(int32_t aRecord, int32_t aIndex) const;
  // The onset of the record's first (time-keeping) TAL.
  double RecordStart(int32_t aRecord) const;

  void AddAnnotation(int32_t aRecord, const TTALRecord& theAnnotation);
  void ClearAnnotation(int32_t aRecord);

  // Bytes of record 0's annotation signal taken by its encoded TALs.
  int32_t EncodedAnnotationBytes() const { return fEncodedBytes; }

 protected:
  TAnnotation FAnnotations;

 private:
  int32_t FindAnnotationSignal() const;
  int32_t fEncodedBytes = 0;
};

// An EDF+ document bound to a stream: the header is written at the stream's start and data
// records are appended one at a time.
class TEDFplusDocEx : public TEDFplusDoc {
 public:
  // The stream is not owned.
  TEDFplusDocEx(TStream& aStream, bool aWrite);
  TEDFplusDocEx(const std::string& aFileName, bool aWrite);

  // Writes the header at the start of the stream and leaves the stream just after it.
  void UpdateHeader();
  // Appends data record 0 at the end of the stream, iNumOfSamples samples of each signal.
  void AppendDataRecord();
  // Bytes of one data record: iNumOfSamples samples of each signal.
  int64_t DataRecordBytes() const;
  // Writes the bytes of data record 0, as AppendDataRecord appends them, to aOut, which holds
  // DataRecordBytes() bytes.
  void EncodeDataRecord(uint8_t* aOut);

  TStream& Stream() { return *fStream; }

 private:
  void Open(bool aWrite);

  std::unique_ptr<TStream> fOwnedStream;
  TStream* fStream = nullptr;
  std::vector<uint8_t> fRecordBytes;
};
