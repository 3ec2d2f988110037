#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"

// The patients shown beside the patient card, with a search by the beginning of the name.

struct TPatient {
  std::string fName;
  TDateTime fBirth = 0;
  int32_t fHeight = 0;  // cm
  int32_t fWeight = 0;  // kg
  bool fSex = false;    // true: female
  std::string fAddress;
  std::string fComments;
};

class TPatientList {
 public:
  void Clear();
  // Appends the patient; returns its index.
  int32_t Add(std::unique_ptr<TPatient> aPatient);
  // Appends a new empty patient and returns it.
  TPatient& Add();
  TPatient& Items(int32_t aIndex) { return *fList.at(static_cast<size_t>(aIndex)); }
  int32_t Count() const { return static_cast<int32_t>(fList.size()); }
  // Orders the patients by name, comparing the texts byte by byte (case matters), then filters
  // again.
  void Sort();

  const std::string& SearchString() const { return fSearchString; }
  // Keeps the patients whose name begins with the text, ignoring case; an empty text keeps all.
  void SetSearchString(const std::string& aText);
  const TPatient& Found(int32_t aIndex) const {
    return *fFoundList.at(static_cast<size_t>(aIndex));
  }
  int32_t FoundCount() const { return static_cast<int32_t>(fFoundList.size()); }

 private:
  void Filter();

  std::vector<std::unique_ptr<TPatient>> fList;
  std::vector<const TPatient*> fFoundList;
  std::string fSearchString;
};

// The list the patient card offers: one sample patient, "Test record".
std::unique_ptr<TPatientList> MakeSamplePatients();

// At most this many found patients are shown.
constexpr int32_t cMaxShownPatients = 901;
