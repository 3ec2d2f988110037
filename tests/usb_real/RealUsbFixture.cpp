/*
 * Sets up the RealUsbTest fixture. Each test gets a temporary root with an output folder and a
 * user registry file named through NVREADER_USER_REG, an emulated USB bus, and the default USB
 * library loaded after that bus exists. Recorders get their own models and are plugged at once.
 * Control creates the reader control lazily and hooks it to count device-list reports and to note
 * the end of a reading; ListDevices, OpenRecorderAndListRecords and Download wait on the event
 * loop for those.
 */
#include "RealUsbFixture.h"

#include <stdlib.h>

#include "protocol/RcxCom.h"
#include "transport/libusb.h"

namespace fs = std::filesystem;

void RealUsbTest::SetUp() {
  char pattern[] = "/tmp/nvusbreal-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fRoot = pattern;
  fOut = fRoot / "out";
  fs::create_directories(fOut);
  setenv("NVREADER_USER_REG", (fRoot / "user.reg").c_str(), 1);
  ASSERT_NO_THROW(fBus = std::make_unique<TEmulatedUsbBus>());
  // Loaded once for the test program, as once for a run of the reader, after the first bus
  // exists: the library looks for the bus folder when it starts, and it keeps its device records
  // until it is unloaded, when they are lost.
  unsetenv("NVREADER_LIBUSB");
  ASSERT_TRUE(libusb::Load()) << "cannot load " << libusb::cDefaultLibraryName << " "
                              << libusb::LoadError();
}

void RealUsbTest::TearDown() {
  // Recorders are built with a reference to *fBus, so they are destroyed before the bus.
  fControl.reset();
  fRecorders.clear();
  fBus.reset();
  std::error_code error;
  fs::remove_all(fRoot, error);
}

RealUsbTest::TRecorder& RealUsbTest::AddRecorder(const std::string& aProduct) {
  // std::list keeps earlier recorders at fixed addresses when new ones are added; the device is
  // built only after the model has its final place.
  TRecorder& recorder = fRecorders.emplace_back();
  recorder.Device = std::make_unique<TEmulatedUsbRecorder>(*fBus, recorder.Model, aProduct);
  recorder.Device->Plug();
  return recorder;
}

TBseComReaderControl& RealUsbTest::Control(int aTimeOutMs) {
  // The timeout applies only on the first call, which creates the control; later arguments are
  // ignored.
  if (!fControl) {
    fControl = std::make_unique<TBseComReaderControl>();
    fControl->RecCom().SetCommandTimeOut(aTimeOutMs);
    fControl->SetOnDeviceListUpdated([this](TObject*) { ++fDeviceReports; });
    fControl->SetOnProgress([this](TObject*, TProgressEventMode aMode, int32_t, bool&) {
      if (aMode == pmEnd) fEnded = true;
    });
  }
  return *fControl;
}

void RealUsbTest::ListDevices() {
  Control().UpdateDeviceList();
  ASSERT_TRUE(fLoop.RunUntil([&] { return fDeviceReports > 0; }, 10000));
}

void RealUsbTest::OpenRecorderAndListRecords() {
  ListDevices();
  ASSERT_EQ(Control().DeviceCount(), 1);
  Control().SetSelectedDevice(0);
  bool listed = false;
  Control().SetOnInvListUpdated([&](TObject*) { listed = true; });
  Control().UpdateInvList();
  ASSERT_TRUE(fLoop.RunUntil([&] { return listed; }, 30000));
  // The handler captures the local listed by reference, so it is cleared before that variable goes
  // out of scope.
  Control().SetOnInvListUpdated(nullptr);
}

fs::path RealUsbTest::Download() {
  Control().SetOriginalFilePath(fOut.string() + "/");
  const std::string written = Control().ProcessFile("Record.bse", false);
  // EXPECT rather than ASSERT, so WaitForWorkers still runs even when the reading did not end in
  // time.
  EXPECT_TRUE(fLoop.RunUntil([&] { return fEnded; }, 120000)) << "the reading did not end";
  Control().WaitForWorkers();
  return written;
}
