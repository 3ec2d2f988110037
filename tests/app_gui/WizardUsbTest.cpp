// The wizard through readings of USB recorders and archive folders.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <fstream>

#include "WizardFixture.h"
#include "app/OutputFolders.h"
#include "localization/yConsts.h"
#include "readers/BseComReaderControl.h"
#include "readers/NV2ATCSeriesDefs.h"

namespace fs = std::filesystem;
using TPage = TReaderMasterForm::TPage;

namespace {

// Turns a resource string into a QString so it can be compared directly with widget texts.
QString Text(int aId) {
  return QString::fromStdString(ResStr(aId));
}

// Missing parent folders are created first, because the stream cannot open a file in a folder that
// does not exist. The bytes are then written raw, in binary mode.
void WriteFile(const fs::path& aFile, const TBytes& aBytes) {
  fs::create_directories(aFile.parent_path());
  std::ofstream(aFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(aBytes.data()),
             static_cast<std::streamsize>(aBytes.size()));
}

}  // namespace

// With one record on the recorder, Next from the start page goes straight to the info page and the
// record list stays empty. With EDF export on, the reading then finishes with no message shown.
TEST_F(WizardTest, ARecorderWithOneRecordGoesStraightToItsInfoAndReadsAsTheCommandLineDoes) {
  PlugRecorder(MakeRecord("Anna Berg", 120, "RX-140"));
  OpenWizard();
  ASSERT_TRUE(WaitFor([&] { return Find<QListWidget>("DeviceListView")->count() == 1; }));
  EXPECT_EQ(Find<QLabel>("UsbInfoLabel")->text(), "USB connections detected: 1");
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  EXPECT_EQ(Find<QTreeWidget>("InvsList")->topLevelItemCount(), 0) << "the record list is skipped";
  EXPECT_EQ(Find<QStackedWidget>("InvStatusNotebook")->currentWidget()->objectName(), "Inv_Pat");
  EXPECT_EQ(Find<QLabel>("ModelValueLabel")->text(), "RX-140");
  EXPECT_EQ(Find<QLabel>("ManufacturerValueLabel")->text(), Text(952));
  EXPECT_EQ(Find<QLabel>("InterfaceValueLabel")->text(), "Bluetooth LE/USB");
  EXPECT_EQ(Find<QLabel>("MemoryValueLabel")->text(), Text(950) + ", 128 MB");
  EXPECT_EQ(Find<QLabel>("InvFinishStatusLabel")->text(), Text(2190));

  ASSERT_TRUE(NextTo(TPage::pgParam));
  Find<QCheckBox>("EdfCheckBox")->setChecked(true);
  ASSERT_TRUE(NextTo(TPage::pgReading));
  ASSERT_TRUE(NextTo(TPage::pgFinish));
  EXPECT_EQ(Find<QLabel>("TransferErrorLabel")->text(), " - ");
  EXPECT_EQ(Find<QLabel>("ReadingCompletedLabel")->text(), Text(2036));
  EXPECT_TRUE(fMessages.empty()) << fMessages.front();

  // Continue working: the recorder is released, and the command line reads the same files.
  Find<QRadioButton>("ContinueWorkRB")->setChecked(true);
  // Choosing to continue brings the wizard back to the start page. The test then reads the same
  // recorder through the command line.
  ASSERT_TRUE(NextTo(TPage::pgStart));
  const std::vector<fs::path> wizardFiles = FilesIn(fRecords);
  // The files are compared by index, so both listings must come back in the same order for the
  // names to line up.
  const std::vector<fs::path> cliFiles = FilesIn(ReadWithCli({"--edf"}));
  ASSERT_EQ(wizardFiles.size(), 3u);
  ASSERT_EQ(cliFiles.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(wizardFiles[i].string());
    EXPECT_EQ(wizardFiles[i].filename(), cliFiles[i].filename());
    EXPECT_TRUE(ReadBytes(wizardFiles[i]) == ReadBytes(cliFiles[i]));
  }
}

// The wizard is already on the info page when the recorder starts listing two records. The list
// event alone must then move it to the record list page.
TEST_F(WizardTest, ARecorderListingTwoRecordsShowsTheRecordList) {
  TRecorderModel& model = PlugRecorder(MakeRecord("Anna Berg", 60));
  OpenWizard();
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  // The recorder now lists two records: the list event brings the record list.
  model.AddFile("R0002.BSE", MakeRecord("", 90), {});
  model.AddFile("R0003.BSE", MakeRecord("Carl Dahl", 30), {});
  // The cast gives access to ListRecordsOf. Each listed size is computed from the same MakeRecord
  // call that AddFile received, so the listed sizes match the bytes the model serves.
  static_cast<TBseComReaderControl&>(fWizard->UsbControl())
      .ListRecordsOf(
          {TFileInfo{"R0002.BSE", static_cast<int64_t>(MakeRecord("", 90).size()), 0},
           TFileInfo{"R0003.BSE", static_cast<int64_t>(MakeRecord("Carl Dahl", 30).size()), 0}});
  ASSERT_TRUE(WaitForPage(TPage::pgMultiFile));
  auto* list = Find<QTreeWidget>("InvsList");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), Text(2185));
  EXPECT_EQ(list->topLevelItem(0)->text(2), "00:01");
  EXPECT_EQ(list->topLevelItem(1)->text(3), Text(2187));
  // The focused row is the second one, not the first.
  EXPECT_EQ(list->currentItem(), list->topLevelItem(1)) << "the last record not read is focused";

  list->setCurrentItem(list->topLevelItem(0));
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  // The first row's record has an empty patient name, so its info page shows the no-patient status
  // page.
  EXPECT_EQ(Find<QStackedWidget>("InvStatusNotebook")->currentWidget()->objectName(), "Inv_NoPat");
  EXPECT_EQ(Find<QTabWidget>("InvInfoPageControl")->currentWidget()->objectName(), "PC_Sheet");
}

// Two archive folders are registered. The empty one leads to an empty record list with Next
// disabled. The other one lists two records, and the one read before is marked as such.
TEST_F(WizardTest, ArchiveFoldersListTheirRecordsWithWhatWasReadBefore) {
  const fs::path empty = fRoot / "empty archive";
  const fs::path card = fRoot / "card";
  fs::create_directories(empty);
  WriteFile(card / "1.bse", MakeRecord("Anna Berg", 60));
  WriteFile(card / "2.bse", MakeRecord("Boris Lee", 60));
  // Archive folder paths are registered with a trailing slash.
  nvArchiveDefList().AddItem("", empty.string() + "/");
  nvArchiveDefList().AddItem("", card.string() + "/");
  // Boris Lee's record was read before.
  TInvInfo read;
  read.PatientName = "Boris Lee";
  read.StartRecordTime = EncodeDateTime(2026, 3, 4, 9, 15, 0, 0);
  // GetInvFileName derives the output name from the patient name and the start time. A one-byte
  // file under that name therefore stands for an earlier reading of the record with those values.
  WriteFile(GetInvFileName(read, fmRoot, fRecords.string() + "/"), {1});

  OpenWizard();
  auto* devices = Find<QListWidget>("DeviceListView");
  ASSERT_TRUE(WaitFor([&] { return devices->count() == 2; }));
  // No recorder is plugged in, so the USB label shows the no-recorder text even though two archive
  // entries are listed.
  EXPECT_EQ(Find<QLabel>("UsbInfoLabel")->text(), Text(2162)) << "no recorder";
  devices->setCurrentRow(0);
  // The archive edit action becomes enabled once an archive entry is selected.
  EXPECT_TRUE(Find<QAction>("actArchEdit")->isEnabled());
  ASSERT_TRUE(NextTo(TPage::pgMultiFile));
  EXPECT_EQ(Find<QTreeWidget>("InvsList")->topLevelItemCount(), 0);
  EXPECT_FALSE(Button("NextBtn")->isEnabled());

  // Going back rebuilds the device list, so the test waits for both entries again before it
  // selects the second one.
  Button("PredBtn")->click();
  ASSERT_TRUE(WaitForPage(TPage::pgStart));
  ASSERT_TRUE(WaitFor([&] { return devices->count() == 2; }));
  devices->setCurrentRow(1);
  ASSERT_TRUE(NextTo(TPage::pgMultiFile));
  auto* list = Find<QTreeWidget>("InvsList");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(3), Text(2187));
  EXPECT_EQ(list->topLevelItem(1)->text(3), Text(2186));
  // The unread first record gets the focus. The test then picks the one read before, which shows
  // the Inv_Pat_Ex status page.
  EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
  list->setCurrentItem(list->topLevelItem(1));
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  EXPECT_EQ(Find<QStackedWidget>("InvStatusNotebook")->currentWidget()->objectName(), "Inv_Pat_Ex");
  Button("PredBtn")->click();
  // Back from the info page returns to the record list, because this folder offered a choice of
  // records.
  ASSERT_TRUE(WaitForPage(TPage::pgMultiFile)) << "back to the list of a folder with a choice";
}

// With both the original copy and the EDF export switched off there is nothing to save. Next shows
// a single message and stays on the parameter page.
TEST_F(WizardTest, TheParamPageRefusesToSaveNothing) {
  PlugRecorder(MakeRecord("Anna Berg", 60));
  OpenWizard();
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  ASSERT_TRUE(NextTo(TPage::pgParam));
  Find<QCheckBox>("SaveOriginalInvFileCB")->setChecked(false);
  Find<QCheckBox>("EdfCheckBox")->setChecked(false);
  Next();
  ASSERT_EQ(fMessages.size(), 1u);
  EXPECT_EQ(fMessages[0], ResStr(409));
  EXPECT_EQ(fWizard->CurrentPage(), TPage::pgParam);
}

// An earlier .edf and .hdp already sit beside the name the new .bse will get. Cancel keeps both
// and writes nothing. Closing the question by its frame asks again. Replace then writes the new
// files and removes the companion, giving three messages in all.
TEST_F(WizardTest, AnEarlierEdfIsReplacedOnlyWhenTheUserSaysSo) {
  PlugRecorder(MakeRecord("Anna Berg", 60));
  OpenWizard();
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  const std::string bse =
      GetInvFileName(fWizard->UsbControl().SelectedInv(), fmRoot, fRecords.string() + "/");
  // The companion files share the .bse name's stem and differ only in extension.
  const fs::path edf = fs::path(bse).replace_extension(".edf");
  const fs::path hdp = fs::path(bse).replace_extension(".hdp");
  WriteFile(edf, {'o', 'l', 'd'});
  WriteFile(hdp, {'o', 'l', 'd'});
  ASSERT_TRUE(NextTo(TPage::pgParam));
  Find<QCheckBox>("EdfCheckBox")->setChecked(true);
  ASSERT_TRUE(NextTo(TPage::pgReading));

  Answer("Cancel");
  Next();
  ASSERT_EQ(fMessages.size(), 1u);
  EXPECT_EQ(fMessages[0], ResStr(2134));
  EXPECT_EQ(fWizard->CurrentPage(), TPage::pgReading);
  EXPECT_FALSE(fs::exists(bse));
  EXPECT_TRUE(fs::exists(hdp));

  // Two answers are queued: the first closes the question by its frame, and the second is Replace.
  Answer("<frame>");
  Answer("Replace");
  ASSERT_TRUE(NextTo(TPage::pgFinish));
  EXPECT_EQ(fMessages.size(), 3u) << "closing the question by its frame asks again";
  EXPECT_TRUE(fs::exists(bse));
  EXPECT_GT(fs::file_size(edf), 256u) << "the new export replaced the earlier .edf";
  EXPECT_FALSE(fs::exists(hdp)) << "the earlier reading's companions went with it";
  EXPECT_EQ(Find<QLabel>("ReadingCompletedLabel")->text(), Text(2036));
}

// The probe returns the current value of free and then sets free to 100 MB. The first look sees 40
// MB, the question is answered Cancel, and one message is shown. free is then set back to 40 MB.
// On Retry, the second look sees 40 MB again and the question is asked a second time, answered by
// the queued Retry. The third look sees 100 MB and the reading goes ahead, so the counts are 3
// looks and 2 messages.
TEST_F(WizardTest, TooLittleFreeSpaceIsAskedAboutAgainUntilThereIsEnough) {
  PlugRecorder(MakeRecord("Anna Berg", 60));
  OpenWizard();
  // 40 << 20 is 41943040 bytes, which is 40 MB.
  int64_t free = int64_t{40} << 20;
  int looks = 0;
  fWizard->SetFreeSpaceProbe([&](const std::string&) {
    ++looks;
    return std::exchange(free, int64_t{100} << 20);
  });
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  ASSERT_TRUE(NextTo(TPage::pgParam));
  ASSERT_TRUE(NextTo(TPage::pgReading));
  Answer("Cancel");
  Next();
  ASSERT_EQ(fMessages.size(), 1u);
  EXPECT_EQ(fMessages[0], ResStr(2126));
  EXPECT_EQ(fWizard->CurrentPage(), TPage::pgReading);
  EXPECT_TRUE(FilesIn(fRecords).empty());

  // Setting free back to 40 MB makes the look after Retry fail once more, so the retry path itself
  // is exercised.
  free = int64_t{40} << 20;
  Answer("Retry");
  ASSERT_TRUE(NextTo(TPage::pgFinish));
  EXPECT_EQ(fMessages.size(), 2u);
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(FilesIn(fRecords).size(), 1u);
}

// A 40 ms latency on a 600-long record makes the reading last long enough to cancel it midway,
// hence the 60-second waits.
TEST_F(WizardTest, ACancelledReadingLeavesNoNewFileAndTheEarlierReadingWhole) {
  TRecorderFaults slow;
  slow.LatencyMs = 40;
  PlugRecorder(MakeRecord("Anna Berg", 600), slow);
  OpenWizard();
  ASSERT_TRUE(NextTo(TPage::pgInfo, 60000));
  // An earlier reading of the record, with a companion file beside it.
  const fs::path bse =
      GetInvFileName(fWizard->UsbControl().SelectedInv(), fmRoot, fRecords.string() + "/");
  const fs::path hdp = fs::path(bse).replace_extension(".hdp");
  WriteFile(bse, {'o', 'l', 'd'});
  WriteFile(hdp, {'o', 'l', 'd'});
  ASSERT_TRUE(NextTo(TPage::pgParam));
  ASSERT_TRUE(NextTo(TPage::pgReading));
  // Replace answers the question about the earlier .bse; the cancelled reading must still leave
  // that earlier file untouched.
  Answer("Replace");
  Next();
  auto* progress = Find<QProgressBar>("ProgressBar");
  ASSERT_TRUE(WaitFor([&] { return progress->value() > 0; }, 60000));
  Button("CancelBtn")->click();
  // The Cancel button is disabled immediately after the click, even though the reading takes some
  // time to wind down.
  EXPECT_FALSE(Button("CancelBtn")->isEnabled());
  ASSERT_TRUE(WaitForPage(TPage::pgFinish, 60000));
  EXPECT_EQ(Find<QLabel>("ReadingCompletedLabel")->text(), Text(5101));
  EXPECT_NE(Find<QLabel>("TransferErrorLabel")->text(), " - ");
  // The folder must hold exactly the two earlier files, in this order, with nothing beside them.
  EXPECT_EQ(FilesIn(fRecords), (std::vector<fs::path>{bse, hdp}))
      << "no new file, whole or partial";
  EXPECT_TRUE(ReadBytes(bse) == TBytes({'o', 'l', 'd'}));
  EXPECT_TRUE(ReadBytes(hdp) == TBytes({'o', 'l', 'd'})) << "the earlier reading is kept whole";
  EXPECT_TRUE(fWizard->isVisible()) << "cancelling the reading does not close the window";
}
// Unplugging the recorder after progress has begun must show message 102, return to the start
// page, leave no file, and restore the Next caption and the Cancel button.
TEST_F(WizardTest, ARecorderPulledOutDuringTheReadingReturnsToTheStartPage) {
  TRecorderFaults slow;
  slow.LatencyMs = 20;
  PlugRecorder(MakeRecord("Anna Berg", 1200), slow);
  OpenWizard();
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  ASSERT_TRUE(NextTo(TPage::pgParam));
  ASSERT_TRUE(NextTo(TPage::pgReading));
  Next();
  auto* progress = Find<QProgressBar>("ProgressBar");
  ASSERT_TRUE(WaitFor([&] { return progress->value() > 0; }, 60000));
  // The 90-second wait leaves room for the connection timeout to expire before the error is shown.
  fServers[0]->Unplug();
  ASSERT_TRUE(WaitFor([&] { return !fMessages.empty(); }, 90000)) << "no connection error shown";
  EXPECT_EQ(fMessages[0], ResStr(102));
  ASSERT_TRUE(WaitForPage(TPage::pgStart));
  EXPECT_TRUE(FilesIn(fRecords).empty()) << "no record file, whole or partial";
  EXPECT_EQ(Button("NextBtn")->text(), Text(2103));
  EXPECT_TRUE(Button("CancelBtn")->isEnabled());
}

// A 100 ms latency keeps the record header read busy on the worker long enough for the test to
// switch connections during it.
TEST_F(WizardTest, SwitchingToBluetoothWhileARecordOpensDropsTheUsbRecord) {
  TRecorderFaults slow;
  slow.LatencyMs = 100;
  PlugRecorder(MakeRecord("Anna Berg", 60), slow);
  fBleAvailable = true;
  OpenWizard();
  Next();
  // The record's header is read on the worker; meanwhile the user picks the other connection.
  ASSERT_TRUE(WaitFor([&] { return !fWizard->TasksIdle(); }));
  Find<QRadioButton>("rbBleDiscoverMode")->click();
  ASSERT_TRUE(WaitFor([&] { return fWizard->TasksIdle(); }));
  // Events queued by the finished tasks are delivered here, so a late switch to the USB record's
  // page would already show.
  QCoreApplication::processEvents();
  EXPECT_EQ(fWizard->CurrentPage(), TPage::pgStart)
      << "the USB record must not be shown with the Bluetooth LE connection chosen";
  EXPECT_TRUE(Find<QRadioButton>("rbBleDiscoverMode")->isChecked());
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  // The info page shows a patient other than the USB record's Anna Berg, after Next is taken over
  // Bluetooth LE.
  EXPECT_EQ(Find<QLineEdit>("PatientNameEdit")->text(), "Olga Berg");
}
