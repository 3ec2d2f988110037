/*
 * Support code for the wizard GUI tests: synthetic records, a scripted Bluetooth LE reader
 * control, and a fixture that gives each test a temporary root with a virtual USB bus, redirected
 * registry files and a records folder. SetUp installs a dialog hook that logs each message and
 * answers it from the queue that Answer fills. PlugRecorder adds virtual recorders to the bus, and
 * OpenWizard builds and starts the window. WaitFor and the navigation helpers drive the window by
 * pumping Qt events. TearDown waits for the wizard's tasks before destroying it, then unplugs the
 * servers, unloads the USB library and deletes the root.
 */
#include "WizardFixture.h"

#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "ChildProcess.h"
#include "DaziWriter.h"
#include "app/qt/unMessageDlgEx.h"
#include "platform/DateTime.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"
#include "protocol/RcxCom.h"
#include "readers/BseComReaderControl.h"
#include "readers/InvInfoReader.h"
#include "readers/NV2ATCSeriesDefs.h"
#include "transport/libusb.h"

namespace fs = std::filesystem;

// The sample count is aSeconds times 250, so 120 s gives 30000 samples. The start time and the
// patient details are fixed, so only the name, length, model and stop status vary.
TBytes MakeRecord(const std::string& aPatient, int64_t aSeconds, const std::string& aModel,
                  uint8_t aStopStatus) {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 1;
  p.Header.SampleRate = 250;
  p.Header.StartDateTime = EncodeDateTime(2026, 3, 4, 9, 15, 0, 0);
  p.Header.RecorderModel = aModel;
  p.Header.RecorderSerial = "2026";
  p.Header.StopStatus = aStopStatus;
  p.Header.Patient.Name = aPatient;
  p.Header.Patient.Height = 172;
  p.Header.Patient.Weight = 68;
  p.Header.Patient.Address = "12 Harbour Street";
  p.Header.Patient.Doctor = "Dr. Lind";
  p.Header.Patient.Organization = "City Clinic";
  p.Ecg = {dazi::SineWave(aSeconds * 250, 250, 300)};
  return dazi::BuildDaziRecord(p);
}

// --- TScriptedBleControl ---------------------------------------------------------------------

void TScriptedBleControl::UpdateDeviceList() {
  // Counts the call and runs the base update, then replaces the list with one fixed recorder. The
  // change is reported later, from the main thread's queue, not inside this call.
  ++Discoveries;
  TBaseReaderControl::UpdateDeviceList();
  SetDeviceList({TDeviceInfo{"F4-12-FA-00-00-01", "NV Holter BLE", -1, nullptr}});
  PostToMain([this] { DoDeviceListUpdated(); }, this);
}

void TScriptedBleControl::UpdateInvList() {
  // Runs on the main thread. It parses the record bytes into an info entry through a memory
  // stream, then overwrites the model, picture name and memory, so the wizard shows a fixed
  // recorder whatever the record's header says.
  PostToMain(
      [this] {
        TInvInfo info;
        auto stream = std::make_unique<TMemoryStream>();
        stream->WriteBuffer(Record.data(), static_cast<int32_t>(Record.size()));
        // Rewinds so the record file reads from the first byte written.
        stream->SetPosition(0);
        TDaziRecordFile file(std::move(stream), rfmRead);
        ReadInvInfo(file, info);
        info.RecorderModel = "RX-170";
        info.ImgResourceName = "RX_17";
        info.RecoderMemory = 2048;
        SetInvList({info});
        DoInvListUpdated();
      },
      this);
}

// The sync flag is ignored. Each call is counted and leaves the recorder in Holter mode.
void TScriptedBleControl::SetHolterOperationMode(bool) {
  ++ModeChanges;
  Holter = true;
}

void TScriptedBleControl::StopRecording() {
  ++RecordingsStopped;
  Recording = false;
}

// --- WizardTest ------------------------------------------------------------------------------

void WizardTest::SetUp() {
  char pattern[] = "/tmp/nvwiz-XXXXXX";
  // mkdtemp fills in the XXXXXX part in place, so pattern then names the created folder.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fRoot = pattern;
  fRecords = fRoot / "records";
  fs::create_directories(fRoot / "bus");
  // The reader finds the virtual bus, the USB library and both registry files through these
  // variables, so each test's bus and settings live under its own root.
  setenv("NVREADER_VIRTUAL_USB", (fRoot / "bus").c_str(), 1);
  setenv("NVREADER_LIBUSB", NV_VIRTUAL_USB_LIBRARY, 1);
  setenv("NVREADER_USER_REG", (fRoot / "user.reg").c_str(), 1);
  setenv("NVREADER_MACHINE_REG", (fRoot / "machine.reg").c_str(), 1);
  // Switches the USB layer to the virtual library, and the load error is shown if that fails.
  ASSERT_TRUE(libusb::Reload(NV_VIRTUAL_USB_LIBRARY)) << libusb::LoadError();
  // Clears archive definitions so those added by an earlier test are not shown.
  nvArchiveDefList().Clear();
  SetShortDateFormat("dd.mm.yyyy");
  SetDateSeparator('.');
  // Every dialog's text is logged. With no queued answer, the result of the first button is
  // returned. Otherwise the front caption is taken off the queue and turned into the result of its
  // button.
  SetMessageDlgAnswer([this](TMessageForm& dialog) {
    fMessages.push_back(dialog.MessageText().toStdString());
    if (fAnswers.empty()) return dialog.Buttons().front().second;
    const QString caption = fAnswers.front();
    fAnswers.pop_front();
    const int result = dialog.ResultOf(caption);
    // The frame of the window (or Esc) closes a dialog with Cancel.
    return caption == "<frame>" ? mrCancel : result;
  });
}

void WizardTest::TearDown() {
  // When the test has failed, prints the wizard's log and every message shown, to explain what the
  // window went through.
  if (fWizard && HasFailure()) {
    std::printf("The wizard's log:\n%s\nMessages:\n",
                qPrintable(Find<QPlainTextEdit>("LogMemo")->toPlainText()));
    for (const std::string& message : fMessages) std::printf("  %s\n", message.c_str());
  }
  if (fWizard) {
    WaitFor([this] { return fWizard->TasksIdle(); });
    fWizard.reset();
  }
  // Servers are cleared before the models they were built on.
  fServers.clear();
  fModels.clear();
  libusb::Unload();
  // Removes the dialog hook so later dialogs are not answered with this test's queue.
  SetMessageDlgAnswer({});
  nvArchiveDefList().Clear();
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing during TearDown.
  fs::remove_all(fRoot, error);
}

TRecorderModel& WizardTest::PlugRecorder(const TBytes& aRecord, const TRecorderFaults& aFaults) {
  // Each recorder gets its own folder, numbered by the count so far, and a product name numbered
  // from 1. The second recorder, for example, serves files1 as NV Holter 2.
  const fs::path files = fRoot / ("files" + std::to_string(fModels.size()));
  fs::create_directories(files);
  std::ofstream(files / "R0001.bse", std::ios::binary)
      .write(reinterpret_cast<const char*>(aRecord.data()),
             static_cast<std::streamsize>(aRecord.size()));
  auto model = std::make_unique<TRecorderModel>(true);
  model->SetFolder(files.string());
  model->SetFaults(aFaults);
  TVirtualUsbIdentity identity;
  identity.Product = "NV Holter " + std::to_string(fModels.size() + 1);
  auto server = std::make_unique<TVirtualUsbServer>(*model, (fRoot / "bus").string(), identity);
  server->Plug();
  fModels.push_back(std::move(model));
  fServers.push_back(std::move(server));
  return *fModels.back();
}

void WizardTest::OpenWizard() {
  TReaderControls controls;
  auto usb = std::make_unique<TBseComReaderControl>();
  usb->RecCom().SetCommandTimeOut(3000);
  controls.Usb = std::move(usb);
  auto ble = std::make_unique<TScriptedBleControl>();
  // The scripted control serves a 120-second record. fBle keeps a plain pointer for the tests,
  // while the wizard owns the control.
  ble->Record = MakeRecord("Olga Berg", 120);
  fBle = ble.get();
  controls.Ble = std::move(ble);
  // The flag is read each time the wizard asks, so a test can change it after opening.
  controls.BleAvailable = [this] { return fBleAvailable; };
  OpenWizard(std::move(controls));
}

void WizardTest::OpenWizard(TReaderControls aControls) {
  fWizard = std::make_unique<TReaderMasterForm>(std::move(aControls));
  fWizard->SetRecordsFolder(fRecords.string());
  // Opened links are collected in fOpenedUrls rather than opened.
  fWizard->SetUrlOpener([this](const QUrl& url) { fOpenedUrls.push_back(url); });
  fWizard->show();
  fWizard->StartWork();
}

bool WizardTest::WaitFor(const std::function<bool()>& aCondition, int aTimeoutMs) {
  QElapsedTimer timer;
  timer.start();
  // The condition is checked first, so one that already holds returns at once. Otherwise each
  // round pumps events for up to 20 ms and sleeps 2 ms, until the timeout has passed.
  while (!aCondition()) {
    if (timer.elapsed() > aTimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

bool WizardTest::WaitForPage(TReaderMasterForm::TPage aPage, int aTimeoutMs) {
  // A page counts as reached only when the wizard shows it and has no task running.
  return WaitFor([&] { return fWizard->CurrentPage() == aPage && fWizard->TasksIdle(); },
                 aTimeoutMs);
}

void WizardTest::Next() {
  QPushButton* next = Button("NextBtn");
  // A button that never becomes enabled fails the test here, and the click is skipped.
  ASSERT_TRUE(WaitFor([&] { return next->isEnabled(); })) << "Next stays disabled";
  next->click();
}

bool WizardTest::NextTo(TReaderMasterForm::TPage aPage, int aTimeoutMs) {
  QPushButton* next = Button("NextBtn");
  // Returns false instead of asserting, so the caller chooses between ASSERT and EXPECT. The
  // timeout applies separately to the button becoming enabled and to the page arriving.
  if (!WaitFor([&] { return next->isEnabled(); }, aTimeoutMs)) return false;
  next->click();
  return WaitForPage(aPage, aTimeoutMs);
}

void WizardTest::Answer(const QString& aCaption) {
  fAnswers.push_back(aCaption);
}

fs::path WizardTest::ReadWithCli(const std::vector<std::string>& aOptions) {
  const fs::path out = fRoot / "cli";
  // The given options follow the fixed ones, which pick USB, the output folder and quiet output. A
  // nonzero exit status fails the test and shows both outputs.
  std::vector<std::string> args = {"read", "--usb", "--out", out.string(), "--quiet"};
  args.insert(args.end(), aOptions.begin(), aOptions.end());
  const TProgramRun run = RunProgram(NV_CLI_PROGRAM, args);
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  return out;
}

std::vector<fs::path> FilesIn(const fs::path& aFolder) {
  std::vector<fs::path> files;
  std::error_code error;
  // With the error_code overload, a missing folder gives an empty list instead of throwing. The
  // sorted paths let tests index files in a fixed order.
  for (const auto& entry : fs::recursive_directory_iterator(aFolder, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TBytes ReadBytes(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty result.
  return TBytes(std::istreambuf_iterator<char>(in), {});
}
