// export: each record file as an EDF+ file of its ECG with one annotation per beat.
#include <filesystem>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "RecordFileAccess.h"
#include "edf/NV2EcgToEdf.h"

namespace {

namespace fs = std::filesystem;

const TCliOption kOutOption{"--out", "DIR",
                            "write the files into DIR (default: beside the record file)"};
const TCliOption kReplaceOption{"--replace", "", "replace existing output files"};

fs::path EdfFileName(const std::string& aRecordFileName, const TCliArgs& aArgs) {
  const fs::path record(aRecordFileName);
  const fs::path folder =
      aArgs.Has(kOutOption.Name) ? fs::path(aArgs.Value(kOutOption.Name)) : record.parent_path();
  return folder / record.filename().replace_extension(".edf");
}

// Exports one record; the EDF+ file appears under its name only when it is complete. Returns
// false when the export was interrupted.
bool ExportOne(const std::string& aRecordFileName, const fs::path& aEdfFile, TCliContext& aContext,
               TCliProgress& aProgress) {
  auto record = OpenRecordFile(aRecordFileName, aContext);
  const fs::path partial = aEdfFile.string() + ".part";
  const std::atomic<bool>& interrupted = TCliContext::Interrupted();
  bool canceled = false;
  try {
    EcgToEdfFile(
        *record, partial.string(), 0,
        [&](TObject*, int32_t aStage, bool& aCancel, int32_t aPercent) {
          if (aStage == 0) aProgress.Start(aEdfFile.filename().string());
          if (aStage == 1) aProgress.Update(aPercent);
          if (aStage == 2) aProgress.Finish();
          if (interrupted.load()) aCancel = canceled = true;
        },
        record->EcgLength());
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
  if (canceled) {
    fs::remove(partial);
    return false;
  }
  fs::rename(partial, aEdfFile);
  return true;
}

int Run(TCliContext& aContext) {
  const TCliArgs& args = aContext.Args();
  const bool replace = args.Has(kReplaceOption.Name);
  std::vector<fs::path> outputs;
  // Every output name is checked before anything is written.
  for (const std::string& file : args.Operands()) {
    outputs.push_back(EdfFileName(file, args));
    if (!replace && fs::exists(outputs.back()))
      throw Exception(outputs.back().string() + " exists (use --replace to replace it)");
  }
  TCliProgress progress("export", aContext.Quiet());
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (!ExportOne(args.Operands()[i], outputs[i], aContext, progress))
      return ReportFailure(1, "export interrupted");
    aContext.WriteLine(outputs[i].string());
  }
  return 0;
}

}  // namespace

const TCliCommand& ExportCommand() {
  static const TCliCommand command{
      .Name = "export",
      .Summary = "export record files to EDF+",
      .Synopsis = "FILE.bse... [--out DIR] [--replace] [--quiet]",
      .Description =
          "Writes for each record file an EDF+ file of its ECG with one annotation\n"
          "per beat, named after the record file with the extension .edf, in DIR\n"
          "(default: beside the record file), and prints its name. The record file is\n"
          "never changed. An existing .edf file is replaced only with --replace.",
      .Options = {kOutOption, kReplaceOption, kQuietOption},
      .OperandName = "FILE.bse",
      .MinOperands = 1,
      .MaxOperands = -1,
      .Run = Run,
  };
  return command;
}
