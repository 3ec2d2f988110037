// buttons: the button events of a record file in a range of milliseconds, both ends included.
#include "CliCommand.h"
#include "RecordFileAccess.h"

namespace {

// Reads the range options and opens the single operand. It then prints each button event time the
// record returns for that range, one per line, with all output written in one call.
int Run(TCliContext& aContext) {
  const TEventRange range = ParseEventRange(aContext.Args());
  // Operands()[0] exists because argument parsing has already enforced MinOperands of 1.
  auto record = OpenRecordFile(aContext.Args().Operands()[0], aContext);
  std::string out;
  for (const int32_t time : record->GetButtonChannelBuf(range.From, range.Length)) {
    AppendInteger(out, time);
    out += '\n';
  }
  aContext.Write(out);
  return 0;
}

}  // namespace

// The command is built once, on first call, and returned by reference, so the command list can
// keep its address.
const TCliCommand& ButtonsCommand() {
  static const TCliCommand command{
      .Name = "buttons",
      .Summary = "print the button events of a record file in a time range",
      .Synopsis = "FILE.bse --from MS --length MS",
      .Description =
          "Prints one button event time a line (milliseconds from the start of the\n"
          "recording), for the events with MS <= time <= MS + LENGTH.",
      .Options = EventRangeOptions(),
      .OperandName = "FILE.bse",
      .MinOperands = 1,
      .MaxOperands = 1,
      .Run = Run,
  };
  return command;
}
