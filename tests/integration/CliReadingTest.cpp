/*
 * Sets up and tears down the per-test world for command-line readings: SetUp makes a fresh
 * temporary root with bus and output folders and a settings file, and TearDown stops every
 * recorder before deleting that root and undoing the environment changes. Plug places a record
 * file in a recorder's folder and starts the recorder on the bus, and Read builds the read command
 * for the fixture's bus kind.
 */
#include "CliReadingTest.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

// Throws std::filesystem::filesystem_error when aFolder does not exist.
std::vector<fs::path> FilesIn(const fs::path& aFolder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(aFolder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

void TCliReadingTest::SetUp() {
  // Saved before any test changes it, so that TearDown can put it back.
  if (const char* options = std::getenv("TSAN_OPTIONS")) fTsanOptions = options;
  // mkdtemp replaces the Xs in place; a short /tmp path keeps socket paths below the bus folder
  // short.
  char pattern[] = "/tmp/nvint-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fRoot = pattern;
  fBus = fRoot / "bus";
  fOut = fRoot / "out";
  fs::create_directories(fBus);
  fs::create_directories(fOut);
  setenv("NVREADER_USER_REG", (fRoot / "user.reg").c_str(), 1);
  unsetenv("NVREADER_TEST_REPLY_TIMEOUT_MS");
}

void TCliReadingTest::TearDown() {
  // Stops the recorder processes first, before their folders are removed below.
  fRecorders.clear();
  for (const char* name : {"NVREADER_TEST_REPLY_TIMEOUT_MS", "NVREADER_BLE", "NVREADER_VIRTUAL_BLE",
                           "NVREADER_TEST_BLE_OPEN_DELAY_MS", "DBUS_SYSTEM_BUS_ADDRESS"})
    unsetenv(name);
  if (fTsanOptions)
    setenv("TSAN_OPTIONS", fTsanOptions->c_str(), 1);
  else
    unsetenv("TSAN_OPTIONS");
  // The error_code form keeps a failed removal from throwing out of TearDown.
  std::error_code error;
  fs::remove_all(fRoot, error);
}

std::vector<uint8_t> TCliReadingTest::Plug(const std::string& aFolder,
                                           const std::vector<uint8_t>& aRecord,
                                           std::vector<std::string> aArgs) {
  const fs::path files = fRoot / aFolder;
  fs::create_directories(files);
  if (!aRecord.empty())
    std::ofstream(files / "R0001.bse", std::ios::binary)
        .write(reinterpret_cast<const char*>(aRecord.data()),
               static_cast<std::streamsize>(aRecord.size()));
  // Returns only once the recorder process has announced it is on the bus.
  fRecorders.push_back(std::make_unique<TRecorderProcess>(fBusKind, fBus, files, aArgs));
  return aRecord;
}

TProgramRun TCliReadingTest::Cli(std::vector<std::string> aArgs) {
  return RunProgram(NV_CLI_PROGRAM, aArgs);
}

TProgramRun TCliReadingTest::Read(std::vector<std::string> aExtra) {
  std::vector<std::string> args = {"read", fBusKind == TVirtualBus::Usb ? "--usb" : "--ble",
                                   "--out", fOut.string(), "--quiet"};
  args.insert(args.end(), aExtra.begin(), aExtra.end());
  return Cli(args);
}
