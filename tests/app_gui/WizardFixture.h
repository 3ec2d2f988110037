#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecorderModel.h"
#include "VirtualUsbServer.h"
#include "app/qt/nvReaderMaster.h"
#include "readers/BaseReaderControl.h"

using TBytes = std::vector<uint8_t>;

// A one-channel record of synthetic ECG at 250 Hz.
TBytes MakeRecord(const std::string& aPatient, int64_t aSeconds,
                  const std::string& aModel = "RX-140", uint8_t aStopStatus = 6);

// A Bluetooth LE recorder as the wizard sees it through a reader control: one recorder, one
// record, an operation mode and a recording state the test sets. It answers at once, on the main
// thread, as the control's events arrive there.
class TScriptedBleControl : public TBaseReaderControl {
 public:
  bool PreviewEnabled() override { return false; }
  void UpdateDeviceList() override;
  void UpdateInvList() override;
  bool hasRecord(int32_t aIndex) override { return aIndex == 0; }
  bool InRecording() override { return Recording; }
  bool IsHolterOperationMode() override { return Holter; }
  void SetHolterOperationMode(bool aSync) override;
  void StopRecording() override;

  bool Holter = true;
  bool Recording = false;
  int ModeChanges = 0;
  int RecordingsStopped = 0;
  int Discoveries = 0;
  TBytes Record;
};

// Each test: a virtual USB bus and settings of its own, a records folder, recorders it plugs in,
// and the wizard window with the real USB reader control. Messages are answered by the test.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Serves the record from a new virtual USB recorder.
  TRecorderModel& PlugRecorder(const TBytes& aRecord, const TRecorderFaults& aFaults = {});
  // The wizard with the real USB control and the scripted Bluetooth LE one, or with these.
  void OpenWizard();
  void OpenWizard(TReaderControls aControls);
  // Processes the window's events until aCondition holds; false after aTimeoutMs.
  bool WaitFor(const std::function<bool()>& aCondition, int aTimeoutMs = 30000);
  bool WaitForPage(TReaderMasterForm::TPage aPage, int aTimeoutMs = 30000);
  template <typename T>
  T* Find(const char* aName) {
    return fWizard->findChild<T*>(aName);
  }
  QPushButton* Button(const char* aName) { return Find<QPushButton>(aName); }
  void Next();
  // Next, then the page it leads to; false when it does not come.
  bool NextTo(TReaderMasterForm::TPage aPage, int aTimeoutMs = 30000);
  // The next message is answered with the button of this caption (accelerator marks ignored);
  // unanswered messages take their first button.
  void Answer(const QString& aCaption);
  // Runs nvreader-cli read into a folder of its own; returns that folder.
  std::filesystem::path ReadWithCli(const std::vector<std::string>& aOptions);

  std::filesystem::path fRoot, fRecords;
  std::vector<std::unique_ptr<TRecorderModel>> fModels;
  std::vector<std::unique_ptr<TVirtualUsbServer>> fServers;
  std::unique_ptr<TReaderMasterForm> fWizard;
  TScriptedBleControl* fBle = nullptr;
  bool fBleAvailable = false;
  std::deque<QString> fAnswers;
  std::vector<std::string> fMessages;
  std::vector<QUrl> fOpenedUrls;
};

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& aFolder);
TBytes ReadBytes(const std::filesystem::path& aFile);
