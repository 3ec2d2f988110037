/*
 * Opens record files so that any failure names the file, declares the --from and --length options
 * and turns them into a millisecond range, and appends integers as decimal text. ParseEventRange
 * reads the two options that EventRangeOptions declares.
 */
#include "RecordFileAccess.h"

#include <charconv>
#include <limits>

#include "readers/InvInfoReader.h"

std::unique_ptr<TDaziRecordFile> OpenRecordFile(const std::string& aFileName,
                                                TCliContext& aContext) {
  try {
    auto record = OpenRecordFileForReading(aFileName);
    // A file that opens but whose header did not load counts as a failure; the catch below adds
    // the file name, giving "name: The record header could not be read".
    if (!record->HeaderIsLoad()) throw EReadError("The record header could not be read");
    return record;
  } catch (const std::exception& e) {
    throw EReadError(aFileName + ": " + e.what());
  }
}

const std::vector<TCliOption>& EventRangeOptions() {
  static const std::vector<TCliOption> options = {
      {"--from", "MS", "start of the range, milliseconds from the start of the recording", true},
      {"--length", "MS", "length of the range, milliseconds", true}};
  return options;
}

TEventRange ParseEventRange(const TCliArgs& aArgs) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The sum is checked in 64 bits, so it cannot overflow: from 2147483000 with length 1000 gives
  // 2147484000, beyond the limit, and is rejected.
  const int64_t from = aArgs.Integer("--from", std::numeric_limits<int32_t>::min(), kMax, 0);
  const int64_t length = aArgs.Integer("--length", 0, kMax, 0);
  if (from + length > kMax) {
    throw ECliUsageError("--from and --length reach beyond " + std::to_string(kMax) + " ms");
  }
  return {static_cast<int32_t>(from), static_cast<int32_t>(length)};
}

void AppendInteger(std::string& aOut, int64_t aValue) {
  // Any int64 is at most 20 characters in decimal with its sign, so 24 bytes always fit and the
  // end pointer is valid.
  char number[24];
  aOut.append(number, std::to_chars(number, number + sizeof number, aValue).ptr);
}
