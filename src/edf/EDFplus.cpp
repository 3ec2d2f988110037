/*
 * Implements EDF+ on top of the EDF document. It reads and writes the structured patient and
 * recording identifications as space-separated subfields, and takes the recording type from the
 * reserved field. Annotations are stored as TAL bytes packed two to a 16-bit sample of the
 * annotation signal. Annotations are decoded again from the raw samples on every request. Writing
 * goes only to record 0: AddAnnotation appends encoded bytes at fEncodedBytes, and ClearAnnotation
 * resets that offset. TEDFplusDocEx binds the document to a stream. Opened for reading, it reads
 * the main header, sizes the whole header from the signal count and parses it; opened for writing,
 * it writes the header and later appends record 0 at the stream's end.
 */
#include "edf/EDFplus.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// Index is the month minus 1, both when formatting a date and when MonthOf looks a name up.
const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr char kAnnotationLabel[] = "EDF Annotations";
constexpr size_t kIdentificationWidth = 80;
// Byte 20 closes the onset/duration part and each text of a TAL; byte 21 introduces the duration.
constexpr uint8_t kTalSeparator = 20;
constexpr uint8_t kDurationMark = 21;

// A subfield of an identification: spaces would split it, so they become "_"; an empty subfield
// is "X", the EDF+ mark for "unknown", so that the subfields keep their places.
std::string Subfield(const std::string& value) {
  std::string result = value;
  std::replace(result.begin(), result.end(), ' ', '_');
  // Replacing characters keeps the length, so only an empty input becomes "X".
  return result.empty() ? "X" : result;
}

// Reverses Subfield. A value that held "_" before it was written reads back with spaces.
std::string Unsubfield(std::string value) {
  std::replace(value.begin(), value.end(), '_', ' ');
  return value;
}

// Runs of spaces count as one separator, and leading or trailing spaces give no empty parts; "A  B
// " gives {"A","B"}. An empty subfield therefore cannot be represented, which is why Subfield
// writes "X".
std::vector<std::string> SplitAtSpaces(const std::string& text) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  return parts;
}

// The whole text must parse as an int: empty text, a leading space or "+", trailing characters, or
// overflow all give false.
bool ParseNumber(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Case-insensitive match against kMonths; gives 1 to 12, or 0 when nothing matches.
int MonthOf(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int m = 0; m < 12; ++m)
    if (upper == kMonths[m]) return m + 1;
  return 0;
}

// Reads "dd-MMM-yyyy"; a text of another form is taken apart by position. Returns false when a
// part had to be replaced (day 1, January, year 1980).
bool ParseEdfPlusDate(const std::string& text, TDateTime& result) {
  // Fast path for the exact form: "02-MAR-2001" gives day 2, month 3, year 2001. An invalid
  // combination falls through to the positional reading.
  int day = 0, year = 0;
  if (text.size() == 11 && text[2] == '-' && text[6] == '-' &&
      ParseNumber(std::string_view(text).substr(0, 2), day) &&
      ParseNumber(std::string_view(text).substr(7, 4), year)) {
    const int month = MonthOf(std::string_view(text).substr(3, 3));
    if (month != 0 && TryEncodeDate(year, month, day, result)) return true;
  }
  // Taken apart by position: whatever part is not a number or a month name is replaced.
  bool ok = true;
  // Day from the first (up to) two characters, month from characters 3 to 5, year from the last
  // four.
  if (!ParseNumber(std::string_view(text).substr(0, std::min<size_t>(2, text.size())), day)) {
    day = 1;
    ok = false;
  }
  // A text shorter than 6 characters has no month position.
  int month = text.size() >= 6 ? MonthOf(std::string_view(text).substr(3, 3)) : 0;
  if (month == 0) {
    month = 1;
    ok = false;
  }
  // A text like "X" (the EDF+ unknown mark) fails all three parts and yields 1 January 1980 with
  // false.
  if (text.size() < 4 || !ParseNumber(std::string_view(text).substr(text.size() - 4), year)) {
    year = 1980;
    ok = false;
  }
  // A day beyond the month is clamped to its last day without clearing ok. "31-FEB-2001" fails the
  // fast path, then gives 28 February 2001 and true.
  day = std::clamp(day, 1, std::max(1, DaysInMonth(std::clamp(year, 1, 9999), month)));
  // The year is clamped to 1..9999 for encoding, and the 1980 fallback is used when encoding still
  // fails.
  if (!TryEncodeDate(std::clamp(year, 1, 9999), month, day, result)) {
    result = EncodeDate(1980, 1, 1);
    ok = false;
  }
  return ok;
}

// TAL onsets carry an explicit sign. std::from_chars accepts "-" but not "+", so a leading "+" is
// stripped first; "+12.5" gives 12.5.
bool ParseSeconds(std::string_view text, double& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

std::string FormatOnset(double value) {
  const std::string text = FormatEdfFloat(value);
  // TAL onsets must always be signed. FormatEdfFloat already writes "-" for negatives, so "+" is
  // added only for values >= 0.
  return value >= 0 ? "+" + text : text;
}

}  // namespace

// Example: onset 12.5, duration NaN, comment {"QRS"}, not first gives "+12.5", 20, "QRS", 20, 0.
// With first set, another byte 20 follows the onset, forming the empty time-keeping text.
std::string EncodeTal(const TTALRecord& tal, bool first) {
  std::string bytes;
  if (!std::isnan(tal.onset)) bytes += FormatOnset(tal.onset);
  if (!std::isnan(tal.duration)) {
    bytes += static_cast<char>(kDurationMark);
    bytes += FormatEdfFloat(tal.duration);
  }
  bytes += static_cast<char>(kTalSeparator);
  if (first) bytes += static_cast<char>(kTalSeparator);
  for (const auto& text : tal.comment) {
    bytes += text;
    bytes += static_cast<char>(kTalSeparator);
  }
  // The closing 0 marks a complete TAL. DecodeTals drops a TAL that lacks it.
  bytes += '\0';
  return bytes;
}

namespace {

// Unpacks the samples low byte first, then walks TAL by TAL. Zero bytes between TALs are padding
// and are skipped. Example: "+0" 20 20 0 "+1.5" 20 "QRS" 20 0 decodes to onset 0 with no texts,
// then onset 1.5 with {"QRS"}.
std::vector<TTALRecord> DecodeTals(const std::vector<int16_t>& samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (int16_t sample : samples) {
    const auto value = static_cast<uint16_t>(sample);
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
  }
  std::vector<TTALRecord> result;
  size_t pos = 0;
  const size_t n = bytes.size();
  while (pos < n) {
    if (bytes[pos] == '\0') {
      ++pos;
      continue;
    }
    TTALRecord tal;
    tal.duration = std::numeric_limits<double>::quiet_NaN();
    // The set is built with an explicit length of 3 because it contains the 0 byte, which a plain
    // C string would end at.
    size_t end = bytes.find_first_of(std::string("\x14\x15\0", 3), pos);
    // A 0 or the end of the bytes before any separator means a cut-off TAL, so decoding stops.
    if (end == std::string::npos || bytes[end] == '\0') break;
    // An onset that does not parse is kept as NaN rather than dropping the whole TAL.
    if (!ParseSeconds(std::string_view(bytes).substr(pos, end - pos), tal.onset))
      tal.onset = std::numeric_limits<double>::quiet_NaN();
    pos = end;
    if (bytes[pos] == static_cast<char>(kDurationMark)) {
      end = bytes.find_first_of(std::string("\x14\0", 2), pos + 1);
      if (end == std::string::npos || bytes[end] == '\0') break;
      if (!ParseSeconds(std::string_view(bytes).substr(pos + 1, end - pos - 1), tal.duration))
        tal.duration = std::numeric_limits<double>::quiet_NaN();
      pos = end;
    }
    // Skips the byte 20 that ends the onset/duration part.
    ++pos;  // the separator after onset and duration
    bool complete = false;
    while (pos < n) {
      if (bytes[pos] == '\0') {
        complete = true;
        ++pos;
        break;
      }
      end = bytes.find_first_of(std::string("\x14\0", 2), pos);
      if (end == std::string::npos || bytes[end] == '\0') break;
      // Empty texts, such as the time-keeping mark, are not added, so comment holds only real
      // texts.
      if (end > pos) tal.comment.push_back(bytes.substr(pos, end - pos));
      pos = end + 1;
    }
    // A TAL without its closing 0 is dropped and decoding ends; the TALs before it are kept.
    if (!complete) break;
    result.push_back(std::move(tal));
  }
  return result;
}

}  // namespace

std::string FormatEdfPlusDate(TDateTime value) {
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  char text[16];
  // The month is clamped so that kMonths is never indexed outside 0..11.
  std::snprintf(text, sizeof text, "%02d-%s-%04d", day, kMonths[std::clamp(month, 1, 12) - 1],
                year);
  return text;
}

// Subfields are taken in the order hospital code, sex, birth date, name; parts after the fourth
// are ignored. sBirthDate keeps the raw text, without the "_" to space step. An unknown birth date
// such as "X" sets status edfNotANumber, leaves UseDateTime false, and still puts 1 January 1980
// in dBirthDate.
TLocalPatRecord TEDFplusDoc::dLocalPatID() const {
  const auto parts = SplitAtSpaces(LocalPatID());
  TLocalPatRecord result;
  if (parts.size() > 0) result.HospitalCode = Unsubfield(parts[0]);
  result.Sex = parts.size() > 1 && !parts[1].empty() ? parts[1][0] : 'X';
  if (parts.size() > 2) result.sBirthDate = parts[2];
  // status is mutable, so this const getter can report the failure.
  if (!ParseEdfPlusDate(result.sBirthDate, result.dBirthDate))
    status = edfNotANumber;
  else
    result.UseDateTime = true;
  if (parts.size() > 3) result.Name = Unsubfield(parts[3]);
  return result;
}

void TEDFplusDoc::SetdLocalPatID(const TLocalPatRecord& Value) {
  // The date text is used only when UseDateTime is false and the text is not empty; otherwise
  // dBirthDate is formatted.
  const std::string date = Value.UseDateTime || Value.sBirthDate.empty()
                               ? FormatEdfPlusDate(Value.dBirthDate)
                               : Subfield(Value.sBirthDate);
  // Only printable, non-space ASCII is kept as the sex; anything else becomes "X".
  const char sex = Value.Sex > ' ' && Value.Sex < 127 ? Value.Sex : 'X';
  const std::string text =
      Subfield(Value.HospitalCode) + " " + sex + " " + date + " " + Subfield(Value.Name);
  // Too long a text sets status 3 and clears the field rather than cutting it.
  // UpdateIdentification in the record file relies on this empty result.
  if (text.size() > kIdentificationWidth) {
    status = edfTooLong;
    SetLocalPatID("");
    return;
  }
  SetLocalPatID(text);
}

// Part 0 is the "Startdate" word and is not checked; the start date, admin code, investigator and
// equipment follow it.
TLocalRecRecord TEDFplusDoc::dLocalRecID() const {
  const auto parts = SplitAtSpaces(LocalRecID());
  TLocalRecRecord result;
  if (parts.size() > 1) result.sStartDate = parts[1];
  if (!ParseEdfPlusDate(result.sStartDate, result.dStartDate))
    status = edfNotANumber;
  else
    result.UseDateTime = true;
  if (parts.size() > 2) result.HospitalAdminCode = Unsubfield(parts[2]);
  if (parts.size() > 3) result.InvestigatorID = Unsubfield(parts[3]);
  if (parts.size() > 4) result.Equipment = Unsubfield(parts[4]);
  return result;
}

void TEDFplusDoc::SetdLocalRecID(const TLocalRecRecord& Value) {
  const std::string date = Value.UseDateTime || Value.sStartDate.empty()
                               ? FormatEdfPlusDate(Value.dStartDate)
                               : Subfield(Value.sStartDate);
  // The text ends with a space after the equipment subfield.
  const std::string text = "Startdate " + date + " " + Subfield(Value.HospitalAdminCode) + " " +
                           Subfield(Value.InvestigatorID) + " " + Subfield(Value.Equipment) + " ";
  if (text.size() > kIdentificationWidth) {
    status = edfTooLong;
    SetLocalRecID("");
    return;
  }
  SetLocalRecID(text);
}

TRecordingType TEDFplusDoc::RecordingType() const {
  // Only the first five characters are compared, without regard to case; a shorter reserved field
  // simply never matches.
  std::string mark = prReserved.substr(0, 5);
  for (char& c : mark) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (mark == "EDF+C") return EDF_C;
  if (mark == "EDF+D") return EDF_D;
  return EDF_U;
}

void TEDFplusDoc::SetRecordingType(TRecordingType Value) {
  // EDF_U writes an empty reserved field.
  SetReserved(Value == EDF_C ? "EDF+C" : Value == EDF_D ? "EDF+D" : "");
}

// The first signal carrying the exact label wins; -1 when there is none.
int32_t TEDFplusDoc::FindAnnotationSignal() const {
  const int32_t signals = SignalCountForData();
  for (int32_t s = 0; s < signals; ++s)
    if (SignalLabel(s) == kAnnotationLabel) return s;
  return -1;
}

// A missing annotation signal is appended after the existing ones, with the full 16-bit digital
// range and physical range -1..1. Its sample count is left to the caller.
int32_t TEDFplusDoc::AnnotationSignal() {
  int32_t signal = FindAnnotationSignal();
  if (signal >= 0) return signal;
  signal = SignalCountForData();
  SetiNumOfSignals(signal + 1);
  SetSignalLabel(signal, kAnnotationLabel);
  SetePhysMin(signal, -1);
  SetePhysMax(signal, 1);
  SetidigMin(signal, -32768);
  SetidigMax(signal, 32767);
  return signal;
}

// A missing record or signal gives an empty list. Each call decodes again, so AnnotationCount and
// Annotation each repeat the decoding.
std::vector<TTALRecord> TEDFplusDoc::Annotations(int32_t aRecord) const {
  const int32_t signal = FindAnnotationSignal();
  if (signal < 0 || aRecord < 0 || static_cast<size_t>(aRecord) >= FRawDataRecord.size() ||
      static_cast<size_t>(signal) >= FRawDataRecord[static_cast<size_t>(aRecord)].size())
    return {};
  return DecodeTals(FRawDataRecord[static_cast<size_t>(aRecord)][static_cast<size_t>(signal)]);
}

TTALRecord TEDFplusDoc::Annotation(int32_t aRecord, int32_t aIndex) const {
  const auto tals = Annotations(aRecord);
  // An index outside the decoded list sets status 10 and returns a TAL whose onset and duration
  // are NaN.
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= tals.size()) {
    status = edfOutOfRange;
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), {}};
  }
  return tals[static_cast<size_t>(aIndex)];
}

double TEDFplusDoc::RecordStart(int32_t aRecord) const {
  const auto tals = Annotations(aRecord);
  // NaN when the record holds no TALs.
  return tals.empty() ? std::numeric_limits<double>::quiet_NaN() : tals.front().onset;
}

void TEDFplusDoc::ClearAnnotation(int32_t aRecord) {
  // Accepts 0 up to the number of held records minus 1. Record 0 is always accepted, even before
  // any buffer exists.
  if (aRecord < 0 || static_cast<size_t>(aRecord) >= std::max<size_t>(1, FRawDataRecord.size())) {
    status = edfOutOfRange;
    return;
  }
  if (FAnnotations.size() <= static_cast<size_t>(aRecord))
    FAnnotations.resize(static_cast<size_t>(aRecord) + 1);
  FAnnotations[static_cast<size_t>(aRecord)].clear();
  // May append the annotation signal and so change the signal layout.
  const size_t signal = static_cast<size_t>(AnnotationSignal());
  if (static_cast<size_t>(aRecord) < FRawDataRecord.size() &&
      signal < FRawDataRecord[static_cast<size_t>(aRecord)].size()) {
    auto& samples = FRawDataRecord[static_cast<size_t>(aRecord)][signal];
    std::fill(samples.begin(), samples.end(), 0);
  }
  // Only record 0 is encoded, so only its offset restarts; the next TAL added becomes the
  // time-keeping one again.
  if (aRecord == 0) fEncodedBytes = 0;
}

// The document holds one data record at a time for writing, so only record 0 is encoded; the
// list of record 0 is encoded TAL by TAL as it grows, which gives the same bytes as encoding the
// whole list again.
void TEDFplusDoc::AddAnnotation(int32_t aRecord, const TTALRecord& theAnnotation) {
  // Same record range as in ClearAnnotation.
  if (aRecord < 0 || static_cast<size_t>(aRecord) >= std::max<size_t>(1, FRawDataRecord.size())) {
    status = edfOutOfRange;
    return;
  }
  if (FAnnotations.size() <= static_cast<size_t>(aRecord))
    FAnnotations.resize(static_cast<size_t>(aRecord) + 1);
  FAnnotations[static_cast<size_t>(aRecord)].push_back(theAnnotation);
  // Other records are only listed in FAnnotations; nothing is encoded for them.
  if (aRecord != 0) return;
  const size_t signal = static_cast<size_t>(AnnotationSignal());
  // Buffers are resized when the annotation signal was just added or no record exists yet.
  if (FRawDataRecord.empty() || FRawDataRecord[0].size() <= signal) ResizeDataBuffers();
  // The first TAL after a clear gets the time-keeping empty text.
  const std::string bytes = EncodeTal(theAnnotation, fEncodedBytes == 0);
  auto& samples = FRawDataRecord[0][signal];
  const size_t end = static_cast<size_t>(fEncodedBytes) + bytes.size();
  // Grows the signal to whole samples holding end bytes: an offset of 7 plus 9 new bytes gives end
  // 16, so 8 samples; end 17 gives 9. The scaled buffer is kept at the same length.
  if (samples.size() * 2 < end) {
    samples.resize((end + 1) / 2);
    FScaledDataRecord[0][signal].resize(samples.size());
  }
  size_t pos = static_cast<size_t>(fEncodedBytes);
  // An even byte position fills a sample's low byte and an odd one its high byte, keeping the
  // other half. This matches the low-first unpacking of DecodeTals.
  for (char c : bytes) {
    auto value = static_cast<uint16_t>(samples[pos / 2]);
    const auto byte = static_cast<uint8_t>(c);
    value = pos % 2 == 0 ? static_cast<uint16_t>((value & 0xFF00) | byte)
                         : static_cast<uint16_t>((value & 0x00FF) | (byte << 8));
    samples[pos / 2] = static_cast<int16_t>(value);
    ++pos;
  }
  fEncodedBytes = static_cast<int32_t>(end);
}

// The caller keeps the stream alive for the document's lifetime.
TEDFplusDocEx::TEDFplusDocEx(TStream& aStream, bool aWrite) : fStream(&aStream) {
  Open(aWrite);
}

TEDFplusDocEx::TEDFplusDocEx(const std::string& aFileName, bool aWrite) {
  if (aWrite) {
    // For writing, a failure to create the file is not caught here.
    fOwnedStream = std::make_unique<TFileStream>(aFileName, fmCreate);
  } else {
    try {
      fOwnedStream = std::make_unique<TFileStream>(aFileName, fmOpenRead);
    } catch (const EStreamError&) {
      // For reading, a file that cannot be opened is replaced by an empty memory stream. Open then
      // reads 0 bytes and sets edfCannotOpen instead of raising.
      fOwnedStream = std::make_unique<TMemoryStream>();
    }
  }
  fStream = fOwnedStream.get();
  Open(aWrite);
}

void TEDFplusDocEx::Open(bool aWrite) {
  if (aWrite) {
    UpdateHeader();
    return;
  }
  // Reads the 256-byte main header first; its signal count tells how long the whole header is.
  fStream->SetPosition(0);
  std::string bytes(256, '\0');
  bytes.resize(static_cast<size_t>(fStream->Read(bytes.data(), 256)));
  if (bytes.empty()) {
    status = edfCannotOpen;
    return;
  }
  int32_t headerSize = 0;
  // The full size is computed only after a full 256-byte read whose version field is "0" and seven
  // spaces. The count is read from bytes 252 to 255: 3 signals give 256 × 4 = 1024 bytes. A count
  // outside 1..9999 leaves only the main header to parse.
  if (bytes.size() == 256 && bytes.compare(0, 8, "0       ") == 0) {
    const std::string signals = Trim(std::string_view(bytes).substr(252, 4));
    int32_t count = 0;
    auto [ptr, ec] = std::from_chars(signals.data(), signals.data() + signals.size(), count);
    if (ec == std::errc() && count > 0 && count <= 9999) headerSize = 256 * (count + 1);
  }
  if (headerSize > 256) {
    bytes.resize(static_cast<size_t>(headerSize));
    // A short read shrinks the buffer to the bytes actually read, and ParseHeader judges what
    // arrived.
    bytes.resize(256 + static_cast<size_t>(fStream->Read(bytes.data() + 256, headerSize - 256)));
  }
  // ParseHeader reports failure through status, so its result is not needed here.
  ParseHeader(bytes);
}

void TEDFplusDocEx::UpdateHeader() {
  fStream->SetPosition(0);
  fStream->WriteBuffer(FHeaderText.data(), static_cast<int64_t>(FHeaderText.size()));
}

void TEDFplusDocEx::AppendDataRecord() {
  // An empty stream means no header was written yet, so no record is appended.
  if (fStream->Size() == 0) {
    status = edfEmptyStream;
    return;
  }
  // fRecordBytes is reused between calls and resized to the present layout.
  fRecordBytes.resize(static_cast<size_t>(DataRecordBytes()));
  EncodeDataRecord(fRecordBytes.data());
  fStream->Seek(0, TSeekOrigin::soEnd);
  fStream->WriteBuffer(fRecordBytes.data(), static_cast<int64_t>(fRecordBytes.size()));
}

int64_t TEDFplusDocEx::DataRecordBytes() const {
  int64_t bytes = 0;
  // Negative sample counts count as 0. Two signals of 500 and 10 samples give 1020 bytes.
  for (int32_t s = 0; s < SignalCountForData(); ++s) bytes += 2 * std::max(0, iNumOfSamples(s));
  return bytes;
}

void TEDFplusDocEx::EncodeDataRecord(uint8_t* aOut) {
  // Samples are 16-bit little-endian in the file, as in memory here.
  static_assert(std::endian::native == std::endian::little);
  const int32_t signals = SignalCountForData();
  // Buffers are sized when the document holds no record yet or fewer signals than the layout.
  if (FRawDataRecord.empty() || FRawDataRecord[0].size() < static_cast<size_t>(signals))
    ResizeDataBuffers();
  for (size_t s = 0; s < static_cast<size_t>(signals); ++s) {
    const size_t count = static_cast<size_t>(std::max(0, iNumOfSamples(static_cast<int32_t>(s))));
    const auto& samples = FRawDataRecord[0][s];
    // Samples beyond the header's count are not written; missing ones are zero-filled below, so
    // each signal always takes exactly 2 × count bytes.
    const size_t stored = std::min(count, samples.size());
    std::memcpy(aOut, samples.data(), 2 * stored);
    // Samples the record does not hold are written as 0.
    std::fill(aOut + 2 * stored, aOut + 2 * count, 0);
    aOut += 2 * count;
  }
}
