#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <memory>
#include <string>

#include "RecorderModel.h"
#include "VirtualBlePeer.h"
#include "platform/MainThread.h"
#include "transport/BlueToothLEPortDiscovery.h"

// A virtual Bluetooth LE bus in a temporary folder, chosen for the process through the
// environment, with recorders on it and the test's main loop. Openings connect without the
// product's wait.
class BleTestBus : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nvble-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fBus = pattern;
    setenv("NVREADER_BLE", "virtual", 1);
    setenv("NVREADER_VIRTUAL_BLE", fBus.c_str(), 1);
    TBtLePort::SetOpeningDelay(std::chrono::milliseconds(0));
  }

  void TearDown() override {
    fPeers.clear();
    std::error_code error;
    std::filesystem::remove_all(fBus, error);
  }

  // A recorder with its own model (real CRC, as over Bluetooth LE), started.
  struct Recorder {
    TRecorderModel Model{false};
    std::unique_ptr<TVirtualBlePeer> Peer;
  };

  Recorder& AddRecorder(TVirtualBleIdentity aIdentity = {}, TVirtualBleLink aLink = {}) {
    Recorder& recorder = fPeers.emplace_back();
    recorder.Peer = std::make_unique<TVirtualBlePeer>(recorder.Model, fBus, aIdentity, aLink);
    recorder.Peer->Start();
    return recorder;
  }

  bool RunUntil(const std::function<bool()>& aCondition, int aTimeoutMs = 20000) {
    return fLoop.RunUntil(aCondition, aTimeoutMs);
  }

  TEventLoop fLoop;
  std::string fBus;
  std::list<Recorder> fPeers;
};
