#pragma once

#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "app/ControlTasks.h"
#include "app/OutputFolders.h"
#include "readers/BaseReaderControl.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class TFinishPage;
class TParamPage;
class TPatientCardTab;
class TReadingPage;
class TRecordListPage;
class TRecordTab;
class TRecorderTab;
class TStartPage;

// The two reader controls of the wizard and whether Bluetooth LE can be used on this computer.
struct TReaderControls {
  std::unique_ptr<TBaseReaderControl> Usb;
  std::unique_ptr<TBaseReaderControl> Ble;
  std::function<bool()> BleAvailable;
};

// Opens the ECG preview of a record, modally, over the given parent.
using TPreviewOpener =
    std::function<void(QWidget* aParent, TEcgSignal& aSignal, TDateTime aStartTime)>;

// The wizard window: from choosing a recorder (or an archive folder) to a record file on disk,
// in six pages (Start, MultiFile, Info, Param, Reading, Finish). It always works with the reader
// control of the chosen connection type; the controls' events drive the pages. The window only
// draws and reacts: the controls list and read on their workers, and the slow calls the wizard
// makes on them run on its own worker (TControlTasks).
class TReaderMasterForm : public QWidget {
  Q_OBJECT
 public:
  enum TPage { pgStart, pgMultiFile, pgInfo, pgParam, pgReading, pgFinish };

  explicit TReaderMasterForm(TReaderControls aControls, QWidget* aParent = nullptr);
  ~TReaderMasterForm() override;

  // Applies the language, shows the start page and starts discovery on the chosen connection.
  void StartWork();
  // Applies an interface language (9 English, 22 Ukrainian, any other Russian) and stores it.
  void SetLangCode(int aCode);

  TPage CurrentPage() const;
  // The reader control of the chosen connection type; raises when none is chosen.
  TBaseReaderControl& ActiveControl();
  TBaseReaderControl& UsbControl() { return *fUSBControl; }
  TBaseReaderControl& BleControl() { return *fBleControl; }
  // No slow call on a control is running and nothing that follows one is pending.
  bool TasksIdle() const { return fTasks.Idle(); }
  // The help context of what the window shows.
  int HelpContext() const { return fHelpContext; }
  const std::string& HelpFile() const { return fHelpFile; }

  // Where the records go (default: the folder "records" beside the program).
  void SetRecordsFolder(const std::string& aFolder);
  const std::string& RecordsFolderPath() const { return fRecordsFolder; }
  // How the free space of a record's drive is measured (tests simulate a full disk).
  void SetFreeSpaceProbe(std::function<int64_t(const std::string&)> aProbe);
  // How folders and help pages are opened (default: the desktop's file browser and browser).
  void SetUrlOpener(std::function<void(const QUrl&)> aOpener);
  void SetPreviewOpener(TPreviewOpener aOpener);

 protected:
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  // Start page and discovery.
  void UpdateConnectionInfo(bool aClear);
  void HDeviceListUpdated();
  void FillDeviceList();
  void StartDiscovery();
  void DiscoverEvent();
  void ChooseConnection(int32_t aDevMode);
  void SelectDeviceEvent();
  void DeviceListViewChange();
  void ArchNew();
  void ArchEdit();
  void ArchDel();
  // The folder the user picks, with a trailing delimiter; empty when cancelled.
  std::string ChooseFolder(const std::string& aStartPath);

  // Next and Back.
  void NextBtnClick();
  void PredBtnClick();
  // Back from the record list (or the Info page of a device with one record): discovery again.
  void BackToStart();
  void CancelBtnClick();
  void SelectDevice();
  void SelectUsbDevice();
  void SelectBleDevice();
  bool HasRecordChoice();
  void HUsbInvListUpdated();
  void HBleInvListUpdated();
  // Asks the Bluetooth LE recorder to change its state, then lists its records again.
  void RunBleRecorderTask(const std::string& aTaskLog, std::function<void()> aChange);
  void FillRecordList();
  void SelectRecord();
  // Selects record aIndex of the active control on the worker, then shows its Info page.
  void SelectInvAndShowInfo(int32_t aIndex, std::function<bool()> aHasRecord);
  void ShowInfo(const TInvInfo& D, bool aHasRecord);
  void ShowRecordPage(const TInvInfo& D, bool aHasRecord);
  void DelInvBtnClick();

  // Param, Reading and Finish pages.
  void SetupTransfer();
  void LoadTransferSetup();
  void CheckParams();
  void StoreTransferSetup();
  void TransferData();
  void HTransferProgressUpdate(TProgressEventMode aMode, int32_t aValue, bool& aCanceled);
  void ShowFinish();
  void FinishWizard();
  void ShowPreview();

  // Device errors, reported by the controls while a worker waits: the window reacts after the
  // report has returned.
  void HUsbDeviceError();
  void HBleDeviceError();
  void ReactToDeviceError(TBaseReaderControl& aControl, std::string aMessage);

  // Window.
  void SetPage(TPage aPage);
  void UpdateHelpContext();
  void ShowHelp();
  void ShowAbout();
  void ToggleLog();
  void Log(const std::string& aLine);
  void ShowMessage(const std::string& aText, int aType);
  void SetBusy(bool aBusy);
  void ApplyOwnCaptions();
  bool IsUsbSelected() const;
  bool IsBleSelected() const;
  std::string InvFileName(const TInvInfo& D) const;
  bool IsInvPresent(const TInvInfo& D) const;

  // The controls' events reach these on the main thread.
  TNotifyEvent OnMainThread(void (TReaderMasterForm::*aHandler)());

  std::unique_ptr<TBaseReaderControl> fUSBControl;
  std::unique_ptr<TBaseReaderControl> fBleControl;
  std::function<bool()> fBleAvailable;
  TSaveFolderMode fFolderMode = fmRoot;
  bool fNeedFillPC = false;
  bool fInProcess = false;
  bool fCancel = false;
  // A reading was started and has not ended (nor been given up after a device error).
  bool fReading = false;
  // The files the running reading is to leave, as they were before it.
  TReadingOutputs fOutputs;
  // The record file of an earlier reading that the running reading replaces; empty when none.
  std::string fReplacedRecord;
  int64_t fStartTime = 0;
  // A device error is being answered; further reports are only logged.
  bool fHandlingDeviceError = false;
  bool fBusy = false;
  int fHelpContext = 7100;
  std::string fHelpFile;
  std::string fRecordsFolder;
  std::function<int64_t(const std::string&)> fFreeSpace;
  std::function<void(const QUrl&)> fOpenUrl;
  TPreviewOpener fOpenPreview;
  // Ends the waits of workers that hand events to this window while it closes.
  std::stop_source fClosing;
  TControlTasks fTasks;

  QStackedWidget* fPages;
  TStartPage* fStartPage;
  TRecordListPage* fRecordListPage;
  QTabWidget* fInfoTabs;
  TRecordTab* fRecordTab;
  TPatientCardTab* fPatientCard;
  TRecorderTab* fRecorderTab;
  TParamPage* fParamPage;
  TReadingPage* fReadingPage;
  TFinishPage* fFinishPage;
  QPushButton* fPreviewButton;
  QPushButton* fLangButton;
  QPushButton* fAboutButton;
  QPushButton* fLogButton;
  QPushButton* fBackButton;
  QPushButton* fNextButton;
  QPushButton* fCancelButton;
  QMenu* fLangMenu;
  QAction* fLangActions[3];
  QPlainTextEdit* fLogMemo;
};
