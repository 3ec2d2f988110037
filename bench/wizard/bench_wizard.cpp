// How responsive the wizard stays: the time from creating the window to the first shown device
// list, and the longest stall of the main thread during a whole reading of a 50 MB record over the
// virtual USB link. A timer on the main thread ticks every millisecond; a stall is the time between
// two ticks beyond that millisecond. The reference is the same meter on the idle start page for as
// long as a reading takes: what the machine's load alone does to the main thread.
//
//   bench_wizard [RUNS]
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "DaziWriter.h"
#include "RecorderModel.h"
#include "VirtualUsbServer.h"
#include "app/qt/nvReaderMaster.h"
#include "app/qt/unMessageDlgEx.h"
#include "platform/DateTime.h"
#include "platform/qt/QtMainDispatcher.h"
#include "readers/BseComReaderControl.h"
#include "transport/libusb.h"

namespace fs = std::filesystem;

namespace {

using TPage = TReaderMasterForm::TPage;

// Three channels at 250 Hz for 8 h: 50 MB.
std::vector<uint8_t> FiftyMegabyteRecord() {
  dazi::TRecordParams p;
  p.Header.ChannelCount = 3;
  p.Header.SampleRate = 250;
  p.Header.StartDateTime = EncodeDateTime(2026, 3, 4, 9, 15, 0, 0);
  p.Header.Patient.Name = "Bench Patient";
  // 250 samples a second for 29000 s (about 8 h) gives 7,250,000 samples a channel; each of the
  // three channels is a sine wave with its own parameters.
  const int64_t samples = int64_t{250} * 29000;
  p.Ecg = {dazi::SineWave(samples, 250, 300), dazi::SineWave(samples, 250, 200, 1),
           dazi::SineWave(samples, 250, 100, 2)};
  return dazi::BuildDaziRecord(p);
}

// Builds the wizard with a USB reader control and a BLE control whose availability always answers
// false, a no-op URL opener, and the given records folder; StartWork runs only after the window is
// shown.
std::unique_ptr<TReaderMasterForm> OpenWizard(const fs::path& aRecords) {
  TReaderControls controls;
  controls.Usb = std::make_unique<TBseComReaderControl>();
  controls.Ble = std::make_unique<TBaseReaderControl>();
  controls.BleAvailable = [] { return false; };
  auto wizard = std::make_unique<TReaderMasterForm>(std::move(controls));
  wizard->SetRecordsFolder(aRecords.string());
  wizard->SetUrlOpener([](const QUrl&) {});
  wizard->show();
  wizard->StartWork();
  return wizard;
}

// Polls the condition, running queued events for up to 5 ms between checks. A condition already
// true returns true at once, even with a zero timeout; otherwise it returns false once more than
// aTimeoutMs have passed.
bool WaitFor(const std::function<bool()>& aCondition, int aTimeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!aCondition()) {
    if (timer.elapsed() > aTimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Presses Next once it is enabled and waits for the page.
bool NextTo(TReaderMasterForm& aWizard, TPage aPage, int aTimeoutMs = 600000) {
  auto* next = aWizard.findChild<QPushButton*>("NextBtn");
  // Each of the two waits has its own full timeout, so NextTo can take up to twice aTimeoutMs.
  if (!WaitFor([&] { return next->isEnabled(); }, aTimeoutMs)) return false;
  next->click();
  // Reaching the page is not enough: the wizard's tasks must also be idle before the next step.
  return WaitFor([&] { return aWizard.CurrentPage() == aPage && aWizard.TasksIdle(); }, aTimeoutMs);
}

// The gaps between the ticks of a 1 ms timer on the main thread.
class TStallMeter {
 public:
  TStallMeter() {
    // A precise timer keeps the 1 ms interval close to 1 ms, so a gap above it is the main
    // thread's stall and not the timer's coarseness.
    fTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fTimer, &QTimer::timeout, [this] {
      const qint64 now = fClock.nsecsElapsed();
      // Gaps are stored in milliseconds: nanoseconds divided by 1e6.
      fGaps.push_back((now - fLast) / 1e6);
      fLast = now;
    });
  }
  void Start() {
    fClock.start();
    // Resetting fLast measures the first gap from Start, and clearing fGaps lets a meter be
    // started again.
    fLast = 0;
    fGaps.clear();
    fTimer.start(1);
  }
  void Stop() { fTimer.stop(); }
  // The stall beyond the tick of the longest gap, and of the given quantile.
  double Longest() const {
    // The expected 1 ms tick is subtracted: gaps of 1.0, 1.2 and 7.5 ms give a longest stall of
    // 6.5 ms.
    return fGaps.empty() ? 0 : *std::max_element(fGaps.begin(), fGaps.end()) - 1;
  }
  double Quantile(double aQ) const {
    if (fGaps.empty()) return 0;
    std::vector<double> sorted = fGaps;
    std::sort(sorted.begin(), sorted.end());
    // The index is truncated: with 1001 gaps, 0.999 picks index 999, the second largest.
    return sorted[static_cast<size_t>(aQ * (sorted.size() - 1))] - 1;
  }
  size_t Ticks() const { return fGaps.size(); }

 private:
  QTimer fTimer;
  QElapsedTimer fClock;
  qint64 fLast = 0;
  std::vector<double> fGaps;
};

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform lets the benchmark run without a display unless the caller chose a
  // platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TQtMainDispatcher dispatcher;
  // A non-numeric argument makes atoi return 0, which is raised to one run; without an argument
  // there are five.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  char pattern[] = "/tmp/nvbench-wizard-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "bus");
  fs::create_directories(root / "files");
  // The virtual bus and both registry files live in the temporary folder, so runs leave nothing
  // behind once it is removed.
  setenv("NVREADER_VIRTUAL_USB", (root / "bus").c_str(), 1);
  setenv("NVREADER_USER_REG", (root / "user.reg").c_str(), 1);
  setenv("NVREADER_MACHINE_REG", (root / "machine.reg").c_str(), 1);
  if (!libusb::Reload(NV_VIRTUAL_USB_LIBRARY)) return 1;
  // Every message dialog is answered at once with its first button's value, so no dialog waits for
  // a user.
  SetMessageDlgAnswer([](TMessageForm& dialog) { return dialog.Buttons().front().second; });

  const std::vector<uint8_t> record = FiftyMegabyteRecord();
  std::ofstream(root / "files" / "R0001.bse", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()),
             static_cast<std::streamsize>(record.size()));
  TRecorderModel model(true);
  model.SetFolder((root / "files").string());
  TVirtualUsbServer server(model, (root / "bus").string());
  server.Plug();

  std::printf("time from creating the window to the first shown device list (%d runs):\n", runs);
  std::vector<double> firstList;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer clock;
    clock.start();
    auto wizard = OpenWizard(root / "records");
    auto* devices = wizard->findChild<QListWidget*>("DeviceListView");
    // A device list still empty after 10 s ends the program with 1.
    if (!WaitFor([&] { return devices->count() > 0; }, 10000)) return 1;
    firstList.push_back(clock.nsecsElapsed() / 1e6);
    std::printf("  %.1f ms\n", firstList.back());
    // Waiting for idle tasks before the wizard is destroyed at the end of the iteration.
    WaitFor([&] { return wizard->TasksIdle(); }, 10000);
  }
  std::sort(firstList.begin(), firstList.end());
  // For an even count the upper middle value is taken: with 4 runs, index 2.
  std::printf("  median %.1f ms, longest %.1f ms\n", firstList[firstList.size() / 2],
              firstList.back());

  std::printf("whole reading of a %.1f MB record over the virtual USB link (%d runs):\n",
              record.size() / 1e6, runs);
  for (int i = 0; i < runs; ++i) {
    // Emptying the records folder makes the first entry found after the reading this run's file.
    fs::remove_all(root / "records");
    auto wizard = OpenWizard(root / "records");
    auto* devices = wizard->findChild<QListWidget*>("DeviceListView");
    TStallMeter meter;
    // The meter runs from before the device list appears, covering navigation as well as the
    // reading.
    meter.Start();
    QElapsedTimer clock;
    clock.start();
    if (!WaitFor([&] { return devices->count() > 0; }, 10000)) return 1;
    if (!NextTo(*wizard, TPage::pgInfo) || !NextTo(*wizard, TPage::pgParam)) return 1;
    wizard->findChild<QCheckBox*>("EdfCheckBox")->setChecked(false);
    if (!NextTo(*wizard, TPage::pgReading)) return 1;
    // The reading time spans from reaching the reading page to reaching the finish page.
    const qint64 readingStart = clock.elapsed();
    if (!NextTo(*wizard, TPage::pgFinish)) return 1;
    const qint64 readingTime = clock.elapsed() - readingStart;
    meter.Stop();
    TStallMeter idle;
    // Continuing work returns the wizard to the start page, where the idle reference is metered.
    wizard->findChild<QRadioButton*>("ContinueWorkRB")->setChecked(true);
    wizard->findChild<QPushButton*>("NextBtn")->click();
    WaitFor([&] { return wizard->CurrentPage() == TPage::pgStart && wizard->TasksIdle(); }, 10000);
    idle.Start();
    QElapsedTimer idleClock;
    idleClock.start();
    // The timeout is a second longer than the wait itself, so the elapsed-time condition is what
    // ends it.
    WaitFor([&] { return idleClock.elapsed() > readingTime; }, readingTime + 1000);
    idle.Stop();
    const auto size = fs::file_size(fs::directory_iterator(root / "records")->path());
    // Bytes divided by 1e3 and by milliseconds give MB/s: 50,000,000 bytes in 10,000 ms give 5.0.
    std::printf(
        "  reading %.1f s (%.1f MB/s), %zu ticks: longest stall %.1f ms, 99.9%% %.2f ms, "
        "99%% %.2f ms; idle reference: longest %.1f ms, 99.9%% %.2f ms\n",
        readingTime / 1000.0, size / 1e3 / readingTime, meter.Ticks(), meter.Longest(),
        meter.Quantile(0.999), meter.Quantile(0.99), idle.Longest(), idle.Quantile(0.999));
    WaitFor([&] { return wizard->TasksIdle(); }, 10000);
  }
  // The automatic dialog answer is cleared before the folder is removed.
  SetMessageDlgAnswer({});
  fs::remove_all(root);
  return 0;
}
