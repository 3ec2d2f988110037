#include <gtest/gtest.h>

#include "readers/InvestigationInfo.h"

namespace {

std::vector<std::string> Sorted(std::vector<std::string> aNames) {
  TInvStringList list;
  for (auto& name : aNames) list.Add(std::move(name));
  list.Sort();
  return list.Items();
}

TEST(InvStringList, NumericNamesSortByNumberOthersByCaseInsensitiveText) {
  EXPECT_EQ(Sorted({"a.bse", "10.bse", "2.bse"}),
            (std::vector<std::string>{"2.bse", "10.bse", "a.bse"}));
  EXPECT_EQ(Sorted({"b.bse", "A.bse", "C.bse", "007.bse", "7x.bse", "100.bse"}),
            (std::vector<std::string>{"007.bse", "100.bse", "7x.bse", "A.bse", "b.bse", "C.bse"}));
}

TEST(InvStringList, CompareNames) {
  struct Case {
    const char* A;
    const char* B;
    int Sign;
  };
  const Case cases[] = {
      {"2.bse", "10.bse", -1},
      {"10.bse", "10.BSE", 0},  // the extension is not part of the number
      {"abc.bse", "ABC.bse", 0},
      {"-1.bse", "0.bse", -1},  // -1 stands for "not a number": "-" sorts before "0" as text
      {"99999999999.bse", "2.bse", 1},  // beyond 32 bits: text
      {"1.5.bse", "1.10.bse", 1},       // only the last extension goes: "1.5" and "1.10" are text
  };
  for (const auto& c : cases) {
    const int result = TInvStringList::CompareNames(c.A, c.B);
    EXPECT_EQ((result > 0) - (result < 0), c.Sign) << c.A << " vs " << c.B;
  }
}

TEST(InvStringList, SortStaysInsideTheListWhenTheOrderIsNotTransitive) {
  // 2 < 10 by number, 10 < 1a and 1a < 2 by text.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(i % 3 == 0 ? "1a" : std::to_string(i));
  const auto sorted = Sorted(names);
  EXPECT_EQ(sorted.size(), names.size());
}

}  // namespace
