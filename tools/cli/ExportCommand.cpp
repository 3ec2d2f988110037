// export: record files as EDF+ files with one annotation per beat, and their patient cards.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CliCommand.h"
#include "platform/FilePaths.h"
#include "readers/RecordFinisher.h"

namespace {

namespace fs = std::filesystem;

// Without --out each output goes into the folder of its own record file, so records from several
// folders land in several folders.
const TCliOption kOutOption{"--out", "DIR",
                            "write the files into DIR (default: beside the record file)"};
const TCliOption kReplaceOption{"--replace", "", "replace existing .edf and .info files"};
const TCliOption kJobsOption{"--jobs", "N", "export N files at once (default: the processors)"};

// Takes the record's file name, swaps its extension for ".edf" and puts it in the --out folder or
// the record's own folder; e.g. "/d/a.bse" without --out gives "/d/a.edf".
std::string EdfFileName(const std::string& aRecordFileName, const TCliArgs& aArgs) {
  const std::string name = ChangeFileExt(ExtractFileName(aRecordFileName), ".edf");
  if (!aArgs.Has(kOutOption.Name)) return ExtractFilePath(aRecordFileName) + name;
  return IncludeTrailingPathDelimiter(aArgs.Value(kOutOption.Name)) + name;
}

// The overall progress of several exports: the mean of their percentages.
class TBatchProgress {
 public:
  // One slot per record, all starting at 0, so the mean starts at 0 percent.
  TBatchProgress(TCliProgress& aProgress, size_t aCount)
      : fProgress(aProgress), fPercent(aCount, 0) {}

  // Called from several worker threads; the lock keeps the slot write and the sum together. With
  // 100, 50 and 0 the sum 150 over 3 shows 50; integer division means 100 appears only when every
  // slot is 100.
  void Set(size_t aIndex, int aPercent) {
    std::lock_guard guard(fLock);
    fPercent[aIndex] = aPercent;
    int sum = 0;
    for (int p : fPercent) sum += p;
    fProgress.Update(sum / static_cast<int>(fPercent.size()));
  }

 private:
  TCliProgress& fProgress;
  std::mutex fLock;
  std::vector<int> fPercent;
};

int Run(TCliContext& aContext) {
  const TCliArgs& args = aContext.Args();
  const std::vector<std::string>& records = args.Operands();
  const bool replace = args.Has(kReplaceOption.Name);
  // hardware_concurrency may report 0, so the default is raised to at least 1; an explicit N must
  // lie in 1 to 256.
  const int jobs = static_cast<int>(
      args.Integer(kJobsOption.Name, 1, 256, std::max(1u, std::thread::hardware_concurrency())));

  // Every output name is checked before anything is written.
  std::vector<std::string> outputs;
  for (const std::string& record : records) {
    outputs.push_back(EdfFileName(record, args));
    for (const std::string& name : {outputs.back(), ChangeFileExt(outputs.back(), ".info")}) {
      // The error_code overload keeps exists from throwing; a name whose existence cannot be
      // determined is treated as absent.
      std::error_code error;
      if (!replace && fs::exists(name, error))
        return ReportFailure(1, name + " exists (use --replace to replace it)");
    }
  }

  TCliProgress progress("export", aContext.Quiet());
  progress.Start("export");
  TBatchProgress batch(progress, records.size());
  const std::atomic<bool>& interrupted = TCliContext::Interrupted();
  // next is the shared work counter; failures and done have one slot per record and are written
  // only under resultLock.
  std::atomic<size_t> next{0};
  std::mutex resultLock;
  std::vector<std::string> failures(records.size());
  std::vector<bool> done(records.size(), false);

  const auto worker = [&] {
    // Each post-increment of next claims a distinct index, so each record is exported by exactly
    // one thread, and a thread stops once the counter passes the last record.
    for (size_t i = next++; i < records.size(); i = next++) {
      try {
        const bool complete = ExportRecordFile(
            records[i], outputs[i], [&](int32_t kind, int32_t value, bool& cancel) {
              // Kind 2 counts as finished (100), kind 1 carries a percentage, any other kind
              // counts as 0.
              batch.Set(i, kind == 2 ? 100 : kind == 1 ? value : 0);
              // Interruption is checked on every progress event; a false result from
              // ExportRecordFile is recorded as "export interrupted".
              if (interrupted.load()) cancel = true;
            });
        // std::vector<bool> packs its elements into shared words, so even writes to different
        // indices need this lock.
        std::lock_guard guard(resultLock);
        if (complete)
          done[i] = true;
        else
          failures[i] = "export interrupted";
      } catch (const std::exception& e) {
        std::lock_guard guard(resultLock);
        failures[i] = e.what();
      }
    }
  };
  std::vector<std::thread> threads;
  // At most one thread per record, so no thread starts with nothing to claim.
  for (int t = 0; t < std::min<int>(jobs, static_cast<int>(records.size())); ++t)
    threads.emplace_back(worker);
  // All threads are joined before done and failures are read, which makes the unlocked reads below
  // safe to do.
  for (auto& thread : threads) thread.join();
  progress.Finish();

  std::string firstFailure;
  int failed = 0;
  // Results are reported in operand order, whatever order the exports finished in; the first
  // failure goes to ReportFailure and the rest only to the log.
  for (size_t i = 0; i < records.size(); ++i) {
    if (done[i]) {
      aContext.WriteLine(outputs[i]);
      aContext.WriteLine(ChangeFileExt(outputs[i], ".info"));
    } else {
      ++failed;
      if (firstFailure.empty())
        firstFailure = records[i] + ": " + failures[i];
      else
        aContext.Log(records[i] + ": " + failures[i]);
    }
  }
  if (failed == 0) return 0;
  // E.g. three failures give "a.bse: message (and 2 more)".
  if (failed > 1) firstFailure += " (and " + std::to_string(failed - 1) + " more)";
  return ReportFailure(1, firstFailure);
}

}  // namespace

const TCliCommand& ExportCommand() {
  static const TCliCommand command{
      .Name = "export",
      .Summary = "export record files to EDF+ and .info patient cards",
      .Synopsis = "FILE.bse... [--out DIR] [--jobs N] [--replace] [--quiet]",
      .Description =
          "Writes for each record file an EDF+ file of its ECG with one annotation per beat\n"
          "and the .info patient card file, named after the record file, in DIR (default:\n"
          "beside the record file), and prints their names. The record file is never\n"
          "changed. An existing .edf or .info file is replaced only with --replace; each\n"
          "file appears under its name only when it is complete.",
      .Options = {kOutOption, kJobsOption, kReplaceOption, kQuietOption},
      .OperandName = "FILE.bse",
      .MinOperands = 1,
      .MaxOperands = -1,
      .Run = Run,
  };
  return command;
}
