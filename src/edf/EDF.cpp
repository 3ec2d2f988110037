/*
 * Keeps an EDF-style header as fixed-width, space-padded text fields, plus per-record, per-signal
 * buffers of raw 16-bit samples and their scaled float values. Text setters pad a value into its
 * field and call AssembleHeader, which rebuilds FHeaderText and the header byte count. Changing
 * the signal count or a sample count also resizes the per-signal field blocks and the data
 * buffers. Getters trim the text, and typed getters parse it, reporting failure through status and
 * returning 0 rather than throwing. Reading runs ReadFromFile, then ReadFromStream, ParseHeader
 * and LoadDataRecords. In this file only Error and ParseHeader set status back to edfOk.
 */
#include "edf/EDF.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/CodePage.h"
#include "platform/Numeric.h"
#include "platform/Stream.h"

namespace {

// Widths of one signal's entry in each signal field, indexed by TSignalField; ParseHeader reads
// the blocks in this index order. They sum to 256, so a header with n signals is 256 + 256·n
// bytes, e.g. 768 for two signals.
constexpr size_t kSignalWidth[] = {16, 80, 8, 8, 8, 8, 8, 80, 8, 32};
constexpr size_t kMainHeaderSize = 256;
constexpr size_t kNumOfBytesOffset = 184;
// Largest values that still fit the 8-character record-count field and the 4-character
// signal-count field.
constexpr int64_t kMaxDataRecs = 99999999;
constexpr int64_t kMaxSignals = 9999;
// Both bounds print in at most 8 characters, the width of the physical min and max fields.
constexpr double kMinFloat = -9999999;
constexpr double kMaxFloat = 99999999;

// Cuts the value to width characters, then pads it with spaces, e.g. "abc" at width 5 gives "abc
// ".
std::string Padded(const std::string& value, size_t width) {
  std::string result = value.substr(0, width);
  result.resize(width, ' ');
  return result;
}

// Accepts surrounding blanks and one leading '+', and rejects empty text or trailing characters
// after the digits; "12x" fails and " +12 " gives 12.
bool ParseInteger(const std::string& text, int64_t& value) {
  const std::string t = Trim(text);
  const char* begin = t.data();
  if (!t.empty() && t[0] == '+') ++begin;
  const char* end = t.data() + t.size();
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end;
}

// from_chars also accepts nan and infinity spellings, so the isfinite check makes a field holding
// "NAN" fail to parse.
bool ParseFloat(const std::string& text, double& value) {
  const std::string t = Trim(text);
  const char* begin = t.data();
  if (!t.empty() && t[0] == '+') ++begin;
  const char* end = t.data() + t.size();
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Succeeds only for exactly two ASCII digits, so "5 " or "+5" are rejected.
bool ParseTwoDigits(std::string_view text, int& value) {
  if (text.size() != 2 || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      !std::isdigit(static_cast<unsigned char>(text[1])))
    return false;
  value = (text[0] - '0') * 10 + (text[1] - '0');
  return true;
}

// Keeps the last two decimal digits with a leading zero, e.g. 7 gives "07" and 2012 gives "12".
std::string TwoDigits(int value) {
  const char text[3] = {static_cast<char>('0' + value / 10 % 10),
                        static_cast<char>('0' + value % 10), 0};
  return text;
}

}  // namespace

// Prints at most 15 significant digits in the shortest general form with an upper-case exponent,
// e.g. 1e-20 becomes "1E-20". If to_chars fails, the result is empty.
std::string FormatEdfFloat(double value) {
  char buffer[64];
  auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string result(buffer, ec == std::errc() ? ptr : buffer);
  for (char& c : result)
    if (c == 'e') c = 'E';
  return result;
}

// A new document starts in the same blank state that Error produces.
TEDFDoc::TEDFDoc() {
  Error();
}

// Resets every field to its blank default with no signals. Status is set to edfOk here, so callers
// that want to report an error must set status after calling this.
void TEDFDoc::Error() {
  prVersion = Padded("0", 8);
  prLocalPatID = std::string(80, ' ');
  prLocalRecID = std::string(80, ' ');
  prStartDate = "01.01.85";
  prStartTime = "00.00.00";
  prNumOfBytes = Padded("", 8);
  prReserved = std::string(44, ' ');
  prNumOfDataRecs = Padded("-1", 8);
  prDurOfData = std::string(8, ' ');
  prNumOfSignals = std::string(4, ' ');
  for (auto& text : prSignal) text.clear();
  status = edfOk;
  AssembleHeader();
}

// The first pass measures the header using the stale byte count. Because the count is always
// padded to 8 characters, the length does not change, and the second pass rebuilds the text with
// the correct count: 256 for an empty header.
void TEDFDoc::AssembleHeader() {
  for (int pass = 0; pass < 2; ++pass) {
    FHeaderText.clear();
    for (const std::string* field :
         {&prVersion, &prLocalPatID, &prLocalRecID, &prStartDate, &prStartTime, &prNumOfBytes,
          &prReserved, &prNumOfDataRecs, &prDurOfData, &prNumOfSignals})
      FHeaderText += *field;
    for (const auto& text : prSignal) FHeaderText += text;
    prNumOfBytes = Padded(std::to_string(FHeaderText.size()), 8);
  }
}

// Accepts only values in the int32 range. On failure it sets status and returns 0, so a real 0 and
// a failure differ only through status.
int32_t TEDFDoc::ToInteger(const std::string& text) const {
  int64_t value = 0;
  if (!ParseInteger(text, value) || value < INT32_MIN || value > INT32_MAX) {
    status = edfNotANumber;
    return 0;
  }
  return static_cast<int32_t>(value);
}

double TEDFDoc::ToFloat(const std::string& text) const {
  double value = 0;
  if (!ParseFloat(text, value)) {
    status = edfNotANumber;
    return 0;
  }
  return value;
}

// Every main-field setter goes through here, so FHeaderText and the byte count stay in step with
// the fields.
void TEDFDoc::SetMain(std::string& field, size_t width, const std::string& Value) {
  field = Padded(Value, width);
  AssembleHeader();
}

std::string TEDFDoc::LocalPatID() const {
  return Trim(prLocalPatID);
}
void TEDFDoc::SetLocalPatID(const std::string& Value) {
  SetMain(prLocalPatID, 80, Value);
}
std::string TEDFDoc::LocalRecID() const {
  return Trim(prLocalRecID);
}
void TEDFDoc::SetLocalRecID(const std::string& Value) {
  SetMain(prLocalRecID, 80, Value);
}

std::string TEDFDoc::StartDate() const {
  return Trim(prStartDate);
}
void TEDFDoc::SetStartDate(const std::string& Value) {
  // Only the length is checked here; the dd.mm.yy layout is checked later by dStartDate. Text of
  // the wrong length leaves a blank field and sets status.
  if (Value.size() != 8) {
    status = edfBadDateTimeText;
    SetMain(prStartDate, 8, "");
    return;
  }
  SetMain(prStartDate, 8, Value);
}

TDateTime TEDFDoc::dStartDate() const {
  int day = 0, month = 0, year = 0;
  TDateTime result = 0;
  const std::string_view text = prStartDate;
  // The text must be dd.mm.yy. Years 85–99 map to 1985–1999 and 00–84 to 2000–2084, so "05.03.99"
  // is 1999-03-05 and "05.03.12" is 2012-03-05.
  if (text.size() != 8 || text[2] != '.' || text[5] != '.' ||
      !ParseTwoDigits(text.substr(0, 2), day) || !ParseTwoDigits(text.substr(3, 2), month) ||
      !ParseTwoDigits(text.substr(6, 2), year) ||
      !TryEncodeDate(year >= 85 ? 1900 + year : 2000 + year, month, day, result)) {
    status = edfNotANumber;
    return 0;
  }
  return result;
}

// Writes only the last two digits of the year, e.g. 2012-03-05 becomes "05.03.12".
void TEDFDoc::SetdStartDate(TDateTime Value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(Value, year, month, day);
  SetStartDate(TwoDigits(day) + "." + TwoDigits(month) + "." + TwoDigits(year % 100));
}

std::string TEDFDoc::StartTime() const {
  return Trim(prStartTime);
}
void TEDFDoc::SetStartTime(const std::string& Value) {
  if (Value.size() != 8) {
    status = edfBadDateTimeText;
    SetMain(prStartTime, 8, "");
    return;
  }
  SetMain(prStartTime, 8, Value);
}

TDateTime TEDFDoc::dStartTime() const {
  int hour = 0, minute = 0, second = 0;
  TDateTime result = 0;
  const std::string_view text = prStartTime;
  // The text must be hh.mm.ss, and TryEncodeTime rejects out-of-range parts; a failure sets status
  // and returns 0.
  if (text.size() != 8 || text[2] != '.' || text[5] != '.' ||
      !ParseTwoDigits(text.substr(0, 2), hour) || !ParseTwoDigits(text.substr(3, 2), minute) ||
      !ParseTwoDigits(text.substr(6, 2), second) ||
      !TryEncodeTime(hour, minute, second, 0, result)) {
    status = edfNotANumber;
    return 0;
  }
  return result;
}

// Milliseconds are dropped because the field holds whole seconds only.
void TEDFDoc::SetdStartTime(TDateTime Value) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTime(Value, hour, minute, second, msec);
  SetStartTime(TwoDigits(hour) + "." + TwoDigits(minute) + "." + TwoDigits(second));
}

std::string TEDFDoc::NumOfBytes() const {
  return Trim(prNumOfBytes);
}
int32_t TEDFDoc::iNumOfBytes() const {
  return ToInteger(prNumOfBytes);
}
std::string TEDFDoc::Reserved() const {
  return Trim(prReserved);
}
void TEDFDoc::SetReserved(const std::string& Value) {
  SetMain(prReserved, 44, Value);
}

std::string TEDFDoc::NumOfDataRecs() const {
  return Trim(prNumOfDataRecs);
}
void TEDFDoc::SetNumOfDataRecs(const std::string& Value) {
  SetMain(prNumOfDataRecs, 8, Value);
  ResizeDataBuffers();
}
int32_t TEDFDoc::iNumOfDataRecs() const {
  return ToInteger(prNumOfDataRecs);
}
void TEDFDoc::SetiNumOfDataRecs(int64_t Value) {
  // Out-of-range counts write "NAN" into the field, so later numeric reads of it fail.
  if (Value < 0 || Value > kMaxDataRecs) {
    status = edfOutOfRange;
    SetNumOfDataRecs("NAN");
    return;
  }
  // A count of zero is written as "-1"; LoadDataRecords treats a non-positive count as no limit.
  SetNumOfDataRecs(Value == 0 ? "-1" : std::to_string(Value));
}

std::string TEDFDoc::DurationOfData() const {
  return Trim(prDurOfData);
}
void TEDFDoc::SetDurationOfData(const std::string& Value) {
  SetMain(prDurOfData, 8, Value);
}
int32_t TEDFDoc::iDurationOfData() const {
  return ToInteger(prDurOfData);
}
void TEDFDoc::SetiDurationOfData(int64_t Value) {
  if (Value < 0 || Value > kMaxDataRecs) {
    status = edfOutOfRange;
    SetDurationOfData("NAN");
    return;
  }
  SetDurationOfData(std::to_string(Value));
}

std::string TEDFDoc::NumOfSignals() const {
  return Trim(prNumOfSignals);
}
void TEDFDoc::SetNumOfSignals(const std::string& Value) {
  SetMain(prNumOfSignals, 4, Value);
  AfterSignalCountChange();
}
int32_t TEDFDoc::iNumOfSignals() const {
  return ToInteger(prNumOfSignals);
}
void TEDFDoc::SetiNumOfSignals(int64_t Value) {
  if (Value < 0 || Value > kMaxSignals) {
    status = edfOutOfRange;
    // Goes through SetMain rather than SetNumOfSignals, so the signal blocks and data buffers keep
    // their previous size.
    SetMain(prNumOfSignals, 4, "NAN");
    return;
  }
  SetNumOfSignals(std::to_string(Value));
}

// With an unreadable count, only the header text is rebuilt. Otherwise each signal field is padded
// or cut to count·width, and the data buffers are resized to match.
void TEDFDoc::AfterSignalCountChange() {
  int64_t count = 0;
  if (!ParseInteger(prNumOfSignals, count) || count < 0 || count > kMaxSignals) {
    AssembleHeader();
    return;
  }
  for (int field = 0; field < sfCount; ++field) {
    // Exactly count slots: slots of signals no longer counted would shift every later field.
    prSignal[field].resize(static_cast<size_t>(count) * kSignalWidth[field], ' ');
  }
  AssembleHeader();
  ResizeDataBuffers();
}

// The signal count as a number, 0 when the field does not hold one (without touching the status).
int32_t TEDFDoc::SignalCountForData() const {
  int64_t count = 0;
  if (!ParseInteger(prNumOfSignals, count) || count < 0 || count > kMaxSignals) return 0;
  return static_cast<int32_t>(count);
}

// Keeps only record 0 and sizes its buffers from each signal's sample count; an unreadable or
// negative count gives 0 samples.
void TEDFDoc::ResizeDataBuffers() {
  const size_t signals = static_cast<size_t>(SignalCountForData());
  FRawDataRecord.resize(1);
  FScaledDataRecord.resize(1);
  FRawDataRecord[0].resize(signals);
  FScaledDataRecord[0].resize(signals);
  for (size_t s = 0; s < signals; ++s) {
    int64_t samples = 0;
    const std::string text = GetSignalText(sfNumOfSamples, static_cast<int32_t>(s));
    if (!ParseInteger(text, samples) || samples < 0) samples = 0;
    // A signal lengthened in memory (annotations that outgrew it) keeps its extra samples.
    if (FRawDataRecord[0][s].size() < static_cast<size_t>(samples))
      FRawDataRecord[0][s].resize(static_cast<size_t>(samples));
    FScaledDataRecord[0][s].resize(FRawDataRecord[0][s].size());
  }
}

// Returns an empty string for a position outside the stored block. For example, label position 2
// reads characters 32–47.
std::string TEDFDoc::GetSignalText(TSignalField field, int32_t position) const {
  const size_t width = kSignalWidth[field];
  if (position < 0 || static_cast<size_t>(position) * width >= prSignal[field].size()) return "";
  return Trim(
      std::string_view(prSignal[field]).substr(static_cast<size_t>(position) * width, width));
}

// The signal count must parse, and position must lie in [0, count). On failure, status is set and
// nothing is written.
void TEDFDoc::SetSignalText(TSignalField field, int32_t position, const std::string& Value) {
  int64_t count = 0;
  if (!ParseInteger(prNumOfSignals, count)) {
    status = edfNotANumber;
    return;
  }
  if (position < 0 || position >= count) {
    status = edfOutOfRange;
    return;
  }
  const size_t width = kSignalWidth[field];
  std::string& text = prSignal[field];
  // The block can be shorter than count·width, e.g. after ParseHeader cleared it, so it is padded
  // before the replace.
  if (text.size() < static_cast<size_t>(count) * width)
    text.resize(static_cast<size_t>(count) * width, ' ');
  text.replace(static_cast<size_t>(position) * width, width, Padded(Value, width));
  AssembleHeader();
  if (field == sfNumOfSamples) ResizeDataBuffers();
}

// The decimal text must fit the field; at width 8, 123456789 has 9 characters and becomes "NAN".
void TEDFDoc::SetSignalInteger(TSignalField field, int32_t position, int64_t Value) {
  const std::string text = std::to_string(Value);
  if (text.size() > kSignalWidth[field]) {
    status = edfOutOfRange;
    SetSignalText(field, position, "NAN");
    return;
  }
  SetSignalText(field, position, text);
}

void TEDFDoc::SetSignalFloat(TSignalField field, int32_t position, double Value) {
  // The negated form also routes NaN to the out-of-range branch.
  if (!(Value >= kMinFloat && Value <= kMaxFloat)) {
    status = edfOutOfRange;
    SetSignalText(field, position, "NAN");
    return;
  }
  // The text is cut to the field width, so 3.14159265 is stored as "3.141592" and precision is
  // lost.
  SetSignalText(field, position, FormatEdfFloat(Value).substr(0, kSignalWidth[field]));
}

std::string TEDFDoc::SignalLabel(int32_t position) const {
  return GetSignalText(sfLabel, position);
}
void TEDFDoc::SetSignalLabel(int32_t position, const std::string& Value) {
  SetSignalText(sfLabel, position, Value);
}
std::string TEDFDoc::Transducer(int32_t position) const {
  return GetSignalText(sfTransducer, position);
}
void TEDFDoc::SetTransducer(int32_t position, const std::string& Value) {
  SetSignalText(sfTransducer, position, Value);
}
std::string TEDFDoc::PhysDim(int32_t position) const {
  return GetSignalText(sfPhysDim, position);
}
void TEDFDoc::SetPhysDim(int32_t position, const std::string& Value) {
  SetSignalText(sfPhysDim, position, Value);
}
std::string TEDFDoc::PhysMin(int32_t position) const {
  return GetSignalText(sfPhysMin, position);
}
void TEDFDoc::SetPhysMin(int32_t position, const std::string& Value) {
  SetSignalText(sfPhysMin, position, Value);
}
double TEDFDoc::ePhysMin(int32_t position) const {
  return ToFloat(PhysMin(position));
}
void TEDFDoc::SetePhysMin(int32_t position, double Value) {
  SetSignalFloat(sfPhysMin, position, Value);
}
std::string TEDFDoc::PhysMax(int32_t position) const {
  return GetSignalText(sfPhysMax, position);
}
void TEDFDoc::SetPhysMax(int32_t position, const std::string& Value) {
  SetSignalText(sfPhysMax, position, Value);
}
double TEDFDoc::ePhysMax(int32_t position) const {
  return ToFloat(PhysMax(position));
}
void TEDFDoc::SetePhysMax(int32_t position, double Value) {
  SetSignalFloat(sfPhysMax, position, Value);
}
std::string TEDFDoc::digMin(int32_t position) const {
  return GetSignalText(sfDigMin, position);
}
void TEDFDoc::SetdigMin(int32_t position, const std::string& Value) {
  SetSignalText(sfDigMin, position, Value);
}
int32_t TEDFDoc::idigMin(int32_t position) const {
  return ToInteger(digMin(position));
}
void TEDFDoc::SetidigMin(int32_t position, int64_t Value) {
  SetSignalInteger(sfDigMin, position, Value);
}
std::string TEDFDoc::digMax(int32_t position) const {
  return GetSignalText(sfDigMax, position);
}
void TEDFDoc::SetdigMax(int32_t position, const std::string& Value) {
  SetSignalText(sfDigMax, position, Value);
}
int32_t TEDFDoc::idigMax(int32_t position) const {
  return ToInteger(digMax(position));
}
void TEDFDoc::SetidigMax(int32_t position, int64_t Value) {
  // A nonzero maximum not above the current digital minimum is rejected and the field is left
  // unchanged; zero is always passed through.
  if (Value != 0 && Value <= idigMin(position)) {
    status = edfTooLong;
    return;
  }
  SetSignalInteger(sfDigMax, position, Value);
}
std::string TEDFDoc::Prefilter(int32_t position) const {
  return GetSignalText(sfPrefilter, position);
}
void TEDFDoc::SetPrefilter(int32_t position, const std::string& Value) {
  SetSignalText(sfPrefilter, position, Value);
}
std::string TEDFDoc::NumOfSamples(int32_t position) const {
  return GetSignalText(sfNumOfSamples, position);
}
void TEDFDoc::SetNumOfSamples(int32_t position, const std::string& Value) {
  SetSignalText(sfNumOfSamples, position, Value);
}
int32_t TEDFDoc::iNumOfSamples(int32_t position) const {
  return ToInteger(NumOfSamples(position));
}
void TEDFDoc::SetiNumOfSamples(int32_t position, int64_t Value) {
  SetSignalInteger(sfNumOfSamples, position, Value);
}
std::string TEDFDoc::Reserved2(int32_t position) const {
  return GetSignalText(sfReserved2, position);
}
void TEDFDoc::SetReserved2(int32_t position, const std::string& Value) {
  SetSignalText(sfReserved2, position, Value);
}

// Record count times record duration, e.g. 10 records of 2 gives 20. An unreadable field counts as
// 0.
double TEDFDoc::RecordingTime() const {
  return static_cast<double>(iNumOfDataRecs()) * iDurationOfData();
}

// The physical range divided by the digital range, e.g. physical −100..100 over digital
// −2048..2047 gives 200/4095 ≈ 0.04884. NaN marks an empty or inverted digital range.
double TEDFDoc::AdjustmentFactor(int32_t position) const {
  const double span = static_cast<double>(idigMax(position)) - idigMin(position);
  if (span <= 0) return std::numeric_limits<double>::quiet_NaN();
  return (ePhysMax(position) - ePhysMin(position)) / span;
}

// Uses the header's current limits, not the cached scaled buffer. With the ranges above, raw −2048
// gives −100 and 2047 gives 100. Bad indices throw from at().
float TEDFDoc::Scaled(int32_t record, int32_t signal, int32_t sample) const {
  const double factor = AdjustmentFactor(signal);
  if (std::isnan(factor)) return std::numeric_limits<float>::quiet_NaN();
  const int16_t raw = FRawDataRecord.at(record).at(signal).at(sample);
  return static_cast<float>((raw - idigMin(signal)) * factor + ePhysMin(signal));
}

// The inverse of Scaled. With the ranges above, a scaled 0 gives −2048 + 2047.5 = −0.5 before
// rounding. It returns 0 when the factor is unusable or the result is not a finite int32.
int32_t TEDFDoc::UnScaled(int32_t record, int32_t signal, int32_t sample) const {
  const double factor = AdjustmentFactor(signal);
  if (std::isnan(factor) || factor == 0) return 0;
  const float scaled = FScaledDataRecord.at(record).at(signal).at(sample);
  const double value = idigMin(signal) + (scaled - ePhysMin(signal)) / factor;
  if (!std::isfinite(value) || std::fabs(value) > INT32_MAX) return 0;
  return static_cast<int32_t>(RoundHalfEven(value));
}

// The offset of a sample within its record: sample/samples × duration, e.g. sample 128 of 256 with
// duration 1 gives 0.5.
double TEDFDoc::TimePoint(int32_t signal, int32_t sample) const {
  const int32_t samples = iNumOfSamples(signal);
  if (samples <= 0) return 0;
  return static_cast<double>(sample) / samples * iDurationOfData();
}

// The within-record offset is cut to whole seconds before the record offset is added, then
// converted to days. For example, duration 2 with 256 samples, sample 200 of record 3 gives
// trunc(1.5625) + 6 = 7 seconds.
TDateTime TEDFDoc::TimeStamp(int32_t record, int32_t signal, int32_t sample) const {
  const double seconds =
      std::trunc(TimePoint(signal, sample)) + static_cast<double>(record) * iDurationOfData();
  return dStartDate() + dStartTime() + seconds / 86400.0;
}

// Failure to open the file is reported as edfCannotOpen only if the stream constructor throws a
// std::exception.
void TEDFDoc::ReadFromFile(const std::string& aFileName) {
  std::unique_ptr<TFileStream> stream;
  try {
    stream = std::make_unique<TFileStream>(aFileName, fmOpenRead);
  } catch (const std::exception&) {
    status = edfCannotOpen;
    return;
  }
  ReadFromStream(*stream);
}

void TEDFDoc::ReadFromStream(TStream& aStream) {
  std::string bytes;
  // Reads from the current position to the end, at most INT32_MAX bytes, and shrinks the buffer to
  // what Read actually returned.
  const int64_t size = aStream.Size() - aStream.Position();
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(static_cast<size_t>(
        aStream.Read(bytes.data(), static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)))));
  }
  if (bytes.empty()) {
    status = edfCannotOpen;
    return;
  }
  fTotalSize = static_cast<int64_t>(bytes.size());
  // A header cut short has no data records after it.
  if (!ParseHeader(bytes) || status == edfHeaderTooShort) return;
  // Data starts right after the header text kept by ParseHeader, i.e. its declared size clamped to
  // the bytes present.
  LoadDataRecords(std::string_view(bytes).substr(FHeaderText.size()));
}

bool TEDFDoc::ParseHeader(std::string_view bytes) {
  // Error resets status to edfOk, so edfBadVersion is set after it.
  if (bytes.substr(0, 8) != "0       ") {
    Error();
    status = edfBadVersion;
    return false;
  }
  status = edfOk;
  int64_t headerSize = 0;
  // The byte count sits at offset 184 = 8+80+80+8+8. If it is missing, unreadable or below 256,
  // only the main header is assumed. substr also cuts the header to the bytes that are actually
  // present.
  if (bytes.size() < kNumOfBytesOffset + 8 ||
      !ParseInteger(std::string(bytes.substr(kNumOfBytesOffset, 8)), headerSize) ||
      headerSize < static_cast<int64_t>(kMainHeaderSize))
    headerSize = kMainHeaderSize;
  const std::string_view text = bytes.substr(0, static_cast<size_t>(headerSize));
  FHeaderText.assign(text);
  size_t offset = 0;
  // A field past the end of the header is filled with blanks and flags edfHeaderTooShort. The
  // offset still advances, so every later field also comes out blank.
  auto take = [&](std::string& field, size_t width) {
    if (offset + width > text.size()) {
      status = edfHeaderTooShort;
      field = std::string(width, ' ');
    } else {
      field.assign(text.substr(offset, width));
    }
    offset += width;
  };
  take(prVersion, 8);
  take(prLocalPatID, 80);
  take(prLocalRecID, 80);
  take(prStartDate, 8);
  take(prStartTime, 8);
  take(prNumOfBytes, 8);
  take(prReserved, 44);
  take(prNumOfDataRecs, 8);
  take(prDurOfData, 8);
  take(prNumOfSignals, 4);
  int64_t signals = 0;
  // An invalid count still returns true with edfNotANumber; the data then loads with no signals
  // and yields no records.
  if (!ParseInteger(prNumOfSignals, signals) || signals < 0 || signals > kMaxSignals) {
    status = edfNotANumber;
    for (auto& field : prSignal) field.clear();
    return true;
  }
  // Each field is one block for all signals, e.g. with 2 signals the labels fill header bytes
  // 256–287 and the transducers 288–447.
  for (int field = 0; field < sfCount; ++field) {
    const size_t width = kSignalWidth[field] * static_cast<size_t>(signals);
    if (offset + width > text.size()) {
      status = edfHeaderTooShort;
      prSignal[field] = std::string(width, ' ');
    } else {
      prSignal[field].assign(text.substr(offset, width));
    }
    offset += width;
  }
  return true;
}

// Replaces any previous buffers. fDataSize counts every byte after the header, including any
// partial record at the end.
void TEDFDoc::LoadDataRecords(std::string_view data) {
  FRawDataRecord.clear();
  FScaledDataRecord.clear();
  fDataSize = static_cast<int64_t>(data.size());
  if (data.empty()) {
    status = edfNoData;
    return;
  }
  const int32_t signals = SignalCountForData();
  std::vector<size_t> samples(static_cast<size_t>(signals));
  size_t recordBytes = 0;
  for (int32_t s = 0; s < signals; ++s) {
    int64_t n = 0;
    if (!ParseInteger(GetSignalText(sfNumOfSamples, s), n) || n < 0) n = 0;
    // A count no file of this size could fill is cut to what the data can hold.
    samples[static_cast<size_t>(s)] =
        static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(data.size())));
    recordBytes += 2 * samples[static_cast<size_t>(s)];
  }
  // With no samples per record, the buffers stay empty.
  if (recordBytes == 0) return;
  // Each record costs its sample vectors too, so records are counted as at least two bytes a
  // signal; a damaged header with many empty signals cannot make the buffers outgrow the file.
  size_t records = data.size() / std::max(recordBytes, 2 * static_cast<size_t>(signals));
  int64_t declared = 0;
  // A declared count of zero or less, or one that does not parse, leaves every complete record
  // loaded. A larger declared count cannot add records the data lacks. For example, sample counts
  // 256 and 128 give 768-byte records, so 7700 bytes yield 10 records and the last 20 bytes are
  // left unused.
  if (ParseInteger(prNumOfDataRecs, declared) && declared > 0)
    records = std::min(records, static_cast<size_t>(declared));
  FRawDataRecord.resize(records);
  FScaledDataRecord.resize(records);
  // The scaling terms are computed once per signal, so the header text is not parsed again for
  // every sample.
  std::vector<double> factor(static_cast<size_t>(signals)), physMin(static_cast<size_t>(signals));
  std::vector<int32_t> digMinimum(static_cast<size_t>(signals));
  for (int32_t s = 0; s < signals; ++s) {
    factor[static_cast<size_t>(s)] = AdjustmentFactor(s);
    physMin[static_cast<size_t>(s)] = ePhysMin(s);
    digMinimum[static_cast<size_t>(s)] = idigMin(s);
  }
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t r = 0; r < records; ++r) {
    FRawDataRecord[r].resize(static_cast<size_t>(signals));
    FScaledDataRecord[r].resize(static_cast<size_t>(signals));
    for (size_t s = 0; s < static_cast<size_t>(signals); ++s) {
      auto& raw = FRawDataRecord[r][s];
      auto& scaled = FScaledDataRecord[r][s];
      raw.resize(samples[s]);
      scaled.resize(samples[s]);
      for (size_t i = 0; i < samples[s]; ++i, in += 2) {
        // Each sample is two bytes, low byte first, read as a signed value: FF 7F gives 32767 and
        // 00 80 gives −32768.
        raw[i] = static_cast<int16_t>(in[0] | (in[1] << 8));
        scaled[i] = std::isnan(factor[s])
                        ? std::numeric_limits<float>::quiet_NaN()
                        : static_cast<float>((raw[i] - digMinimum[s]) * factor[s] + physMin[s]);
      }
    }
  }
}
