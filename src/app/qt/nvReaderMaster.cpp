/*
 * Runs the reading wizard. Six pages sit in one stack (start, record list, info, parameters,
 * reading and finish), and their stack order is the TPage order used by CurrentPage, SetPage and
 * Back. Next dispatches on the current page. Either the USB or the BLE control is active, chosen
 * by the start page radios through ActiveControl. The controls report device lists, record lists,
 * progress and errors from their own threads. OnMainThread or Synchronize runs those reports on
 * the main thread, guarded by the fClosing stop token. Slow control calls go to fTasks with a
 * completion that receives any exception, and the window waits for fTasks before it is destroyed
 * or closed.
 */
#include "app/qt/nvReaderMaster.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "app/ReaderSettings.h"
#include "app/RecordList.h"
#include "app/qt/AboutForm.h"
#include "app/qt/FinishPage.h"
#include "app/qt/HelpFiles.h"
#include "app/qt/ParamPage.h"
#include "app/qt/PatientCardTab.h"
#include "app/qt/ReadingPage.h"
#include "app/qt/RecordListPage.h"
#include "app/qt/RecordTab.h"
#include "app/qt/RecorderPictures.h"
#include "app/qt/RecorderTab.h"
#include "app/qt/StartPage.h"
#include "app/qt/unMessageDlgEx.h"
#include "localization/LanguageChoice.h"
#include "localization/yConsts.h"
#include "platform/CodePage.h"
#include "platform/Exceptions.h"
#include "platform/FilePaths.h"
#include "platform/MainThread.h"
#include "platform/StrUtils.h"
#include "platform/qt/QtLocalization.h"

namespace {

// Window heights without and with the log panel, switched by ToggleLog.
constexpr int cLogHiddenHeight = 482;
constexpr int cLogShownHeight = 770;
constexpr int cWindowWidth = 720;

// This system's own texts, beside the numbered ones the language tables share.
constexpr int cReadingFailedId = 5101;
constexpr int cSelectModeFirstId = 5111;
constexpr int cOpenDeviceErrorId = 5112;
constexpr int cReadingErrorPrefixId = 5110;
constexpr int cBseHintId = 5113;

QString ToQt(const std::string& aText) {
  return QString::fromStdString(aText);
}

QString Text(int aId) {
  return ToQt(ResStr(aId));
}

// Zero-pads to two digits. Larger values keep all their digits: the reading time shows 3725 s as
// "62:05", since minutes are not wrapped into hours.
QString TwoDigits(int64_t aValue) {
  return QString("%1").arg(aValue, 2, 10, QChar('0'));
}

QPushButton* Button(const char* aName) {
  auto* button = new QPushButton;
  button->setObjectName(aName);
  return button;
}

// Milliseconds of a steady clock, for the elapsed time of a reading.
int64_t TickCount() {
  using namespace std::chrono;
  // A steady clock is used so that changing the system time during a reading cannot make the
  // elapsed time jump or go negative.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string ExceptionText(const std::exception_ptr& aError) {
  try {
    // Rethrowing is the only way to reach the stored exception. aError must not be null, and every
    // caller checks this first.
    std::rethrow_exception(aError);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

TReaderMasterForm::TReaderMasterForm(TReaderControls aControls, QWidget* aParent)
    : QWidget(aParent),
      fUSBControl(std::move(aControls.Usb)),
      fBleControl(std::move(aControls.Ble)),
      fBleAvailable(std::move(aControls.BleAvailable)),
      fRecordsFolder(RecordsFolder()),
      fFreeSpace(FreeSpaceFor),
      fOpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      fPages(new QStackedWidget),
      fStartPage(new TStartPage),
      fRecordListPage(new TRecordListPage),
      fInfoTabs(new QTabWidget),
      fRecordTab(new TRecordTab),
      fPatientCard(new TPatientCardTab([this](const std::string& line) { Log(line); })),
      fRecorderTab(new TRecorderTab),
      fParamPage(new TParamPage),
      fReadingPage(new TReadingPage),
      fFinishPage(new TFinishPage),
      fPreviewButton(Button("PreviewButton")),
      fLangButton(Button("LangButton")),
      fAboutButton(Button("AboutButton")),
      fLogButton(Button("btnLog")),
      fBackButton(Button("PredBtn")),
      fNextButton(Button("NextBtn")),
      fCancelButton(Button("CancelBtn")),
      fLangMenu(new QMenu(this)),
      fLogMemo(new QPlainTextEdit) {
  setObjectName("ReaderMasterForm");
  setWindowIcon(AppIcon());

  fInfoTabs->setObjectName("InvInfoPageControl");
  fInfoTabs->addTab(fRecordTab, QString());
  fInfoTabs->addTab(fPatientCard, QString());
  fInfoTabs->addTab(fRecorderTab, QString());
  auto* info = new QWidget;
  info->setObjectName("Info");
  auto* infoLayout = new QVBoxLayout(info);
  infoLayout->setContentsMargins(0, 0, 0, 0);
  infoLayout->addWidget(fInfoTabs);

  fPages->setObjectName("MasterPages");
  // The order here defines the TPage values. Back relies on it in PredBtnClick with CurrentPage()
  // - 1.
  for (QWidget* page : std::initializer_list<QWidget*>{fStartPage, fRecordListPage, info,
                                                       fParamPage, fReadingPage, fFinishPage})
    fPages->addWidget(page);

  // The actions' order must match codes below and the Language index that SetLangCode uses to
  // check one of them.
  fLangActions[0] = fLangMenu->addAction("English");
  fLangActions[1] = fLangMenu->addAction("Русский");
  fLangActions[2] = fLangMenu->addAction("Українська");
  const int codes[] = {cLangCodeEnglish, cLangCodeRussian, cLangCodeUkrainian};
  for (int i = 0; i < 3; ++i) {
    fLangActions[i]->setCheckable(true);
    connect(fLangActions[i], &QAction::triggered, this,
            [this, code = codes[i]] { SetLangCode(code); });
  }

  fLogMemo->setObjectName("LogMemo");
  fLogMemo->setReadOnly(true);
  // Beyond 20000 lines the oldest log lines are dropped, so a long session cannot grow the log
  // without limit.
  fLogMemo->setMaximumBlockCount(20000);
  fLogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  fLogMemo->hide();

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {fPreviewButton, fLangButton, fAboutButton, fLogButton})
    buttons->addWidget(button);
  buttons->addStretch();
  for (QPushButton* button : {fBackButton, fNextButton, fCancelButton}) {
    button->setMinimumWidth(96);
    buttons->addWidget(button);
  }
  fLangButton->setMinimumWidth(48);
  fPreviewButton->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fPages, 1);
  layout->addLayout(buttons);
  layout->addWidget(fLogMemo, 1);
  resize(cWindowWidth, cLogHiddenHeight);

  // Start page.
  connect(fStartPage->rbUsbDiscoverMode, &QRadioButton::clicked, this,
          [this] { ChooseConnection(dmUsb); });
  connect(fStartPage->rbBleDiscoverMode, &QRadioButton::clicked, this,
          [this] { ChooseConnection(dmBle); });
  connect(fStartPage->actRefresh, &QAction::triggered, this, [this] { DiscoverEvent(); });
  connect(fStartPage->actSelectDevice, &QAction::triggered, this, [this] { SelectDeviceEvent(); });
  connect(fStartPage, &TStartPage::deviceActivated, this, [this] { SelectDeviceEvent(); });
  connect(fStartPage, &TStartPage::deviceChanged, this, [this] { DeviceListViewChange(); });
  connect(fStartPage->actArchNew, &QAction::triggered, this, [this] { ArchNew(); });
  connect(fStartPage->actArchEdit, &QAction::triggered, this, [this] { ArchEdit(); });
  connect(fStartPage->actArchDel, &QAction::triggered, this, [this] { ArchDel(); });
  // Other pages.
  connect(fRecordListPage, &TRecordListPage::recordActivated, this, [this] { NextBtnClick(); });
  connect(fRecordListPage->DelInvBtn, &QPushButton::clicked, this, [this] { DelInvBtnClick(); });
  connect(fRecordTab, &TRecordTab::patientCardRequested, this, [this] {
    fInfoTabs->setCurrentWidget(fPatientCard);
    fPatientCard->FocusName();
  });
  connect(fInfoTabs, &QTabWidget::currentChanged, this, [this] { UpdateHelpContext(); });
  // Buttons and keys.
  connect(fNextButton, &QPushButton::clicked, this, [this] { NextBtnClick(); });
  connect(fBackButton, &QPushButton::clicked, this, [this] { PredBtnClick(); });
  connect(fCancelButton, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(fPreviewButton, &QPushButton::clicked, this, [this] { ShowPreview(); });
  connect(fAboutButton, &QPushButton::clicked, this, [this] { ShowAbout(); });
  connect(fLogButton, &QPushButton::clicked, this, [this] { ToggleLog(); });
  connect(fLangButton, &QPushButton::clicked, this, [this] { fLangMenu->popup(QCursor::pos()); });
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [this] { ShowHelp(); });

  // The controls' events.
  for (TBaseReaderControl* control : {fUSBControl.get(), fBleControl.get()}) {
    // The same handlers serve both controls. A report from a control that is not selected is
    // filtered out further on.
    control->SetOnDeviceListUpdated(OnMainThread(&TReaderMasterForm::HDeviceListUpdated));
    control->SetOnProgress(
        [this](TObject*, TProgressEventMode aMode, int32_t aValue, bool& aCanceled) {
          // The handler must write the caller's aCanceled by reference. It therefore runs in place
          // on the main thread, or through Synchronize with the closing token, instead of being
          // queued.
          const auto handle = [&] { HTransferProgressUpdate(aMode, aValue, aCanceled); };
          if (IsMainThread())
            handle();
          else
            Synchronize(handle, fClosing.get_token());
        });
  }
  fUSBControl->SetOnInvListUpdated(OnMainThread(&TReaderMasterForm::HUsbInvListUpdated));
  fBleControl->SetOnInvListUpdated(OnMainThread(&TReaderMasterForm::HBleInvListUpdated));
  fUSBControl->SetOnDeviceError(OnMainThread(&TReaderMasterForm::HUsbDeviceError));
  fBleControl->SetOnDeviceError(OnMainThread(&TReaderMasterForm::HBleDeviceError));
  fBleControl->SetOnLogEvent([this](TObject*, const std::string& line) { Log("BLE: " + line); });

  // The folder mode in force from the start, so that the record list and the Info page tell
  // read records from new ones as the next reading will name them.
  fFolderMode = ReadTransferSetup().FolderMode;
  // No radio is checked yet, so this call only sets whether BLE can be chosen and then returns
  // early. The check below needs that enabled state.
  UpdateConnectionInfo(false);
  fStartPage->rbUsbDiscoverMode->setChecked(true);
  // A saved BLE mode is used only when BLE is currently available; otherwise USB stays checked.
  if (ReadDevMode() == dmBle && fStartPage->rbBleDiscoverMode->isEnabled())
    fStartPage->rbBleDiscoverMode->setChecked(true);
  // The choice actually made is written back, so a saved BLE mode with BLE unavailable becomes
  // USB.
  if (!WriteDevMode(IsBleSelected() ? dmBle : dmUsb))
    Log("master: the settings file cannot be written");
}

TReaderMasterForm::~TReaderMasterForm() {
  // Workers still handing events to the window are let go; what the slow calls still owe the
  // window arrives while it waits for them, and finds it closing.
  fClosing.request_stop();
  while (!fTasks.Idle()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Queued work that still points at this window, such as log lines, is dropped.
  RemoveQueued(this);
}

TNotifyEvent TReaderMasterForm::OnMainThread(void (TReaderMasterForm::*aHandler)()) {
  // A report made on the main thread runs at once; one from another thread waits in Synchronize.
  // Either way it is skipped once closing has begun.
  return [this, aHandler](TObject*) {
    const auto handle = [this, aHandler] {
      if (!fClosing.stop_requested()) (this->*aHandler)();
    };
    if (IsMainThread())
      handle();
    else
      Synchronize(handle, fClosing.get_token());
  };
}

// --- Start page -----------------------------------------------------------------------------

void TReaderMasterForm::StartWork() {
  // The language comes from the saved code and the system language. StartLangCode decides which
  // one wins.
  SetLangCode(StartLangCode(ReadLangCode(), SystemPrimaryLanguageId()));
  SetPage(pgStart);
  fNextButton->setText(Text(2103));
  fNextButton->setEnabled(true);
  fBackButton->setEnabled(false);
  fCancelButton->setEnabled(true);
  SetBusy(false);
  // The old device list is cleared before discovery, so stale devices are not shown while the new
  // list arrives.
  UpdateConnectionInfo(true);
  StartDiscovery();
}

bool TReaderMasterForm::IsUsbSelected() const {
  return fStartPage->rbUsbDiscoverMode->isChecked();
}

bool TReaderMasterForm::IsBleSelected() const {
  return fStartPage->rbBleDiscoverMode->isChecked();
}

TBaseReaderControl& TReaderMasterForm::ActiveControl() {
  if (IsUsbSelected()) return *fUSBControl;
  if (IsBleSelected()) return *fBleControl;
  // This is reached only when neither radio is checked, for example before the constructor has
  // chosen one. Callers outside a try block must be sure a mode is set.
  throw Exception(ResStr(2168));
}

void TReaderMasterForm::UpdateConnectionInfo(bool aClear) {
  // BLE counts as available only when a probe was given and it reports true.
  const bool bleAvailable = fBleAvailable && fBleAvailable();
  fStartPage->rbBleDiscoverMode->setEnabled(bleAvailable);
  // With no connection type chosen there is no control to ask, so only the BLE radio's enabled
  // state is updated.
  if (!IsUsbSelected() && !IsBleSelected()) return;
  if (aClear) ActiveControl().ClearDeviceList();
  const bool usb = IsUsbSelected();
  const int32_t count = ActiveControl().PureDeviceCount();
  fStartPage->ConnectionModeInfoPages->setCurrentIndex(usb ? 0 : 1);
  if (usb) {
    fStartPage->UsbInfoLabel->setText(
        count < 1 ? Text(2162) : ToQt(FormatText(ResStr(2161), {std::to_string(count)})));
  } else {
    fStartPage->BleInfoLabel->setText(
        count < 1 ? Text(2164) : ToQt(FormatText(ResStr(2163), {std::to_string(count)})));
    Log("master: discovered: " + std::to_string(count));
  }
  fStartPage->LabelDeviceList->setText(Text(2135) + (usb ? "USB" : "BLE"));
  // Archive folders exist only for USB. DeviceListViewChange then narrows edit and delete to a
  // focused folder.
  for (QAction* action : {fStartPage->actArchNew, fStartPage->actArchEdit, fStartPage->actArchDel})
    action->setEnabled(usb);
  FillDeviceList();
}

void TReaderMasterForm::HDeviceListUpdated() {
  UpdateConnectionInfo(false);
}

void TReaderMasterForm::FillDeviceList() {
  TBaseReaderControl& control = ActiveControl();
  const std::vector<TDeviceInfo> devices = control.DeviceList();
  // Without a device selected before, the first one is focused, so that Next reads it.
  const int32_t selected = control.SelectedDevice();
  // A remembered selection outside the new list falls back to row 0. For example, if device 5 was
  // selected and 3 devices are found, the focus moves to row 0.
  fStartPage->FillDeviceList(
      devices, selected >= 0 && selected < static_cast<int32_t>(devices.size()) ? selected : 0);
  // With no devices, Next is disabled and focus goes to Cancel. Next is enabled only while the
  // start page is showing, so a late list report cannot enable Next on another page.
  if (fStartPage->DeviceListView->count() == 0) {
    fNextButton->setEnabled(false);
    fCancelButton->setFocus();
  } else if (CurrentPage() == pgStart) {
    fNextButton->setEnabled(true);
    fNextButton->setFocus();
  }
  // This runs last so that the archive actions match the newly focused row.
  DeviceListViewChange();
}

void TReaderMasterForm::StartDiscovery() {
  if (IsUsbSelected())
    fStartPage->UsbInfoLabel->setText(Text(2165));
  else
    fStartPage->BleInfoLabel->setText(Text(2166));
  Log("master: start discovery");
  ActiveControl().UpdateDeviceList();
}

void TReaderMasterForm::ChooseConnection(int32_t aDevMode) {
  if (!WriteDevMode(aDevMode)) Log("master: the settings file cannot be written");
  DiscoverEvent();
}

void TReaderMasterForm::DiscoverEvent() {
  UpdateConnectionInfo(true);
  StartDiscovery();
}

void TReaderMasterForm::SelectDeviceEvent() {
  if (fNextButton->isEnabled()) NextBtnClick();
}

void TReaderMasterForm::DeviceListViewChange() {
  bool archive = false;
  if (IsUsbSelected() && !fStartPage->DeviceListView->selectedItems().isEmpty()) {
    const int index = fStartPage->FocusedDevice();
    if (index >= 0 && index < fUSBControl->DeviceCount()) {
      std::error_code error;
      // The error_code overload reports a missing or unreadable path as "not a folder" instead of
      // throwing.
      archive = std::filesystem::is_directory(fUSBControl->GetDeviceItem(index).path, error);
    }
  }
  fStartPage->actArchNew->setEnabled(IsUsbSelected());
  fStartPage->actArchEdit->setEnabled(archive);
  fStartPage->actArchDel->setEnabled(archive);
}

std::string TReaderMasterForm::ChooseFolder(const std::string& aStartPath) {
  std::error_code error;
  // The dialog opens at the start path only when that path is an existing folder.
  const bool exists = !aStartPath.empty() && std::filesystem::is_directory(aStartPath, error);
  const QString folder =
      QFileDialog::getExistingDirectory(this, Text(2199), exists ? ToQt(aStartPath) : QString());
  // Cancelling gives an empty string. A chosen folder always ends with a path delimiter.
  return folder.isEmpty() ? std::string() : IncludeTrailingPathDelimiter(folder.toStdString());
}

void TReaderMasterForm::ArchNew() {
  const std::string folder = ChooseFolder({});
  if (folder.empty()) return;
  std::error_code error;
  // A failure to create the folder is ignored here; the control is handed the path regardless.
  std::filesystem::create_directories(folder, error);
  fUSBControl->ArchNew(folder);
}

void TReaderMasterForm::ArchEdit() {
  const int index = fStartPage->FocusedDevice();
  if (index < 0) return;
  const std::string folder = ChooseFolder(fStartPage->DeviceCaption(index).toStdString());
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  fUSBControl->ArchEdit(index, folder);
}

void TReaderMasterForm::ArchDel() {
  const int index = fStartPage->FocusedDevice();
  if (index < 0) return;
  const std::string question =
      FormatText(ResStr(2034), {"", fStartPage->DeviceCaption(index).toStdString()});
  if (MessageDlgEx(this, question, mtConfirmation, {mbYes, mbNo}) == mrYes)
    fUSBControl->ArchDel(index);
}

// --- Next and Back --------------------------------------------------------------------------

void TReaderMasterForm::NextBtnClick() {
  // This visibility is computed before the step is taken. It ends up visible only on the parameter
  // page after leaving Info, because SetPage hides the button on every other page except the
  // reading page.
  fPreviewButton->setVisible(CurrentPage() == pgInfo && fOpenPreview &&
                             ActiveControl().PreviewEnabled());
  // These captions are set again on each Next so that they follow a language change made since the
  // last step.
  fFinishPage->ContinueWorkRB->setText(Text(2035));
  fFinishPage->ReadingCompletedLabel->setText(Text(2036));
  fFinishPage->ErrorBlocksCountLabel->setText(Text(2037));
  fReadingPage->ReadGroupBox->setTitle(Text(2038));
  switch (CurrentPage()) {
    case pgStart:
      SelectDevice();
      break;
    case pgMultiFile:
      SelectRecord();
      break;
    case pgInfo:
      SetupTransfer();
      break;
    case pgParam:
      CheckParams();
      break;
    case pgReading:
      TransferData();
      break;
    case pgFinish:
      FinishWizard();
      break;
  }
}

void TReaderMasterForm::SelectDevice() {
  if (IsUsbSelected())
    SelectUsbDevice();
  else if (IsBleSelected())
    SelectBleDevice();
  else
    ShowMessage(ResStr(cSelectModeFirstId), mtWarning);
}

void TReaderMasterForm::SelectUsbDevice() {
  SetBusy(true);
  fNextButton->setEnabled(false);
  const int index = fStartPage->FocusedDevice();
  if (index < 0) {
    SetBusy(false);
    ShowMessage(ResStr(2113), mtWarning);
    fNextButton->setEnabled(fStartPage->DeviceListView->count() > 0);
    return;
  }
  // An empty caption means the list is out of date. The list is refreshed once, and the step is
  // refused if the row is still empty.
  if (fStartPage->DeviceCaption(index).isEmpty()) {
    fUSBControl->UpdateDeviceList();
    UpdateConnectionInfo(false);
    if (fStartPage->DeviceCaption(index).isEmpty()) {
      SetBusy(false);
      ShowMessage(ResStr(2114), mtWarning);
      fNextButton->setEnabled(fStartPage->DeviceListView->count() > 0);
      return;
    }
  }
  const auto failed = [this](const std::string& aReason) {
    Log("master: " + aReason);
    SetBusy(false);
    ShowMessage(ResStr(2115), mtWarning);
    // Any failure while opening the device restarts the wizard from the start page.
    StartWork();
  };
  TDeviceInfo device;
  try {
    device = fUSBControl->GetDeviceItem(index);
  } catch (const std::exception& e) {
    failed(e.what());
    return;
  }
  // Busy stays on in both branches. The record-list event, HUsbInvListUpdated, decides what comes
  // next and clears it.
  if (device.archIndex >= 0) {
    // Listing a folder reads every record's header: on the worker. The list event follows.
    fTasks.Run([this, index] { fUSBControl->SetSelectedDevice(index); },
               [failed](std::exception_ptr error) {
                 if (error) failed(ExceptionText(error));
               });
    return;
  }
  try {
    // A recorder is opened on the main thread, and the record list is asked for directly.
    fUSBControl->SetSelectedDevice(index);
    fUSBControl->UpdateInvList();
  } catch (const std::exception& e) {
    failed(e.what());
  }
}

void TReaderMasterForm::SelectBleDevice() {
  SetBusy(true);
  fNextButton->setEnabled(false);
  const int index = fStartPage->FocusedDevice();
  const auto refuse = [this](const std::string& aText) {
    SetBusy(false);
    // Unlike the USB path, a refusal re-enables Next even when the list is empty.
    fNextButton->setEnabled(true);
    ShowMessage(aText, mtWarning);
  };
  if (index < 0) return refuse(ResStr(2113));
  if (fStartPage->DeviceCaption(index).isEmpty()) {
    // For BLE the list is only redrawn from what has already been discovered; no new discovery is
    // started.
    FillDeviceList();
    if (fStartPage->DeviceCaption(index).isEmpty()) return refuse(ResStr(2114));
  }
  Log("master: select device: " + std::to_string(index));
  try {
    fBleControl->SetSelectedDevice(index);
    fBleControl->UpdateInvList();
  } catch (const std::exception& e) {
    refuse(ResStr(cOpenDeviceErrorId) + e.what());
  }
}

bool TReaderMasterForm::HasRecordChoice() {
  TBaseReaderControl& control = ActiveControl();
  // There is a choice when several records exist, or when a folder holds none, so that the empty
  // list is shown. With exactly one record the wizard goes straight to Info.
  return control.InvCount() > 1 || (control.FileMode() && control.InvCount() == 0);
}

void TReaderMasterForm::HUsbInvListUpdated() {
  Log("HUsbInvListUpdated " + std::to_string(fUSBControl->InvCount()));
  // Reports that arrive once the wizard is past Info, during or after a reading, must not pull it
  // back.
  if (!IsUsbSelected() || CurrentPage() > pgInfo) return;
  try {
    if (HasRecordChoice()) {
      FillRecordList();
      SetPage(pgMultiFile);
      fBackButton->setEnabled(true);
      SetBusy(false);
      return;
    }
    // A recorder with no records is reported as an error message, and Next is enabled again.
    if (fUSBControl->InvCount() == 0) throw Exception(ResStr(2169));
    SelectInvAndShowInfo(0, [this] { return fUSBControl->SelectedInvInd() >= 0; });
  } catch (const std::exception& e) {
    SetBusy(false);
    fNextButton->setEnabled(true);
    ShowMessage(e.what(), mtError);
  }
}

void TReaderMasterForm::HBleInvListUpdated() {
  Log("master: start update inv list");
  if (!IsBleSelected() || CurrentPage() > pgInfo) return;
  try {
    // The recorder must be in Holter mode and not recording before a record can be read. Each fix
    // is offered in turn; it runs on the worker and re-reads the list, which brings this handler
    // back for the next check.
    if (!fBleControl->IsHolterOperationMode()) {
      SetBusy(false);
      if (MessageDlgEx(this, ResStr(2170), mtWarning, {mbYes, mbCancel}) == mrYes) {
        RunBleRecorderTask("master/task: change mode to Holter",
                           [this] { fBleControl->SetHolterOperationMode(false); });
      } else {
        // Declining drops the device and starts discovery again.
        DiscoverEvent();
      }
      return;
    }
    if (fBleControl->InRecording()) {
      SetBusy(false);
      if (MessageDlgEx(this, ResStr(2171), mtWarning, {mbYes, mbCancel}) == mrYes) {
        RunBleRecorderTask("master/task: stop recording", [this] { fBleControl->StopRecording(); });
      } else {
        DiscoverEvent();
      }
      return;
    }
    SelectInvAndShowInfo(0,
                         [this] { return fBleControl->hasRecord(fBleControl->SelectedInvInd()); });
  } catch (const std::exception& e) {
    SetBusy(false);
    fNextButton->setEnabled(true);
    ShowMessage(ResStr(2172) + e.what(), mtError);
  }
}

void TReaderMasterForm::RunBleRecorderTask(const std::string& aTaskLog,
                                           std::function<void()> aChange) {
  SetBusy(true);
  // Success shows nothing here: the re-read list arrives as HBleInvListUpdated. Only a failure is
  // reported from the completion.
  fTasks.Run(
      [this, aTaskLog, change = std::move(aChange)] {
        Log(aTaskLog);
        change();
        Log("master/task: re-read");
        fBleControl->UpdateInvList();
      },
      [this](std::exception_ptr error) {
        if (!error) return;
        SetBusy(false);
        fNextButton->setEnabled(true);
        ShowMessage(ResStr(2172) + ExceptionText(error), mtError);
      });
}

void TReaderMasterForm::FillRecordList() {
  QTreeWidget* list = fRecordListPage->InvsList;
  list->clear();
  const std::vector<TRecordListRow> rows =
      RecordListRows(fUSBControl->InvList(), fFolderMode, fRecordsFolder, FormatSettings());
  for (const TRecordListRow& row : rows) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, ToQt(row.Patient));
    item->setText(1, ToQt(row.Date));
    item->setText(2, ToQt(row.Duration));
    item->setText(3, ToQt(row.Status));
  }
  // FocusedRecordRow maps the control's selected record to a row, and -1 means no row is focused.
  const int focus = FocusedRecordRow(rows, fUSBControl->SelectedInvInd());
  if (focus >= 0) {
    list->setCurrentItem(list->topLevelItem(focus));
    list->topLevelItem(focus)->setSelected(true);
  }
  fNextButton->setEnabled(!rows.empty());
}

void TReaderMasterForm::SelectRecord() {
  const int row = fRecordListPage->FocusedRecord();
  if (row < 0) {
    ShowMessage(ResStr(2188), mtWarning);
    return;
  }
  SetBusy(true);
  fNextButton->setEnabled(false);
  // The row's position is used as the record index, so the list rows must stay in the control's
  // record order. Every listed row counts as having a record.
  SelectInvAndShowInfo(row, [] { return true; });
}

void TReaderMasterForm::SelectInvAndShowInfo(int32_t aIndex, std::function<bool()> aHasRecord) {
  TBaseReaderControl& control = ActiveControl();
  // Opening a record on a recorder reads its header over the link: on the worker.
  fTasks.Run([&control, aIndex] { control.SetSelectedInvInd(aIndex); },
             [this, &control, hasRecord = std::move(aHasRecord)](std::exception_ptr error) {
               // A failure to open the record is only logged; the control's current record is
               // still shown.
               if (error) Log("master: " + ExceptionText(error));
               // The user may have chosen the other connection while the record opened: its
               // record is no longer asked for, and showing it would pair it with that control.
               if (&ActiveControl() != &control) {
                 SetBusy(false);
                 return;
               }
               ShowInfo(control.SelectedInv(), hasRecord());
             });
}

void TReaderMasterForm::ShowInfo(const TInvInfo& D, bool aHasRecord) {
  SetBusy(true);
  fInfoTabs->setCurrentWidget(fRecordTab);
  ShowRecordPage(D, aHasRecord);
  // This replaces the value that ShowRecordPage set. The card needs filling when the record has no
  // patient name, or when records exist and this one is not yet in the records folder.
  fNeedFillPC = (ActiveControl().InvCount() > 0 && !IsInvPresent(D)) || D.PatientName.empty();
  fPatientCard->FillPatientCard(D, fNeedFillPC);
  fRecorderTab->FillRecorderPage(D);
  fRecordTab->ShowModes(D);
  SetPage(pgInfo);
  fBackButton->setEnabled(true);
  SetBusy(false);
}

void TReaderMasterForm::ShowRecordPage(const TInvInfo& D, bool aHasRecord) {
  fInfoTabs->setCurrentWidget(fRecordTab);
  fNeedFillPC = aHasRecord && D.PatientName.empty();
  bool next = true;
  // The checks go in order of precedence. With no record, or a damaged one, Next stays disabled.
  // With no name, the patient card tab is brought forward. Otherwise the status page says whether
  // the record is already in the records folder.
  if (!aHasRecord) {
    fRecordTab->ShowStatusPage(TRecordTab::spNoInvPat);
    next = false;
  } else if (D.HasError) {
    fRecordTab->ShowStatusPage(TRecordTab::spPcCorr);
    fNeedFillPC = true;
    next = false;
  } else if (fNeedFillPC) {
    fRecordTab->ShowStatusPage(TRecordTab::spInvNoPat);
    fInfoTabs->setCurrentWidget(fPatientCard);
  } else if (IsInvPresent(D)) {
    fRecordTab->ShowStatusPage(TRecordTab::spInvPatEx);
  } else {
    fRecordTab->ShowStatusPage(TRecordTab::spInvPat);
  }
  fNextButton->setEnabled(next);
  if (next) fNextButton->setFocus();
  fRecordTab->ShowDuration(D);
}

void TReaderMasterForm::PredBtnClick() {
  fPreviewButton->setVisible(CurrentPage() == pgReading && fOpenPreview &&
                             ActiveControl().PreviewEnabled());
  switch (CurrentPage()) {
    case pgStart:
      break;
    case pgMultiFile:
      BackToStart();
      break;
    case pgInfo:
      // Listing the device again brings the record list back.
      if (HasRecordChoice())
        SelectDevice();
      else
        BackToStart();
      fNextButton->setFocus();
      break;
    case pgParam:
    case pgReading:
    case pgFinish:
      // These three pages sit next to each other in the stack, so Back is the previous index. From
      // Finish it returns to Reading, and Next reads its start caption again.
      SetPage(static_cast<TPage>(CurrentPage() - 1));
      fNextButton->setText(Text(2103));
      fNextButton->setEnabled(true);
      break;
  }
}

void TReaderMasterForm::BackToStart() {
  SetBusy(true);
  // The device list is refreshed with the wait cursor shown, before the start page is redrawn from
  // it.
  ActiveControl().UpdateDeviceList();
  SetBusy(false);
  SetPage(pgStart);
  UpdateConnectionInfo(false);
  fBackButton->setEnabled(false);
  fNextButton->setEnabled(true);
  fNextButton->setFocus();
}

void TReaderMasterForm::CancelBtnClick() {
  if (fInProcess) {
    // During a reading, Cancel only raises a flag. The next progress report passes it back to the
    // reader through aCanceled, and the button stays disabled until the finish page.
    fCancel = true;
    fCancelButton->setEnabled(false);
    return;
  }
  close();
}

void TReaderMasterForm::DelInvBtnClick() {
  const QList<QTreeWidgetItem*> selected = fRecordListPage->InvsList->selectedItems();
  if (selected.isEmpty()) return;
  QStringList captions;
  // The question names at most ten selected patients and adds "..." when more are selected.
  for (int i = 0; i < selected.size() && i < 10; ++i) captions << selected[i]->text(0);
  QString list = captions.join(", ");
  if (selected.size() > 10) list += "...";
  const std::string question = FormatText(ResStr(2010), {list.toStdString()});
  // A Yes answer rebuilds the list from the control's records.
  if (MessageDlgEx(this, question, mtWarning, {mbYes, mbCancel}) == mrYes) FillRecordList();
}

// --- Param, Reading and Finish pages ---------------------------------------------------------

void TReaderMasterForm::SetupTransfer() {
  Log("master: setup transfer data");
  fReadingPage->ProgressBar->setValue(0);
  fReadingPage->ReadFunctionLabel->setText(Text(2122));
  fReadingPage->BlockCountLabel->setText("00");
  fReadingPage->TimeLabel->setText("00:00");
  // Pacemaker and bit-rate options are always cleared and disabled, so nothing of them reaches the
  // reading.
  for (QCheckBox* box : {fParamPage->PacemakerCB, fParamPage->BitRateCB}) {
    box->setChecked(false);
    box->setEnabled(false);
  }
  fParamPage->BitRateComboBox->setEnabled(false);
  for (QWidget* control : std::initializer_list<QWidget*>{
           fParamPage->FolderModeCheckBox, fParamPage->FolderModeComboBox, fParamPage->EdfCheckBox})
    control->setVisible(true);
  fParamPage->FolderModeCheckBox->setEnabled(true);
  fParamPage->EdfCheckBox->setEnabled(true);
  LoadTransferSetup();
  SetPage(pgParam);
}

void TReaderMasterForm::LoadTransferSetup() {
  Log("master: transfer setup");
  // The filters are hidden, cleared and disabled, so StoreTransferSetup always stores them as off
  // and TransferData passes them on as off.
  fParamPage->FilterGroupBox->hide();
  fParamPage->PacemakerGroupBox->hide();
  for (QCheckBox* box : {fParamPage->FilterAdsCB, fParamPage->FilterHfCB, fParamPage->Filter50CB}) {
    box->setChecked(false);
    box->setEnabled(false);
  }
  const TTransferSetup setup = ReadTransferSetup();
  fParamPage->SaveOriginalInvFileCB->setChecked(setup.SaveBse);
  fParamPage->EdfCheckBox->setChecked(setup.SaveEdf);
  // The saved folder mode is taken over before file names are built, so that Info and the list use
  // it.
  fFolderMode = setup.FolderMode;
  fParamPage->ShowFolderMode(fFolderMode);
  fParamPage->ShowRecordsFolder(fRecordsFolder);
  Log(std::string("master: transfer setup: read BSE: ") + (setup.SaveBse ? "True" : "False"));
}

void TReaderMasterForm::CheckParams() {
  // At least one output, BSE or EDF, must be chosen before the reading page is reached.
  if (!fParamPage->SaveOriginalInvFileCB->isChecked() && !fParamPage->EdfCheckBox->isChecked()) {
    ShowMessage(ResStr(409), mtWarning);
    return;
  }
  StoreTransferSetup();
  SetPage(pgReading);
}

void TReaderMasterForm::StoreTransferSetup() {
  Log("master: store transfer setup");
  TTransferSetup setup;
  setup.FilterAds = fParamPage->FilterAdsCB->isChecked();
  setup.FilterHf = fParamPage->FilterHfCB->isChecked();
  setup.Filter50 = fParamPage->Filter50CB->isChecked();
  setup.SaveBse = fParamPage->SaveOriginalInvFileCB->isChecked();
  setup.SaveEdf = fParamPage->EdfCheckBox->isChecked();
  setup.FolderMode = fParamPage->FolderMode();
  Log(std::string("master: transfer setup: store BSE: ") + (setup.SaveBse ? "True" : "False"));
  if (!WriteTransferSetup(setup)) Log("master: the settings file cannot be written");
}

void TReaderMasterForm::TransferData() {
  Log("master: transfer data");
  // The folder mode is taken from the page first, because InvFileName depends on it.
  fFolderMode = fParamPage->FolderMode();
  TBaseReaderControl& control = ActiveControl();
  const std::string fileName = InvFileName(control.SelectedInv());
  const bool saveEdf = fParamPage->EdfCheckBox->isChecked();
  bool replacing = false;
  const TReadingQuestions questions{
      .AskReplace =
          [this, &replacing] {
            // There are three answers. Yes replaces the earlier reading and No cancels. The third
            // button returns to the reading page and the question is asked again. replacing is
            // read after ConfirmReadingTarget returns, so the question must be asked within that
            // call.
            const int answer = MessageDlgEx(this, ResStr(2134), mtConfirmation, {mbYes, mbNo}, {},
                                            {ResStr(2381), ResStr(3008)});
            replacing = answer == mrYes;
            if (answer == mrYes) return raReplace;
            if (answer == mrNo) return raCancel;
            SetPage(pgReading);
            return raAskAgain;
          },
      .AskRetryLowSpace =
          [this] {
            // Any answer other than Cancel means "check the free space again".
            return MessageDlgEx(this, ResStr(2126), mtWarning, {mbCancel, mbRetry}) != mrCancel;
          },
      .FreeSpace = fFreeSpace,
  };
  if (!ConfirmReadingTarget(fileName, saveEdf, questions)) return;

  fBackButton->setEnabled(false);
  fNextButton->setEnabled(false);
  fCancel = false;
  fCancelButton->setEnabled(true);
  fCancelButton->setFocus();
  fReadingPage->ReadFunctionLabel->setText(Text(2127));
  control.SetFilter50Enable(fParamPage->Filter50CB->isChecked());
  // The high-frequency check box drives the control's 75 filter.
  control.SetFilter75Enable(fParamPage->FilterHfCB->isChecked());
  control.SetFilterAdsEnable(fParamPage->FilterAdsCB->isChecked());
  control.SetSaveOriginalInvFile(fParamPage->SaveOriginalInvFileCB->isChecked());
  control.SetSaveEdf(saveEdf);
  control.SetOriginalFilePath(ExtractFilePath(fileName));
  Log("master: start file processing");
  // The expected outputs are recorded here and checked at the finish to tell a complete reading
  // from a failed or cancelled one.
  fOutputs = TReadingOutputs(fileName, fParamPage->SaveOriginalInvFileCB->isChecked(), saveEdf);
  fReplacedRecord = replacing ? fileName : std::string();
  // fReading must be set before ProcessFile, or its progress reports would be ignored.
  fReading = true;
  control.ProcessFile(fileName, false);
}

void TReaderMasterForm::HTransferProgressUpdate(TProgressEventMode aMode, int32_t aValue,
                                                bool& aCanceled) {
  // The cancel flag is handed back on every report, including ones that are otherwise ignored.
  aCanceled = fCancel;
  // A reading given up after a device error still reports its end: the window has moved on.
  if (!fReading || fClosing.stop_requested()) return;
  switch (aMode) {
    case pmStart:
      Log("master: HTransferProgressUpdate:: start");
      SetPage(pgReading);
      fInProcess = true;
      fReadingPage->ProgressBar->setValue(0);
      fReadingPage->ProgressBar->setVisible(true);
      fStartTime = TickCount();
      break;
    case pmProgress: {
      Log("master: HTransferProgressUpdate:: progress");
      fReadingPage->ProgressBar->setValue(aValue);
      // Elapsed milliseconds are rounded to whole seconds. For example, 3725400 ms gives 3725 s,
      // shown as "62:05".
      const int64_t seconds = std::llround((TickCount() - fStartTime) / 1000.0);
      fReadingPage->TimeLabel->setText(TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60));
      break;
    }
    case pmEnd:
      Log("master: HTransferProgressUpdate:: end");
      fInProcess = false;
      fReading = false;
      ShowFinish();
      break;
    case pmConvert:
      Log("master: HTransferProgressUpdate:: convert");
      fReadingPage->ReadFunctionLabel->setText(Text(951));
      break;
  }
}

void TReaderMasterForm::ShowFinish() {
  TBaseReaderControl& control = ActiveControl();
  const int32_t errors = control.ErrorCount();
  // No errors are shown as " - " and not as 0.
  fFinishPage->TransferErrorLabel->setText(errors == 0 ? QString(" - ") : QString::number(errors));
  // A reading that failed or was cancelled is never shown as complete.
  const bool failed = !fOutputs.AllWritten();
  // The earlier reading's companions go with it, and only once the new one is complete.
  if (!failed && !fReplacedRecord.empty()) DeleteReplacedFiles(fReplacedRecord);
  // The name is cleared on failure too, so a later reading can never delete the earlier files.
  fReplacedRecord.clear();
  fFinishPage->ReadingCompletedLabel->setText(Text(failed ? cReadingFailedId : 2036));
  fFinishPage->ErrorMessageLabel->setText(failed ? ToQt(control.ErrorMessage()) : QString());
  fFinishPage->ErrorMessageLabel->setVisible(failed);
  fCancelButton->setEnabled(true);
  SetPage(pgFinish);
  fBackButton->setEnabled(false);
  fNextButton->setEnabled(true);
  fNextButton->setText(Text(2184));
  fNextButton->setFocus();
}

void TReaderMasterForm::FinishWizard() {
  TBaseReaderControl& control = ActiveControl();
  // Opening the folder ends the program. Otherwise the wizard starts over, and the control is
  // closed after the start page has been set up.
  if (fFinishPage->OpenInvRB->isChecked()) {
    const std::string folder = ExtractFilePath(InvFileName(control.SelectedInv()));
    fOpenUrl(QUrl::fromLocalFile(ToQt(folder)));
    control.Close();
    close();
    return;
  }
  StartWork();
  control.Close();
}

void TReaderMasterForm::ShowPreview() {
  if (!fOpenPreview) return;
  TBaseReaderControl& control = ActiveControl();
  fOpenPreview(this, control.EcgSignal(), control.SelectedInv().StartRecordTime);
}

// --- Device errors ---------------------------------------------------------------------------

void TReaderMasterForm::HUsbDeviceError() {
  Log("master: device error: " + fUSBControl->ErrorMessage());
  // The reading is over either way, so Cancel and closing the window no longer wait for it.
  fInProcess = false;
  if (fHandlingDeviceError || !IsUsbSelected()) return;
  // USB errors are reported only on the start and reading pages. The BLE handler below reports
  // them on every page, and adds a prefix only on those two.
  if (CurrentPage() != pgStart && CurrentPage() != pgReading) return;
  ReactToDeviceError(*fUSBControl, ResStr(102));
}

void TReaderMasterForm::HBleDeviceError() {
  Log("master: device error: " + fBleControl->ErrorMessage());
  fInProcess = false;
  if (fHandlingDeviceError || !IsBleSelected()) return;
  std::string prefix;
  if (CurrentPage() == pgStart) prefix = ResStr(102) + ": ";
  if (CurrentPage() == pgReading) prefix = ResStr(cReadingErrorPrefixId);
  ReactToDeviceError(*fBleControl, prefix + fBleControl->ErrorMessage());
}

void TReaderMasterForm::ReactToDeviceError(TBaseReaderControl& aControl, std::string aMessage) {
  fHandlingDeviceError = true;
  // fReading is cleared at once, so a late end report from the abandoned reading leaves the window
  // alone.
  fReading = false;
  // The report came from a worker that waits for it: answer after it has returned, and after the
  // wizard's own slow call on the control, if one runs.
  PostToMain(
      [this, &aControl, message = std::move(aMessage)] {
        // A completion with no work runs after any task already queued, so the control is closed
        // only once the wizard's own slow call on it has returned. fHandlingDeviceError blocks
        // repeated reports until the wizard has restarted.
        fTasks.Run(nullptr, [this, &aControl, message](std::exception_ptr) {
          aControl.Close();
          SetBusy(false);
          ShowMessage(message, mtWarning);
          StartWork();
          fHandlingDeviceError = false;
        });
      },
      this);
}

// --- Window ----------------------------------------------------------------------------------

TReaderMasterForm::TPage TReaderMasterForm::CurrentPage() const {
  return static_cast<TPage>(fPages->currentIndex());
}

void TReaderMasterForm::SetPage(TPage aPage) {
  fPages->setCurrentIndex(aPage);
  // The language and About buttons are offered only on the start page. Preview is hidden on every
  // page except the parameter and reading pages.
  fLangButton->setVisible(aPage == pgStart);
  fAboutButton->setVisible(aPage == pgStart);
  if (aPage != pgParam && aPage != pgReading) fPreviewButton->hide();
  UpdateHelpContext();
}

void TReaderMasterForm::UpdateHelpContext() {
  switch (CurrentPage()) {
    case pgStart:
      fHelpContext = 7100;
      break;
    // The record list keeps whatever help context was in force before.
    case pgMultiFile:
      break;
    case pgInfo: {
      const int tab = fInfoTabs->currentIndex();
      // The tab index follows the order in which the constructor added the tabs: 0 record, 1
      // patient card, 2 recorder.
      fHelpContext = tab == 1 ? 7220 : tab == 2 ? 7230 : 7210;
      break;
    }
    case pgParam:
      fHelpContext = 7300;
      break;
    case pgReading:
      fHelpContext = 7400;
      break;
    case pgFinish:
      fHelpContext = 7500;
      break;
  }
}

void TReaderMasterForm::ShowHelp() {
  if (fHelpFile.empty()) {
    Log("master: no help file");
    return;
  }
  fOpenUrl(HelpTopicUrl(fHelpFile, fHelpContext));
}

void TReaderMasterForm::ShowAbout() {
  TAboutForm about(this);
  LocalizeWidget(about);
  about.ShowVersion();
  about.exec();
}

void TReaderMasterForm::ToggleLog() {
  fLogMemo->setVisible(!fLogMemo->isVisible());
  // Only the height changes, and the width the user chose is kept.
  resize(width(), fLogMemo->isVisible() ? cLogShownHeight : cLogHiddenHeight);
}

void TReaderMasterForm::Log(const std::string& aLine) {
  const QString line = ToQt(aLine);
  // The line is converted first and then queued to this window, so Log can be called from any
  // thread. RemoveQueued in the destructor drops lines still waiting.
  Queue([this, line] { fLogMemo->appendPlainText(line); }, this);
}

void TReaderMasterForm::ShowMessage(const std::string& aText, int aType) {
  MessageDlgEx(this, aText, static_cast<TMsgDlgType>(aType), {mbOK});
}

void TReaderMasterForm::SetBusy(bool aBusy) {
  // Qt keeps override cursors on a stack, so an unchanged state returns early. This keeps each
  // restore matched to one set.
  if (aBusy == fBusy) return;
  fBusy = aBusy;
  if (aBusy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TReaderMasterForm::SetLangCode(int aCode) {
  if (!WriteLangCode(aCode)) Log("master: the settings file cannot be written");
  const TLanguageChoice choice = LanguageOfCode(aCode);
  fLangButton->setText(ToQt(choice.Caption));
  for (int i = 0; i < 3; ++i) fLangActions[i]->setChecked(i == choice.Language);
  if (!LoadLanguage(choice.ResourceName)) Log("master: the language table cannot be read");
  // The whole window is relocalized. The help file is then chosen for the new language, and
  // ApplyOwnCaptions runs last so that its captions are not overwritten.
  LocalizeWidget(*this);
  fHelpFile = HelpFileFor(ResStr(100), fHelpFile);
  ApplyOwnCaptions();
}

void TReaderMasterForm::ApplyOwnCaptions() {
  fParamPage->SaveOriginalInvFileCB->setText("BSE");
  fParamPage->SaveOriginalInvFileCB->setToolTip(Text(cBseHintId));
  fFinishPage->OpenInvRB->setText(Text(2841));
  fNextButton->setText(Text(CurrentPage() == pgFinish ? 2184 : 2103));
  // On the start page the connection texts are rebuilt in the new language.
  if (CurrentPage() == pgStart && (IsUsbSelected() || IsBleSelected())) UpdateConnectionInfo(false);
}

void TReaderMasterForm::closeEvent(QCloseEvent* aEvent) {
  if (fInProcess) {
    // Closing during a reading asks to cancel it, as the Cancel button does.
    CancelBtnClick();
    aEvent->ignore();
    return;
  }
  // A running slow call would return into a destroyed window, so the close is tried again from its
  // completion.
  if (!fTasks.Idle()) {
    // A slow call on a control is running: close once it has returned.
    fTasks.Run(nullptr, [this](std::exception_ptr) { close(); });
    aEvent->ignore();
    return;
  }
  aEvent->accept();
}

void TReaderMasterForm::SetRecordsFolder(const std::string& aFolder) {
  // The folder is always stored with a trailing delimiter.
  fRecordsFolder = IncludeTrailingPathDelimiter(aFolder);
}

void TReaderMasterForm::SetFreeSpaceProbe(std::function<int64_t(const std::string&)> aProbe) {
  fFreeSpace = std::move(aProbe);
}

void TReaderMasterForm::SetUrlOpener(std::function<void(const QUrl&)> aOpener) {
  fOpenUrl = std::move(aOpener);
}

void TReaderMasterForm::SetPreviewOpener(TPreviewOpener aOpener) {
  fOpenPreview = std::move(aOpener);
}

std::string TReaderMasterForm::InvFileName(const TInvInfo& D) const {
  // The name depends on the folder mode and the records folder, so it changes when either one
  // changes.
  return GetInvFileName(D, fFolderMode, fRecordsFolder);
}

bool TReaderMasterForm::IsInvPresent(const TInvInfo& D) const {
  return ::IsInvPresent(D, fFolderMode, fRecordsFolder);
}
