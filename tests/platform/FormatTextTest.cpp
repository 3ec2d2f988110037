/*
 * Runs FormatText over a table of patterns: each placeholder takes the next argument, %% gives one
 * percent sign, a missing argument becomes empty text, a surplus argument is dropped and a
 * trailing lone % is kept.
 */
#include <gtest/gtest.h>

#include "platform/StrUtils.h"

TEST(FormatText, PlaceholdersTakeTheArgumentsInOrder) {
  const struct {
    const char* Pattern;
    std::vector<std::string> Args;
    const char* Expected;
  } cases[] = {
      {"USB connections detected: %d", {"2"}, "USB connections detected: 2"},
      {"Delete Path%s\"%s\"", {"", "/media/card/"}, "Delete Path\"/media/card/\""},
      {"100%% of %s", {"it"}, "100% of it"},
      {"%s and %s", {"one"}, "one and "},
      {"no placeholder", {"x"}, "no placeholder"},
      {"ends with %", {}, "ends with %"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatText(c.Pattern, c.Args), c.Expected) << c.Pattern;
}
