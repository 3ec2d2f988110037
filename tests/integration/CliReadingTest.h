#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Processes.h"
#include "support/ChildProcess.h"

// The regular files below a folder.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& aFolder);

// Readings with nvreader-cli against nv-virtual-recorder processes on one virtual bus. Per test: a
// bus folder (short, for socket paths), a folder of files per recorder, an output folder and a
// settings file, named to the programs through the environment.
class TCliReadingTest : public ::testing::Test {
 protected:
  explicit TCliReadingTest(TVirtualBus aBus) : fBusKind(aBus) {}
  void SetUp() override;
  void TearDown() override;

  // Puts a recorder on the bus serving aRecord as its one file (no file when empty); returns the
  // bytes.
  std::vector<uint8_t> Plug(const std::string& aFolder, const std::vector<uint8_t>& aRecord,
                            std::vector<std::string> aArgs);
  TProgramRun Cli(std::vector<std::string> aArgs);
  // read over this bus into the output folder, quietly.
  TProgramRun Read(std::vector<std::string> aExtra = {});

  const TVirtualBus fBusKind;
  // The ThreadSanitizer options of the run, which a test may change for its programs.
  std::optional<std::string> fTsanOptions;
  std::filesystem::path fRoot, fBus, fOut;
  std::vector<std::unique_ptr<TRecorderProcess>> fRecorders;
};
