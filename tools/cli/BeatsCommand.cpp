// beats: the beats of a record file in a range of milliseconds, both ends included.
#include "CliCommand.h"
#include "RecordFileAccess.h"

namespace {

// Reads --from and --length and opens the single operand. It then prints each beat the record
// returns for that range as 'time hr', collecting all lines and writing them once.
int Run(TCliContext& aContext) {
  const TEventRange range = ParseEventRange(aContext.Args());
  // Operands()[0] exists because argument parsing has already enforced MinOperands of 1.
  auto record = OpenRecordFile(aContext.Args().Operands()[0], aContext);
  std::string out;
  for (const TBeat& beat : record->GetBeatChannelBuf(range.From, range.Length)) {
    AppendInteger(out, beat.Time);
    out += ' ';
    AppendInteger(out, beat.Hr);
    out += '\n';
  }
  aContext.Write(out);
  return 0;
}

}  // namespace

// The command is built on first call and returned by reference, so the command list can keep its
// address for the life of the program.
const TCliCommand& BeatsCommand() {
  static const TCliCommand command{
      .Name = "beats",
      .Summary = "print the beats of a record file in a time range",
      .Synopsis = "FILE.bse --from MS --length MS",
      .Description =
          "Prints one beat a line, 'time hr' (time in milliseconds from the start of\n"
          "the recording), for the beats with MS <= time <= MS + LENGTH.",
      .Options = EventRangeOptions(),
      .OperandName = "FILE.bse",
      .MinOperands = 1,
      .MaxOperands = 1,
      .Run = Run,
  };
  return command;
}
