#pragma once

#include <cstdint>
#include <string>

// Date-time values are days since 1899-12-30 as a double, local time; the fraction is the time
// of day.
using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;

bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
// Raise EConvertError on invalid values.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

TDateTime Now();
TDateTime FromUnixTime(int64_t secondsSinceEpochUtc);

// Process-wide format settings, as the platform keeps them. Reads return copies, so readers on
// any thread see a consistent value.
struct TFormatSettings {
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string ShortTimeFormat = "hh:nn";
  char DateSeparator = '.';
  char TimeSeparator = ':';
  char DecimalSeparator = '.';
};

TFormatSettings FormatSettings();
void SetShortDateFormat(const std::string& format);
void SetLongTimeFormat(const std::string& format);
void SetDateSeparator(char separator);
// The current settings with the short date format and separators of the process locale (LC_TIME).
TFormatSettings LocaleFormatSettings();
// Takes the short date format and separators from the process locale.
void LoadLocaleFormatSettings();

// Formats a date-time with the platform's pattern letters: d dd ddddd (short date) m mm (month,
// or minutes after an hour) yy yyyy h hh n nn s ss z zzz t tt c, "/" and ":" as the separators,
// and quoted literals.
std::string FormatDateTime(const std::string& format, TDateTime value);
std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings);
// "YYYY-MM-DDTHH:MM:SS.zzz", for machine-readable output.
std::string DateTimeToIso(TDateTime value);
