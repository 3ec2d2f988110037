// samples: the values of one channel of a record file, one a line.
#include <algorithm>
#include <limits>

#include "CliCommand.h"
#include "RecordFileAccess.h"

namespace {

// Samples read per call, so that memory stays small whatever the count asked for.
constexpr int32_t kChunk = 65536;

// Parses and checks the options, opens the single operand, then reads the chosen signal in chunks
// of at most kChunk and writes each chunk before reading the next. It returns 0 on success and 1
// through ReportFailure for a missing ECG channel or a short read. Option misuse is thrown as
// ECliUsageError.
int Run(TCliContext& aContext) {
  const TCliArgs& args = aContext.Args();
  const std::string signal =
      args.Choice("--signal", {"ecg", "resp", "battery", "elq", "contact"}, "ecg");
  // Only these three signals take a channel; resp and battery read one fixed channel, so giving
  // --channel with them is a usage error.
  const bool channelled = signal == "ecg" || signal == "elq" || signal == "contact";
  if (!channelled && args.Has("--channel")) {
    throw ECliUsageError("--channel applies to the signals ecg, elq and contact");
  }
  // The limits are held as int64 so that from + count below is computed without overflowing int32.
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  const auto channel =
      static_cast<int32_t>(args.Integer("--channel", 0, signal == "elq" ? 8 : kMax, 0));
  const int64_t from = args.Integer("--from", kMin, kMax, 0);
  const int64_t count = args.Integer("--count", 0, kMax, 0);
  // This keeps the last time count T+N-1 inside int32, so every start computed in the loop fits.
  // For example, from = 2147483647 with count = 2 reaches 2147483648 and is refused. A count of 0
  // skips the check and prints nothing.
  if (count > 0 && from + count - 1 > kMax) {
    throw ECliUsageError("--from and --count reach beyond time count " + std::to_string(kMax));
  }

  auto record = OpenRecordFile(args.Operands()[0], aContext);
  // ECG and contact channels are checked against the file; an elq channel is bounded only by the
  // option range above.
  if ((signal == "ecg" || signal == "contact") && channel >= record->EcgChannelCount()) {
    return ReportFailure(1, "ECG channel " + std::to_string(channel) +
                                " does not exist: " + args.Operands()[0] + " has " +
                                std::to_string(record->EcgChannelCount()) + " ECG channels");
  }

  std::string out;
  // done counts values already written. A count of 150000 reads chunks of 65536, 65536 and 18928.
  for (int64_t done = 0; done < count;) {
    const auto start = static_cast<int32_t>(from + done);
    const auto length = static_cast<int32_t>(std::min<int64_t>(kChunk, count - done));
    TIntegerDynArray values;
    if (signal == "ecg") {
      values = record->GetEcgChannelBuf(channel, start, length);
    } else if (signal == "resp") {
      values = record->GetRespChannelBuf(start, length);
    } else if (signal == "battery") {
      values = record->GetBatteryChannelBuf(start, length);
    } else if (signal == "elq") {
      values = record->GetElQualityChannelBuf(channel, start, length);
    } else {
      const TBooleanDynArray flags =
          record->GetElQualityChannelBufByEcgChannel(channel, start, length);
      // Each contact flag becomes 1 or 0 in the integer array, so all signals print the same way.
      values.assign(flags.begin(), flags.end());
    }
    // A read that returns a different number of values than asked stops the command with status 1;
    // chunks already written stay printed.
    if (static_cast<int32_t>(values.size()) != length) {
      return ReportFailure(1, "reading " + signal + " at time count " + std::to_string(start) +
                                  " returned " + std::to_string(values.size()) + " of " +
                                  std::to_string(length) + " values");
    }
    // The buffer is reused and written once per chunk, so memory holds one chunk's text however
    // large the count.
    out.clear();
    for (const int32_t value : values) {
      AppendInteger(out, value);
      out += '\n';
    }
    aContext.Write(out);
    done += length;
  }
  return 0;
}

}  // namespace

// The description is built once on first call, and every call returns the same object.
const TCliCommand& SamplesCommand() {
  static const TCliCommand command{
      .Name = "samples",
      .Summary = "print the values of one channel of a record file",
      .Synopsis =
          "FILE.bse [--signal ecg|resp|battery|elq|contact] [--channel C] --from T --count N",
      .Description =
          "Prints one integer a line: the values the record's channel read returns for the time\n"
          "counts T .. T+N-1. ecg: ECG channel C after lead reconstruction (the default signal);\n"
          "resp: respiration; battery: battery samples; elq: electrode-quality channel C (0..8);\n"
          "contact: 1 where an electrode of ECG channel C reports bad contact, else 0. Time\n"
          "outside the recording prints the out-of-signal value.",
      .Options = {{"--signal", "S", "ecg, resp, battery, elq or contact (default ecg)"},
                  {"--channel", "C", "channel of ecg, elq or contact (default 0)"},
                  {"--from", "T", "first time count", true},
                  {"--count", "N", "number of values", true}},
      .OperandName = "FILE.bse",
      .MinOperands = 1,
      .MaxOperands = 1,
      .Run = Run,
  };
  return command;
}
