#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Object.h"
#include "signal/EcgSignal.h"

class TBasePort;

// The record descriptor: one record as the record list, the Info page, the patient card, the file
// naming and the recorder page see it. A value type; all strings empty and all numbers zero until
// filled.
struct TInvInfo {
  std::string FileName;   // full path in file mode, the recorder-side file name otherwise
  int64_t FileSize = 0;   // bytes, where the source reports it
  bool HasError = false;  // reading the record's header failed
  int32_t EcgMeasFreq = 0;
  int32_t EcgChannelCount = 0;
  float OneMillivoltValue = 0;  // left 0 by the reader controls
  TEcgLeadSystem EcgLeadSystem = esBipolar;
  int32_t EcgLength = 0;  // whole seconds
  TDateTime StartRecordTime = 0;
  std::string RecorderModel;
  std::string RecorderSerialNo;
  std::string PatientName;
  TDateTime PatientBirthDate = 0;
  TGender PatientGender = gMale;
  int32_t PatientHeight = 0;  // cm
  int32_t PatientWeight = 0;  // kg
  std::string PatientNote;
  std::string PatientIdCode;
  std::string PatientAddress;
  std::string PatientPhone;
  std::string PatientEmail;
  std::string Doctor;
  std::string Organization;
  std::string OrganizationAddress;
  std::string OrganizationPhone;
  std::string OrganizationEmail;
  uint64_t RecordId = 0;
  int32_t CableCode = 0;
  uint8_t StopStatus = 0;
  int32_t SpecifiedDuration = 0;  // seconds
  int32_t StartCode = 0;
  bool hasECG = false;
  bool hasSpO2 = false;
  bool hasBP = false;
  bool hasSpiro = false;
  bool hasPM = false;
  bool hasECGFunction = false;
  bool hasSpO2Function = false;
  bool hasBPFunction = false;
  bool hasSpiroFunction = false;
  bool hasPMFunction = false;
  bool hasAAFunction = false;
  bool hasDicFunction = false;
  int64_t RecoderMemory = 0;    // MB
  std::string ImgResourceName;  // RecorderModel with every "." replaced by "_"

  bool operator==(const TInvInfo&) const = default;
};

// A device list entry: a recorder (archIndex -1) or an archive path (a directory ending with a
// path delimiter).
struct TDeviceInfo {
  std::string path;
  std::string name;
  int32_t archIndex = -1;
  TBasePort* port = nullptr;  // the discovered Bluetooth LE port; not owned

  bool operator==(const TDeviceInfo&) const = default;
};

// pmStart: a reading or the EDF+ export begins; pmProgress: percent done (0..100); pmEnd: the
// reading is over, successfully or not; pmConvert: the EDF+ export begins.
enum TProgressEventMode { pmStart, pmProgress, pmEnd, pmConvert };

// aCanceled is the control's cancel flag; the handler sets it to stop the running work.
using TOnProgress = std::function<void(TObject* aSender, TProgressEventMode aMode, int32_t aValue,
                                       bool& aCanceled)>;
using TOnLogEvent = std::function<void(TObject* aSender, const std::string& aMessage)>;

// The record file names of an archive folder, sorted so that numeric names follow their numbers
// (2.bse before 10.bse) and the others their case-insensitive text.
class TInvStringList {
 public:
  void Add(std::string aName) { fItems.push_back(std::move(aName)); }
  void Clear() { fItems.clear(); }
  void Sort();
  int32_t Count() const { return static_cast<int32_t>(fItems.size()); }
  const std::string& operator[](int32_t aIndex) const { return fItems.at(aIndex); }
  const std::vector<std::string>& Items() const { return fItems; }

  // Negative, zero or positive as A sorts before, with or after B: by number when both names
  // without their extension are decimal integers, else by case-insensitive text.
  static int CompareNames(const std::string& A, const std::string& B);

 private:
  std::vector<std::string> fItems;
};
