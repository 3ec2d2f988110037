#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "readers/InvestigationInfo.h"

// Where a reading puts its files: the folder "records", optionally with one subfolder per patient
// name or per start date. Stored as the integer setting "FolderMode".
enum TSaveFolderMode : int32_t { fmRoot = 0, fmName = 1, fmDate = 2 };

// The stored integer as a folder mode; a number of no mode reads as fmRoot.
TSaveFolderMode SaveFolderModeOf(int32_t aValue);

// A reading needs this many bytes free on the drive of its file.
constexpr int64_t cMinFreeSpace = 50331648;

// The text with blanks, control characters and the characters that some file systems forbid in
// names (" * / : < > ? \ |) turned into "_"; a text of dots only becomes underscores.
std::string CleanFileName(const std::string& aText);

// The folder "records" with a trailing "/": beside the application when the application's folder
// is writable, else (an installed program) in $XDG_DATA_HOME/NV-Reader/ (default
// ~/.local/share/NV-Reader/).
std::string RecordsFolder();
std::string RecordsFolder(const std::string& aApplicationFolder);

// The record file of descriptor D: aRecordsFolder, the subfolder of the mode, then
// "<name> <start as ddddd hh:mm:ss>.bse" made clean; "holter" stands for an empty patient name.
// The date follows the process's short date format.
std::string GetInvFileName(const TInvInfo& D, TSaveFolderMode aFolderMode,
                           const std::string& aRecordsFolder);
std::string GetInvFileName(const TInvInfo& D, TSaveFolderMode aFolderMode);

// True when the record has been read already: its file name exists with the extension .hdl,
// .hds, .edf or .bse.
bool IsInvPresent(const TInvInfo& D, TSaveFolderMode aFolderMode,
                  const std::string& aRecordsFolder);
bool IsInvPresent(const TInvInfo& D, TSaveFolderMode aFolderMode);

// The checks that run before a reading writes aFileName, in order.
enum TReadingCheck { rcReady, rcExisting, rcLowSpace };

// Creates the folder of aFileName with its missing parents (a failure shows later, when the
// reading cannot create its file), then answers rcExisting when the file exists, or with
// aSaveEdf its .edf does, then rcLowSpace when less than cMinFreeSpace bytes are free.
TReadingCheck CheckBeforeReading(const std::string& aFileName, bool aSaveEdf);
// How the user answers the question whether to replace a record read before.
enum TReplaceAnswer { raReplace, raCancel, raAskAgain };

// The questions asked before a reading, and where free space is measured.
struct TReadingQuestions {
  std::function<TReplaceAnswer()> AskReplace;
  // True: check the free space again; false: give up the reading.
  std::function<bool()> AskRetryLowSpace;
  std::function<int64_t(const std::string& aFileName)> FreeSpace;
};

// The checks before a reading writes aFileName, with the user deciding: the folder is made, a
// record read before (the file, or with aSaveEdf its .edf) is replaced only when the user says so
// (once said, not asked again), and too little free space is checked again for as long as the user
// asks. True when the reading may start. Nothing of the earlier reading is deleted here: a reading
// that fails or is cancelled leaves it whole (DeleteReplacedFiles once the new reading has
// completed).
bool ConfirmReadingTarget(const std::string& aFileName, bool aSaveEdf,
                          const TReadingQuestions& aQuestions);
// Bytes free to the user on the drive that holds (or will hold) aFileName; 0 when unknown.
int64_t FreeSpaceFor(const std::string& aFileName);
// Clears what is left of an earlier reading once a reading that replaces it has completed: the
// ".hdp" and ".hdm" companions of the record file. The reading itself puts its record file, EDF+
// file and patient card in place of the earlier ones, and only when they are complete.
void DeleteReplacedFiles(const std::string& aFileName);

// The files a reading is to leave (the record file aFileName unless !aSaveBse, its .edf and
// .info with aSaveEdf), noted before it starts, so that afterwards a reading that did not write
// them all (failed, cancelled, an export that broke off) is never taken for a complete one, even
// where files of an earlier reading remain.
class TReadingOutputs {
 public:
  TReadingOutputs() = default;
  TReadingOutputs(const std::string& aFileName, bool aSaveBse, bool aSaveEdf);
  // Every file exists and is another file than the one of that name before the reading.
  bool AllWritten() const;

 private:
  struct TFileState {
    std::string Name;
    bool Existed = false;
    uint64_t Device = 0, Inode = 0;
    int64_t ModifiedNs = 0;
  };
  static TFileState StateOf(const std::string& aName);
  std::vector<TFileState> fBefore;
};
