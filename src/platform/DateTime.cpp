/*
 * Implements the day-count date-time model: whole days since 1899-12-30 plus the time of day as a
 * fraction, converted to and from calendar fields in the proleptic Gregorian calendar. Encoding
 * checks the fields and counts days directly. Decoding goes through a single rounded millisecond
 * count, so the date and time parts always agree. The process-wide format settings are one struct
 * behind a mutex, read as copies and written field by field, and LocaleFormatSettings derives a
 * short date pattern from the C library's locale data. FormatDateTime walks a pattern, expands
 * each run of letters and recurses one level for composite letters.
 */
#include "platform/DateTime.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/Exceptions.h"

namespace {

// Guards every read and write of gFormat; it is not recursive, so nothing here calls
// FormatSettings while holding it.
std::mutex gFormatLock;
TFormatSettings gFormat;

// Days from 0001-01-01 to 1899-12-30.
constexpr int64_t kDateDelta = 693594;

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return days[month - 1] + ((month == 2 && IsLeapYear(year)) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  // Counts days from 0001-01-01 as day 1. For 1900-01-01, y = 1899 gives 693135 + 474 - 18 + 4 =
  // 693595; adding day 1 makes 693596, and subtracting kDateDelta leaves 2.
  int64_t days = day;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  const int64_t y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  result = static_cast<double>(days - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  // For 12:00:00.000 this is 43200000 / 86400000 = 0.5.
  result = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime result = 0;
  if (!TryEncodeTime(hour, minute, second, msec, result))
    throw EConvertError("Invalid argument to time encode");
  return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, msec);
}

namespace {

// Whole milliseconds since 1899-12-30 00:00, rounded to nearest. Negative values count back in
// days while the time of day stays positive, as the platform's encoding has it.
int64_t ToMilliseconds(TDateTime value) {
  const double day = std::trunc(value);
  const double frac = std::fabs(value - day);
  // Example: -1.25 gives day -1 and fraction 0.25, so -86400000 + 21600000 = -64800000, which
  // decodes as 1899-12-29 06:00. A fraction that rounds up to a whole day, such as 0.9999999999,
  // yields 86400000 and moves to the next day.
  return static_cast<int64_t>(day) * 86400000LL + std::llround(frac * MSecsPerDay);
}

}  // namespace

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const int64_t ms = ToMilliseconds(value);
  // Days since 0001-01-01 (day 0), with the day part rounded towards minus infinity.
  int64_t days = ms / 86400000LL - (ms % 86400000LL < 0 ? 1 : 0) + kDateDelta - 1;
  // Example: ms -64800000 gives 0 - 1 + 693594 - 1 = 693592. Days before 0001-01-01 come back as
  // all-zero fields.
  if (days < 0) {
    year = month = day = 0;
    return;
  }
  // Civil-from-days over the proleptic Gregorian calendar.
  int64_t y = 1;
  int64_t d = days;
  const int64_t d400 = 146097, d100 = 36524, d4 = 1461;
  y += (d / d400) * 400;
  d %= d400;
  int64_t c = d / d100;
  // Day 146096, the last day of a 400-year cycle, gives c = 4; clamping it to 3 keeps that day
  // inside the cycle's final century.
  if (c == 4) c = 3;
  y += c * 100;
  d -= c * d100;
  y += (d / d4) * 4;
  d %= d4;
  int64_t yy = d / 365;
  // Likewise, day 1460 of a 4-year cycle gives yy = 4, and clamping it to 3 makes it day 365, 31
  // December, of the leap fourth year.
  if (yy == 4) yy = 3;
  y += yy;
  d -= yy * 365;
  int m = 1;
  // d is now the 0-based day of year y; subtracting month lengths leaves the 0-based day of the
  // month.
  while (d >= DaysInMonth(static_cast<int>(y), m)) {
    d -= DaysInMonth(static_cast<int>(y), m);
    ++m;
  }
  year = static_cast<int>(y);
  month = m;
  day = static_cast<int>(d) + 1;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  // Reducing the same rounded count that DecodeDate uses keeps the two consistent; the correction
  // makes the remainder non-negative for values before the epoch.
  int64_t ms = ToMilliseconds(value) % 86400000LL;
  if (ms < 0) ms += 86400000LL;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

TDateTime FromUnixTime(int64_t secondsSinceEpochUtc) {
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpochUtc);
  std::tm local{};
  localtime_r(&t, &local);
  // Seconds are clamped to 59 because a leap second of 60 would make EncodeTime throw.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, std::min(local.tm_sec, 59), 0);
}

TDateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms % 1000));
}

TFormatSettings FormatSettings() {
  std::lock_guard guard(gFormatLock);
  return gFormat;
}

void SetShortDateFormat(const std::string& format) {
  std::lock_guard guard(gFormatLock);
  gFormat.ShortDateFormat = format;
}

void SetLongTimeFormat(const std::string& format) {
  std::lock_guard guard(gFormatLock);
  gFormat.LongTimeFormat = format;
}

void SetDateSeparator(char separator) {
  std::lock_guard guard(gFormatLock);
  gFormat.DateSeparator = separator;
}

TFormatSettings LocaleFormatSettings() {
  TFormatSettings settings = FormatSettings();
  // Translate the locale's strftime date pattern into pattern letters.
  const std::string pattern = nl_langinfo(D_FMT);
  std::string format;
  char separator = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // %d and %e map to dd, %m to mm, %y to yy and %Y to yyyy, and other conversions add nothing;
    // %D and %F expand in place and set the separator, replacing one already seen.
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const char c = pattern[++i];
      if (c == 'd' || c == 'e')
        format += "dd";
      else if (c == 'm')
        format += "mm";
      else if (c == 'y')
        format += "yy";
      else if (c == 'Y')
        format += "yyyy";
      else if (c == 'D') {
        format += "mm/dd/yy";
        separator = '/';
      } else if (c == 'F') {
        format += "yyyy/mm/dd";
        separator = '-';
      }
      continue;
    }
    // Every literal character becomes the '/' placeholder and the first one becomes the separator,
    // so "%d.%m.%Y" gives "dd/mm/yyyy" with '.'; a '%' at the very end is treated as a literal.
    if (separator == 0) separator = pattern[i];
    format += '/';
  }
  // A pattern made only of unknown conversions leaves the settings unchanged.
  if (format.empty()) return settings;
  settings.ShortDateFormat = format;
  if (separator != 0) settings.DateSeparator = separator;
  return settings;
}

void LoadLocaleFormatSettings() {
  // The locale settings are read before taking the lock, because LocaleFormatSettings locks it
  // through FormatSettings. Only the short date format and the date separator are copied, so the
  // time formats stay as set.
  const TFormatSettings locale = LocaleFormatSettings();
  std::lock_guard guard(gFormatLock);
  gFormat.ShortDateFormat = locale.ShortDateFormat;
  gFormat.DateSeparator = locale.DateSeparator;
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

namespace {

std::string Pad(int value, int width) {
  char buf[16];
  // Zero-pads to the given width: Pad(5, 2) is "05" and Pad(7, 3) is "007".
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

void AppendFormatted(std::string& out, const std::string& format, TDateTime value,
                     const TFormatSettings& fs, int depth) {
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  bool afterHour = false;
  size_t i = 0;
  // Length of the run of letter c starting at i, ignoring case; it is at least 1 because format[i]
  // itself matches, so the loop always moves on.
  const auto count = [&](char c) {
    size_t n = 0;
    while (i + n < format.size() && std::tolower(static_cast<unsigned char>(format[i + n])) == c)
      ++n;
    return n;
  };
  while (i < format.size()) {
    const char raw = format[i];
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    // Text between matching quotes is copied without the quotes; an unclosed quote copies the rest
    // of the format.
    if (raw == '"' || raw == '\'') {
      const size_t end = format.find(raw, i + 1);
      out += format.substr(i + 1, (end == std::string::npos ? format.size() : end) - i - 1);
      i = end == std::string::npos ? format.size() : end + 1;
      continue;
    }
    if (raw == '/') {
      out += fs.DateSeparator;
      ++i;
      continue;
    }
    if (raw == ':') {
      out += fs.TimeSeparator;
      ++i;
      continue;
    }
    const size_t n = count(c);
    switch (c) {
      case 'y':
        // Up to two y give the two-digit year and three or more the full year, so 1905 prints as
        // "05" or "1905".
        out += n <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
        break;
      case 'm':
        // An m run after an h run prints minutes. afterHour survives separators and is cleared by
        // any m, so in "hh:mm dd/mm" the first mm is minutes and the second the month.
        if (afterHour)
          out += n == 1 ? std::to_string(minute) : Pad(minute, 2);
        else
          out += n == 1 ? std::to_string(month) : Pad(month, 2);
        afterHour = false;
        break;
      case 'd':
        // Five or more d expand to the short date format only at the top level; inside a nested
        // format they print the padded day, which limits recursion to one level.
        if (n >= 5 && depth == 0)
          AppendFormatted(out, fs.ShortDateFormat, value, fs, depth + 1);
        else
          out += n == 1 ? std::to_string(day) : Pad(day, 2);
        break;
      case 'h':
        out += n == 1 ? std::to_string(hour) : Pad(hour, 2);
        afterHour = true;
        break;
      case 'n':
        out += n == 1 ? std::to_string(minute) : Pad(minute, 2);
        break;
      case 's':
        out += n == 1 ? std::to_string(second) : Pad(second, 2);
        break;
      case 'z':
        // Three or more z give milliseconds padded to three digits and fewer give them unpadded,
        // so 5 prints as "005" or "5".
        out += n >= 3 ? Pad(msec, 3) : std::to_string(msec);
        break;
      case 't':
        // Inside a nested format, t and c print nothing, so a settings format that contains them
        // cannot recurse.
        if (depth == 0)
          AppendFormatted(out, n >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, value, fs,
                          depth + 1);
        break;
      case 'c':
        if (depth == 0) {
          AppendFormatted(out, fs.ShortDateFormat, value, fs, depth + 1);
          // The time is added only when the value is not exactly midnight.
          if (hour || minute || second || msec) {
            out += ' ';
            AppendFormatted(out, fs.LongTimeFormat, value, fs, depth + 1);
          }
        }
        break;
      default:
        // Any other run, including spaces and digits, is copied as its first character repeated n
        // times.
        out.append(n, raw);
        break;
    }
    i += n;
  }
}

}  // namespace

std::string FormatDateTime(const std::string& format, TDateTime value,
                           const TFormatSettings& settings) {
  std::string out;
  AppendFormatted(out, format, value, settings, 0);
  return out;
}

std::string DateTimeToIso(TDateTime value) {
  // Uses default settings with fixed separators instead of the process settings, so the output
  // ignores the locale and the setters; 2.5 gives "1900-01-01T12:00:00.000".
  TFormatSettings fs;
  fs.DateSeparator = '-';
  fs.TimeSeparator = ':';
  return FormatDateTime("yyyy/mm/dd\"T\"hh:nn:ss.zzz", value, fs);
}
