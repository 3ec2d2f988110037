/*
 * Tests the patient list: the built-in sample list, and the search that narrows the sorted list to
 * names that begin with the typed text, ignoring case. FoundNames reads only through FoundCount
 * and Found, so every check sees the current search result rather than all the patients added.
 */
#include <gtest/gtest.h>

#include "app/unPatientsList.h"

namespace {

std::vector<std::string> FoundNames(const TPatientList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.FoundCount(); ++i) names.push_back(list.Found(i).fName);
  return names;
}

}  // namespace

TEST(PatientListTest, SampleListHoldsTheTestPatient) {
  const auto list = MakeSamplePatients();
  ASSERT_EQ(list->FoundCount(), 1);
  const TPatient& p = list->Found(0);
  EXPECT_EQ(p.fName, "Test record");
  EXPECT_EQ(p.fBirth, EncodeDate(2000, 1, 1));
  EXPECT_EQ(p.fHeight, 170);
  EXPECT_EQ(p.fWeight, 70);
  EXPECT_FALSE(p.fSex);
  EXPECT_EQ(p.fAddress, "Test address");
  EXPECT_EQ(p.fComments, "Test comments");
}

TEST(PatientListTest, SearchKeepsNamesBeginningWithTheTextIgnoringCase) {
  TPatientList list;
  for (const char* name : {"Test record", "Tom", "ivanova", "Іван", "Ёлкин", "bob"})
    list.Add().fName = name;
  list.Sort();
  EXPECT_EQ(FoundNames(list),
            (std::vector<std::string>{"Test record", "Tom", "bob", "ivanova", "Ёлкин", "Іван"}))
      << "sorted byte by byte, capitals first";
  // Cases: a prefix in another case, and one lowercase letter matching two names. Text found only
  // inside a name matches nothing. Lowercase Cyrillic letters match names that start with the
  // capitals. The empty string keeps every patient, in sorted order.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"TE", {"Test record"}}, {"t", {"Test record", "Tom"}},
      {"ecord", {}},           {"ёл", {"Ёлкин"}},
      {"і", {"Іван"}},         {"", {"Test record", "Tom", "bob", "ivanova", "Ёлкин", "Іван"}},
  };
  for (const auto& [search, expected] : cases) {
    list.SetSearchString(search);
    EXPECT_EQ(FoundNames(list), expected) << search;
  }
}
