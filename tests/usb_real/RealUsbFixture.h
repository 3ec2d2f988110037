#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>

#include "EmulatedUsbBus.h"
#include "EmulatedUsbRecorder.h"
#include "RecorderModel.h"
#include "platform/MainThread.h"
#include "readers/BseComReaderControl.h"

// Recorders on the emulated USB bus, reached through the USB library that users' machines load
// (libusb-0.1.so.4: NVREADER_LIBUSB is unset), and a USB reader control to read them.
class RealUsbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A recorder with its own model, plugged in.
  struct TRecorder {
    TRecorderModel Model;
    std::unique_ptr<TEmulatedUsbRecorder> Device;
  };
  TRecorder& AddRecorder(const std::string& aProduct = "NV Holter");

  // The control, made on first use; requests time out after aTimeOutMs.
  TBseComReaderControl& Control(int aTimeOutMs = 2000);
  // Lists the devices and waits for the first report.
  void ListDevices();
  // Opens the only listed recorder and lists its records from the recorder's file list.
  void OpenRecorderAndListRecords();
  // Downloads the selected record as Record.bse into the output folder; returns that path once
  // the reading has ended.
  std::filesystem::path Download();

  std::filesystem::path fRoot, fOut;
  TEventLoop fLoop;
  std::unique_ptr<TEmulatedUsbBus> fBus;
  std::list<TRecorder> fRecorders;
  std::unique_ptr<TBseComReaderControl> fControl;
  int fDeviceReports = 0;
  bool fEnded = false;
};
