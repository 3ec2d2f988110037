#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "readers/InvestigationInfo.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QRadioButton;
class QStackedWidget;

// The start page: the connection type, what its discovery found, and the devices to choose
// from (recorders, then for USB the archive folders) with the actions on archive folders.
class TStartPage : public QWidget {
  Q_OBJECT
 public:
  explicit TStartPage(QWidget* aParent = nullptr);

  // Rebuilds the device list (captions: the devices' names); the entry at aFocus (when valid) is
  // focused and selected.
  void FillDeviceList(const std::vector<TDeviceInfo>& aDevices, int aFocus);
  // The focused entry, -1 when none.
  int FocusedDevice() const;
  QString DeviceCaption(int aIndex) const;

  QRadioButton* const rbUsbDiscoverMode;
  QRadioButton* const rbBleDiscoverMode;
  QStackedWidget* const ConnectionModeInfoPages;
  QLabel* const UsbInfoLabel;
  QLabel* const BleInfoLabel;
  QLabel* const LabelDeviceList;
  QListWidget* const DeviceListView;
  QAction* const actArchNew;
  QAction* const actArchEdit;
  QAction* const actArchDel;
  QAction* const actSelectDevice;
  QAction* const actRefresh;

 signals:
  // A double click on a device.
  void deviceActivated();
  // The focused or selected device changed.
  void deviceChanged();

 private:
  QMenu* fDeviceMenu;
};
