// The wizard through a reading of a Bluetooth LE recorder: the real reader control against a
// virtual recorder on the virtual Bluetooth LE bus.
#include <stdlib.h>

#include <QCheckBox>
#include <QListWidget>
#include <fstream>

#include "VirtualBlePeer.h"
#include "WizardFixture.h"
#include "app/OutputFolders.h"
#include "app/ReaderSettings.h"
#include "localization/yConsts.h"
#include "platform/BluetoothLE.h"
#include "protocol/RcxTypes.h"
#include "readers/BleComReaderControl.h"
#include "transport/BlueToothLEPortDiscovery.h"

namespace fs = std::filesystem;
using TPage = TReaderMasterForm::TPage;

namespace {

// Unlike the base fixture, which uses the scripted control, this fixture uses the real Bluetooth
// LE reader control. SetUp points the reader at a virtual bus folder through environment variables
// and stores Bluetooth LE as the device mode before any wizard opens.
class WizardBleTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    fs::create_directories(fRoot / "ble");
    fs::create_directories(fRoot / "ble-files");
    // Environment variables select the virtual Bluetooth LE implementation and its bus folder, and
    // TearDown removes them.
    setenv("NVREADER_BLE", "virtual", 1);
    setenv("NVREADER_VIRTUAL_BLE", (fRoot / "ble").c_str(), 1);
    // A short port opening delay keeps connecting quick in the test.
    TBtLePort::SetOpeningDelay(std::chrono::milliseconds(20));
    ASSERT_TRUE(WriteDevMode(dmBle));
  }
  void TearDown() override {
    // The wizard is left to go idle, then destroyed before the peer and the model, so no running
    // task is left talking to a recorder that has gone.
    if (fWizard) {
      WaitFor([this] { return fWizard->TasksIdle(); });
      fWizard.reset();
    }
    fPeer.reset();
    unsetenv("NVREADER_BLE");
    unsetenv("NVREADER_VIRTUAL_BLE");
    WizardTest::TearDown();
  }

  // A recorder serving one record, in the given operation mode.
  void StartRecorder(const TBytes& aRecord, uint8_t aOperationMode) {
    // The served record is written as R0001.bse in the folder the model serves its files from.
    std::ofstream(fRoot / "ble-files" / "R0001.bse", std::ios::binary)
        .write(reinterpret_cast<const char*>(aRecord.data()),
               static_cast<std::streamsize>(aRecord.size()));
    fModel = std::make_unique<TRecorderModel>(false);
    TRecorderState state = fModel->State();
    state.Model = 170;
    state.OperationMode = aOperationMode;
    fModel->SetState(state);
    fModel->SetFolder((fRoot / "ble-files").string());
    fPeer = std::make_unique<TVirtualBlePeer>(*fModel, (fRoot / "ble").string());
    fPeer->Start();
  }

  void OpenWizardOnBle() {
    TReaderControls controls;
    controls.Usb = std::make_unique<TBaseReaderControl>();
    controls.Ble = std::make_unique<TBleComReaderControl>();
    // Availability comes from the platform check rather than a test flag, so the virtual bus
    // decides it.
    controls.BleAvailable = [] { return BleAvailable(); };
    OpenWizard(std::move(controls));
  }

  std::unique_ptr<TRecorderModel> fModel;
  std::unique_ptr<TVirtualBlePeer> fPeer;
};

}  // namespace

TEST_F(WizardBleTest, ARecorderSwitchedToHolterModeIsReadWholeWithItsExport) {
  const TBytes record = MakeRecord("Olga Berg", 120, "RX-170");
  // The recorder starts one step past Holter mode, so the wizard has to switch it. The single
  // message, answered Yes, must be text 2170, and afterwards the model's mode equals
  // cHolterOperationMode.
  StartRecorder(record, cHolterOperationMode + 1);
  OpenWizardOnBle();
  auto* devices = Find<QListWidget>("DeviceListView");
  ASSERT_TRUE(WaitFor([&] { return devices->count() == 1; }));

  Answer("Yes");
  // Switching the mode and reading over the virtual bus can be slow, hence the 60-second limits.
  ASSERT_TRUE(NextTo(TPage::pgInfo, 60000));
  ASSERT_EQ(fMessages.size(), 1u);
  EXPECT_EQ(fMessages[0], ResStr(2170));
  EXPECT_EQ(fModel->State().OperationMode, cHolterOperationMode);
  ASSERT_TRUE(NextTo(TPage::pgParam));
  // Ticking EDF export adds an .edf file beside the downloaded .bse.
  Find<QCheckBox>("EdfCheckBox")->setChecked(true);
  ASSERT_TRUE(NextTo(TPage::pgReading));
  ASSERT_TRUE(NextTo(TPage::pgFinish, 60000));
  // Still one message: the reading itself raises no further dialog.
  EXPECT_EQ(fMessages.size(), 1u);

  // FilesIn returns sorted paths, giving the order .bse, .edf, .info.
  const std::vector<fs::path> files = FilesIn(fRecords);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].extension(), ".bse");
  EXPECT_TRUE(ReadBytes(files[0]) == record) << "the downloaded record equals the served one";
  EXPECT_EQ(files[1].extension(), ".edf");
  EXPECT_EQ(files[2].extension(), ".info");
}
