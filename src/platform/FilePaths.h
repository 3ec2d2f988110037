#pragma once

#include <string>

// File name helpers with the platform's meaning: a path ends at its last '/'; an extension starts
// at the last '.' of the file name.
std::string ExtractFileName(const std::string& aPath);
// The folder part, with its trailing delimiter ("" for a bare name).
std::string ExtractFilePath(const std::string& aPath);
std::string ChangeFileExt(const std::string& aPath, const std::string& aExtension);
std::string IncludeTrailingPathDelimiter(const std::string& aPath);

// A file written under a temporary name in its final folder and renamed to its final name only
// when complete, so that no half-written file ever carries the final name. Dropped without
// Commit (an error, a cancel), the temporary file is removed.
class TFileReplacement {
 public:
  explicit TFileReplacement(std::string aFinalName);
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  const std::string& TemporaryName() const { return fTemporaryName; }
  const std::string& FinalName() const { return fFinalName; }
  // Forces the content to disk and renames it; raises EWriteError when that fails.
  void Commit();
  // Removes the temporary file now, as dropping the replacement would.
  void Discard();

 private:
  std::string fFinalName;
  std::string fTemporaryName;
  bool fCommitted = false;
};
