// nvreader: the windowed program, the reading wizard. It starts in the interface language the
// user chose last (or the system's).
//
//   nvreader                      the wizard
//   nvreader --preview FILE.bse   shows the ECG of a record file in the preview window

#include <QApplication>
#include <QStringList>
#include <QStyleFactory>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/ReaderSettings.h"
#include "app/qt/RecorderPictures.h"
#include "app/qt/nvReaderMaster.h"
#include "localization/LanguageChoice.h"
#include "platform/BluetoothLE.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/qt/QtLocalization.h"
#include "platform/qt/QtMainDispatcher.h"
#include "platform/qt/bluetooth/QtBluetoothLE.h"
#include "preview/NV2Preview.h"
#include "preview/RecordFilePreview.h"
#include "readers/BleComReaderControl.h"
#include "readers/BseComReaderControl.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: nvreader [--preview FILE.bse]\n");
  return 2;
}

TReaderControls MakeReaderControls() {
  TReaderControls controls;
  controls.Usb = std::make_unique<TBseComReaderControl>();
  controls.Ble = std::make_unique<TBleComReaderControl>();
  // Without Bluetooth LE the reason goes to the log view with the Bluetooth LE control's lines.
  controls.BleAvailable = [ble = controls.Ble.get()] {
    std::string reason;
    if (BleAvailable(&reason)) return true;
    ble->DebugMsg("reader: Bluetooth LE is not available: " + reason);
    return false;
  };
  return controls;
}

void OpenPreview(QWidget* aParent, TEcgSignal& aSignal, TDateTime aStartTime) {
  TPreviewForm form(aParent);
  LocalizeWidget(form);
  form.ShowSignal(&aSignal, aStartTime);
  form.exec();
}

int RunWizard() {
  TReaderMasterForm wizard(MakeReaderControls());
  wizard.SetPreviewOpener(OpenPreview);
  wizard.show();
  wizard.StartWork();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  LoadLocaleFormatSettings();
  QApplication::setApplicationName("NV-Reader");
  QApplication::setDesktopFileName("nvreader");
  QApplication::setWindowIcon(AppIcon());
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  TQtMainDispatcher dispatcher;
  UseQtBluetoothLE();

  const QStringList args = QApplication::arguments();
  if (args.size() == 3 && args[1] == "--preview") {
    LoadLanguage(
        LanguageOfCode(StartLangCode(ReadLangCode(), SystemPrimaryLanguageId())).ResourceName);
    return PreviewRecordFile(args[2].toStdString());
  }
  if (args.size() != 1) return Usage();
  return RunWizard();
}
