// The program's commands, one line each, in the order the help lists them: a function returning
// the command's TCliCommand, defined in the command's own source file.
NV_CLI_COMMAND(InfoCommand)
NV_CLI_COMMAND(SamplesCommand)
NV_CLI_COMMAND(BeatsCommand)
NV_CLI_COMMAND(ButtonsCommand)
NV_CLI_COMMAND(ListCommand)
NV_CLI_COMMAND(ExportCommand)
NV_CLI_COMMAND(DevicesCommand)
NV_CLI_COMMAND(ReadCommand)
