// The wizard's start, its settings, help, and the questions a Bluetooth LE recorder raises.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include "WizardFixture.h"
#include "app/ReaderSettings.h"
#include "localization/yConsts.h"

using TPage = TReaderMasterForm::TPage;

// Each case stores a connection mode and a language code, then opens the wizard. The Bluetooth LE
// radio is checked only when Bluetooth LE is stored and an adapter is present, and it is enabled
// exactly when the adapter is there. In the first case Bluetooth LE is stored but there is no
// adapter, so the stored mode reads back as USB afterwards.
TEST_F(WizardTest, StartsOnTheStoredConnectionWhenItCanAndInTheStoredLanguage) {
  const struct {
    int32_t DevMode;
    bool Adapter;
    int LangCode;
    bool BleChosen;
    const char* Caption;
    int32_t StoredDevMode;
  } cases[] = {
      {dmBle, false, 25, false, "RU", dmUsb},
      {dmBle, true, 9, true, "EN", dmBle},
      {dmUsb, true, 22, false, "UK", dmUsb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    ASSERT_TRUE(WriteDevMode(c.DevMode));
    ASSERT_TRUE(WriteLangCode(c.LangCode));
    fBleAvailable = c.Adapter;
    OpenWizard();
    EXPECT_EQ(Find<QRadioButton>("rbBleDiscoverMode")->isChecked(), c.BleChosen);
    EXPECT_EQ(Find<QRadioButton>("rbBleDiscoverMode")->isEnabled(), c.Adapter);
    EXPECT_EQ(ReadDevMode(), c.StoredDevMode);
    EXPECT_EQ(Button("LangButton")->text(), c.Caption);
    EXPECT_EQ(Button("NextBtn")->text().toStdString(), ResStr(2103));
    // Waiting for idle tasks before resetting the wizard keeps background work from one case from
    // running into the next case's wizard.
    ASSERT_TRUE(WaitFor([&] { return fWizard->TasksIdle(); }));
    fWizard.reset();
  }
  // ResStr answers in the language applied last, which is the third case's code 22, so the check
  // is made after the loop.
  EXPECT_EQ(ResStr(2103), "Далі &>") << "the last language applied is Ukrainian";
}

// With language code 19 stored, F1 on the start page is expected to open the RU help file at that
// page's topic anchor.
TEST_F(WizardTest, WithoutDevicesNextIsDisabledAndF1OpensThePagesHelp) {
  ASSERT_TRUE(WriteLangCode(19));
  OpenWizard();
  ASSERT_TRUE(WaitFor([&] { return fWizard->TasksIdle(); }));
  EXPECT_EQ(Find<QListWidget>("DeviceListView")->count(), 0);
  EXPECT_FALSE(Button("NextBtn")->isEnabled());
  // The key click reaches the wizard through the active window, so the wizard is made active
  // first.
  QApplication::setActiveWindow(fWizard.get());
  QTest::keyClick(fWizard.get(), Qt::Key_F1);
  ASSERT_EQ(fOpenedUrls.size(), 1u);
  EXPECT_TRUE(fOpenedUrls[0].isLocalFile());
  EXPECT_TRUE(fOpenedUrls[0].path().endsWith("/language/NVReader_Help_RU.html"))
      << fOpenedUrls[0].toString().toStdString();
  EXPECT_EQ(fOpenedUrls[0].fragment(), "topic7100");
}

// Cancel declines the mode change: nothing is switched, discovery runs once more and the wizard
// stays on the start page. The second attempt is answered Yes, which switches the mode once and
// reaches the info page, giving two messages in all.
TEST_F(WizardTest, ABluetoothRecorderOutOfHolterModeIsSwitchedOnlyWhenTheUserAgrees) {
  fBleAvailable = true;
  ASSERT_TRUE(WriteDevMode(dmBle));
  OpenWizard();
  // Holter is cleared after the wizard opens, so the recorder it discovers reports that it is
  // outside Holter mode.
  fBle->Holter = false;
  ASSERT_TRUE(WaitFor([&] { return Find<QListWidget>("DeviceListView")->count() == 1; }));
  EXPECT_EQ(Find<QLabel>("BleInfoLabel")->text().toStdString(), "BLE devices detected: 1")
      << "formatted from the table's text";

  const int discoveries = fBle->Discoveries;
  Answer("Cancel");
  Next();
  ASSERT_TRUE(WaitFor([&] { return !fMessages.empty(); }));
  EXPECT_EQ(fMessages[0], ResStr(2170));
  EXPECT_EQ(fBle->ModeChanges, 0);
  EXPECT_EQ(fBle->Discoveries, discoveries + 1) << "No goes back to discovery";
  EXPECT_EQ(fWizard->CurrentPage(), TPage::pgStart);

  ASSERT_TRUE(WaitFor([&] { return Find<QListWidget>("DeviceListView")->count() == 1; }));
  Answer("Yes");
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  EXPECT_EQ(fBle->ModeChanges, 1);
  EXPECT_EQ(fMessages.size(), 2u);
  EXPECT_EQ(Find<QLabel>("MemoryValueLabel")->text().toStdString(), ResStr(950) + ", 2048 MB");
}

// Answering Yes to the recording question stops exactly one recording and lets the wizard go on to
// the info page.
TEST_F(WizardTest, ABluetoothRecorderStillRecordingIsStoppedOnlyWhenTheUserAgrees) {
  fBleAvailable = true;
  ASSERT_TRUE(WriteDevMode(dmBle));
  OpenWizard();
  fBle->Recording = true;
  ASSERT_TRUE(WaitFor([&] { return Find<QListWidget>("DeviceListView")->count() == 1; }));
  Answer("Yes");
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  ASSERT_EQ(fMessages.size(), 1u);
  EXPECT_EQ(fMessages[0], ResStr(2171));
  EXPECT_EQ(fBle->RecordingsStopped, 1);
  EXPECT_FALSE(Button("PreviewButton")->isVisible()) << "no preview over Bluetooth LE";
}
