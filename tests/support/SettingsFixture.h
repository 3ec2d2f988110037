#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// Gives each test its own settings files and output folder in a fresh temporary folder.
class SettingsFixture : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nvapp-XXXXXX";
    fDir = mkdtemp(pattern);
    fUserReg = fDir / "config" / "user.reg";
    setenv("NVREADER_USER_REG", fUserReg.c_str(), 1);
    setenv("NVREADER_MACHINE_REG", (fDir / "machine.reg").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("NVREADER_USER_REG");
    unsetenv("NVREADER_MACHINE_REG");
    std::filesystem::remove_all(fDir);
  }

  void WriteUserFile(const std::string& text) {
    std::filesystem::create_directories(fUserReg.parent_path());
    std::ofstream(fUserReg, std::ios::binary) << text;
  }
  // Points the user's settings at a place that can be neither read nor written (its folder would
  // have to be created inside a plain file), until UnblockUserFile.
  void BlockUserFile() {
    std::ofstream(fDir / "plain");
    setenv("NVREADER_USER_REG", (fDir / "plain" / "user.reg").c_str(), 1);
  }
  void UnblockUserFile() { setenv("NVREADER_USER_REG", fUserReg.c_str(), 1); }

  std::filesystem::path fDir;
  std::filesystem::path fUserReg;
};
