/*
 * Checks the day-serial date type, in which 1899-12-30 is 0 and earlier dates are negative, along
 * with pattern formatting and ISO output.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"

// 1900-01-01 lies two days after the zero date, so its serial is 2. 2000 is a leap year because it
// divides by 400, and 1800 falls before the zero date.
TEST(DateTime, EncodesAndDecodesAroundTheEpochAndLeapDays) {
  struct Case {
    int y, m, d;
    double serial;
  } cases[] = {{1899, 12, 30, 0},
               {1900, 1, 1, 2},
               {2000, 2, 29, 36585},
               {2021, 3, 5, 44260},
               {1800, 1, 1, -36522}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(std::tie(y, m, d), std::tie(c.y, c.m, c.d));
  }
  // EncodeDate throws EConvertError for a day the month lacks, such as February 29 in 2021.
  EXPECT_THROW(EncodeDate(2021, 2, 29), EConvertError);
}

// Doubled letters pad to two digits and zzz to three (45 ms gives 045), while single letters print
// unpadded.
TEST(DateTime, FormatsWithPatternLetters) {
  const TDateTime t = EncodeDateTime(2021, 3, 5, 14, 7, 9, 45);
  TFormatSettings fs;
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.DateSeparator = '.';
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", t, fs), "14:07:09.045");
  // ddddd expands to ShortDateFormat with its "/" replaced by DateSeparator, and mm right after hh
  // means minutes, not month.
  EXPECT_EQ(FormatDateTime("ddddd hh:mm:ss", t, fs), "05.03.2021 14:07:09");
  EXPECT_EQ(FormatDateTime("d/m/yy \"at\" h:n", t, fs), "5.3.21 at 14:7");
  // The ISO form uses fixed separators and milliseconds whatever the format settings.
  EXPECT_EQ(DateTimeToIso(t), "2021-03-05T14:07:09.045");
}
