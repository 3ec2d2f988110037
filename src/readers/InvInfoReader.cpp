/*
 * Fills record descriptors from record files: the common fields (signal, recording, patient)
 * first, then the recorder fields, plus the memory size derived from the model name. The file-name
 * helper opens the file and runs the same reading, and a failure at any point sets HasError
 * instead of throwing. A record with id 0 gets a fresh id built from the current time plus a
 * pseudo-random number.
 */
#include "readers/InvInfoReader.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

// One generator, seeded once, is shared by all callers; the lock guards it because record lists
// are built on workers that may call this at the same time. aUpperBound must be at least 1.
int32_t PseudoRandom(int32_t aUpperBound) {
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard guard(lock);
  return std::uniform_int_distribution<int32_t>(0, aUpperBound - 1)(generator);
}

}  // namespace

std::unique_ptr<TDaziRecordFile> OpenRecordFileForReading(const std::string& aFileName) {
  // The record file takes over the stream.
  auto stream = std::make_unique<TBufferedFileStream>(aFileName);
  return std::make_unique<TDaziRecordFile>(std::move(stream), rfmRead);
}

void ReadCommonInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo) {
  aInfo.hasECG = true;
  aInfo.hasECGFunction = true;
  // The presence flags are set before this check, so a descriptor with an unreadable header still
  // has hasECG set.
  if (!aFile.HeaderIsLoad()) throw EReadError("The record header could not be read");
  aInfo.EcgMeasFreq = aFile.EcgMeasFreq();
  aInfo.EcgChannelCount = aFile.EcgChannelCount();
  aInfo.EcgLeadSystem = aFile.EcgLeadSystem();
  aInfo.CableCode = aFile.CableCode();
  aInfo.SpecifiedDuration = aFile.SpecifiedDuration();
  aInfo.StartRecordTime = aFile.StartRecordTime();
  aInfo.StartCode = aFile.StartCode();
  aInfo.StopStatus = aFile.StopStatus();
  // A damaged header may give no sampling rate; the length in seconds is then
  // unknown.
  aInfo.EcgLength = aInfo.EcgMeasFreq > 0 ? aFile.EcgLength() / aInfo.EcgMeasFreq : 0;
  aInfo.RecordId = aFile.RecordId();
  // Id 0 means the file has none, and a new id is made here.
  if (aInfo.RecordId == 0) aInfo.RecordId = NewRecordId();
  const auto& patient = aFile.PatientInfo();
  aInfo.PatientName = patient.Name();
  aInfo.PatientAddress = patient.Address();
  aInfo.PatientHeight = patient.Heigh();
  aInfo.PatientWeight = patient.Weigh();
  aInfo.PatientBirthDate = patient.BirthDate();
  aInfo.PatientNote = patient.Note();
  aInfo.Organization = patient.Organization();
  aInfo.Doctor = patient.Doctor();
  // A true gender flag maps to gMale, false to gFemale.
  aInfo.PatientGender = patient.Gender() ? gMale : gFemale;
}

void ReadRecorderInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo) {
  aInfo.RecorderModel = aFile.RecorderModel();
  aInfo.RecorderSerialNo = aFile.RecorderSerialNo();
  aInfo.ImgResourceName = ImgResourceNameOf(aInfo.RecorderModel);
  aInfo.RecoderMemory = RecorderMemoryOfModel(aInfo.RecorderModel);
}

bool ReadInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo, std::string* aError) {
  try {
    ReadCommonInvInfo(aFile, aInfo);
    ReadRecorderInvInfo(aFile, aInfo);
    return true;
  } catch (const std::exception& e) {
    aInfo.HasError = true;
    if (aError != nullptr) *aError = e.what();
    return false;
  }
}

TInvInfo ReadInvInfoOfFile(const std::string& aFileName, std::string* aError) {
  TInvInfo info;
  info.FileName = aFileName;
  try {
    auto file = OpenRecordFileForReading(aFileName);
    ReadInvInfo(*file, info, aError);
  } catch (const std::exception& e) {
    info.HasError = true;
    if (aError != nullptr) *aError = e.what();
  }
  return info;
}

std::string ImgResourceNameOf(const std::string& aModel) {
  std::string name = aModel;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

int64_t RecorderMemoryOfModel(const std::string& aModel) {
  static const std::string kLargeModel = "rx-170";
  const bool large =
      std::equal(aModel.begin(), aModel.end(), kLargeModel.begin(), kLargeModel.end(),
                 [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return large ? 256 : 128;
}

uint64_t NewRecordId() {
  // Now() counts days from 1899-12-30; subtracting 25569 makes them days from 1970, and ×86400
  // then floor turns them into whole seconds. A clock set before 1970 is clamped to 0.
  const double seconds = std::floor((Now() - kUnixEpochDays) * 86400.0);
  return static_cast<uint64_t>(std::max(seconds, 0.0)) +
         static_cast<uint64_t>(PseudoRandom(2147483647));
}
