/*
 * Keeps the patients in an owning list and a filtered view of raw pointers into it, holding those
 * whose name, lower-cased for Latin and Cyrillic letters, begins with the lower-cased search text.
 * Filter rebuilds the view after each change to the list, to its order or to the search text.
 */
#include "app/unPatientsList.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace {

// Lower case of the letters a patient's name is written in: Latin (with Latin-1 accents) and
// Cyrillic.
char32_t LowerCase(char32_t c) {
  // In these blocks each capital sits a fixed distance below its lower-case form, so one addition
  // converts it; in the last block the capitals are the even code points and each is followed by
  // its lower case.
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x460 && c <= 0x4BF && c % 2 == 0) return c + 1;
  return c;
}

std::u32string LowerCaseText(const std::string& aText) {
  std::u32string text = Utf8ToCodePoints(aText);
  std::transform(text.begin(), text.end(), text.begin(), LowerCase);
  return text;
}

}  // namespace

// The view is cleared first, as it points into the owned patients.
void TPatientList::Clear() {
  fFoundList.clear();
  fList.clear();
}

int32_t TPatientList::Add(std::unique_ptr<TPatient> aPatient) {
  fList.push_back(std::move(aPatient));
  Filter();
  // The index is in the full list, not in the found view.
  return Count() - 1;
}

TPatient& TPatientList::Add() {
  Add(std::make_unique<TPatient>());
  return *fList.back();
}

void TPatientList::Sort() {
  // Stable, so patients with equal names keep the order they were added in.
  std::stable_sort(fList.begin(), fList.end(),
                   [](const auto& a, const auto& b) { return a->fName < b->fName; });
  Filter();
}

void TPatientList::SetSearchString(const std::string& aText) {
  // Skips refiltering when the text is unchanged.
  if (aText == fSearchString) return;
  fSearchString = aText;
  Filter();
}

void TPatientList::Filter() {
  fFoundList.clear();
  const std::u32string search = LowerCaseText(fSearchString);
  for (const auto& patient : fList)
    if (LowerCaseText(patient->fName).starts_with(search)) fFoundList.push_back(patient.get());
}

std::unique_ptr<TPatientList> MakeSamplePatients() {
  auto list = std::make_unique<TPatientList>();
  TPatient& sample = list->Add();
  sample.fName = "Test record";
  sample.fBirth = EncodeDate(2000, 1, 1);
  sample.fHeight = 170;
  sample.fWeight = 70;
  sample.fSex = false;
  sample.fAddress = "Test address";
  sample.fComments = "Test comments";
  list->Sort();
  return list;
}
