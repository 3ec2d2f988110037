/*
 * Builds the start page: two exclusive radio buttons for the connection type, a stacked info text
 * for each type, and the device list with archive-folder tool buttons and a context menu. The page
 * holds no device data of its own. FillDeviceList rebuilds the list from whatever the caller
 * passes, and the caller maps the focused row back to a device by index. Selection changes and
 * double clicks are passed on as deviceChanged and deviceActivated.
 */
#include "app/qt/StartPage.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <string>

namespace {

QAction* Action(const char* aName, QObject* aParent) {
  auto* action = new QAction(aParent);
  action->setObjectName(aName);
  return action;
}

QToolButton* ActionButton(QAction* aAction, QStyle::StandardPixmap aIcon) {
  // The icon is set on the action, so every widget that shows this action uses the same icon.
  aAction->setIcon(QApplication::style()->standardIcon(aIcon));
  auto* button = new QToolButton;
  button->setDefaultAction(aAction);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  return button;
}

QWidget* InfoPage(const char* aName, QLabel* aLabel, const char* aLabelName) {
  auto* page = new QWidget;
  page->setObjectName(aName);
  aLabel->setObjectName(aLabelName);
  auto* layout = new QVBoxLayout(page);
  // Margins are removed so that the info text lines up with the radio buttons above it.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(aLabel);
  return page;
}

}  // namespace

TStartPage::TStartPage(QWidget* aParent)
    : QWidget(aParent),
      rbUsbDiscoverMode(new QRadioButton),
      rbBleDiscoverMode(new QRadioButton),
      ConnectionModeInfoPages(new QStackedWidget),
      UsbInfoLabel(new QLabel),
      BleInfoLabel(new QLabel),
      LabelDeviceList(new QLabel),
      DeviceListView(new QListWidget),
      actArchNew(Action("actArchNew", this)),
      actArchEdit(Action("actArchEdit", this)),
      actArchDel(Action("actArchDel", this)),
      actSelectDevice(Action("actSelectDevice", this)),
      actRefresh(Action("actRefresh", this)),
      fDeviceMenu(new QMenu(this)) {
  setObjectName("Start");
  rbUsbDiscoverMode->setObjectName("rbUsbDiscoverMode");
  rbBleDiscoverMode->setObjectName("rbBleDiscoverMode");
  // The button group makes the two radios exclusive. Parenting it to the page ties its lifetime to
  // the page.
  auto* modes = new QButtonGroup(this);
  modes->addButton(rbUsbDiscoverMode);
  modes->addButton(rbBleDiscoverMode);

  ConnectionModeInfoPages->setObjectName("ConnectionModeInfoPages");
  // The USB page is index 0 and BLE is index 1, and the main window chooses between them by those
  // indexes.
  ConnectionModeInfoPages->addWidget(InfoPage("USB", UsbInfoLabel, "UsbInfoLabel"));
  ConnectionModeInfoPages->addWidget(InfoPage("BLE", BleInfoLabel, "BleInfoLabel"));

  auto* connection = new QGroupBox;
  connection->setObjectName("ConnectionGroupBox");
  auto* radios = new QHBoxLayout;
  radios->addWidget(rbUsbDiscoverMode);
  radios->addSpacing(24);
  radios->addWidget(rbBleDiscoverMode);
  radios->addStretch();
  auto* connectionLayout = new QVBoxLayout(connection);
  connectionLayout->addLayout(radios);
  connectionLayout->addWidget(ConnectionModeInfoPages);

  LabelDeviceList->setObjectName("LabelDeviceList");
  QFont bold = LabelDeviceList->font();
  bold.setBold(true);
  LabelDeviceList->setFont(bold);
  auto* devicesHeader = new QHBoxLayout;
  devicesHeader->addWidget(LabelDeviceList, 1);
  devicesHeader->addWidget(ActionButton(actArchNew, QStyle::SP_FileDialogNewFolder));
  devicesHeader->addWidget(ActionButton(actArchEdit, QStyle::SP_DirOpenIcon));
  devicesHeader->addWidget(ActionButton(actArchDel, QStyle::SP_TrashIcon));

  DeviceListView->setObjectName("DeviceListView");
  DeviceListView->setContextMenuPolicy(Qt::CustomContextMenu);
  DeviceListView->setIconSize(QSize(20, 20));
  fDeviceMenu->setObjectName("DeviceMenu");
  fDeviceMenu->addAction(actSelectDevice);
  fDeviceMenu->addSeparator();
  fDeviceMenu->addAction(actRefresh);
  // Select is enabled only when a row is focused. The click position is in viewport coordinates,
  // so it is mapped to global coordinates before the menu pops up.
  connect(DeviceListView, &QListWidget::customContextMenuRequested, this, [this](QPoint at) {
    actSelectDevice->setEnabled(FocusedDevice() >= 0);
    fDeviceMenu->popup(DeviceListView->viewport()->mapToGlobal(at));
  });
  connect(DeviceListView, &QListWidget::itemDoubleClicked, this, &TStartPage::deviceActivated);
  // Both a change of current row and a change of selection emit deviceChanged, so one click can
  // emit it twice. Receivers must tolerate repeats.
  connect(DeviceListView, &QListWidget::currentRowChanged, this, &TStartPage::deviceChanged);
  connect(DeviceListView, &QListWidget::itemSelectionChanged, this, &TStartPage::deviceChanged);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(connection);
  layout->addSpacing(4);
  layout->addLayout(devicesHeader);
  layout->addWidget(DeviceListView, 1);
}

void TStartPage::FillDeviceList(const std::vector<TDeviceInfo>& aDevices, int aFocus) {
  DeviceListView->clear();
  const QIcon recorder = style()->standardIcon(QStyle::SP_DriveHDIcon);
  const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
  // Each device becomes one row in the given order, so row i is aDevices[i]. An archive folder
  // (archIndex 0 or more) gets a folder icon, and a recorder gets a drive icon.
  for (const TDeviceInfo& device : aDevices)
    new QListWidgetItem(device.archIndex >= 0 ? folder : recorder,
                        QString::fromStdString(device.name), DeviceListView);
  // An out-of-range focus, or an empty list, leaves no row current.
  if (aFocus >= 0 && aFocus < DeviceListView->count()) {
    DeviceListView->setCurrentRow(aFocus);
    DeviceListView->item(aFocus)->setSelected(true);
  }
}

int TStartPage::FocusedDevice() const {
  return DeviceListView->currentRow();
}

QString TStartPage::DeviceCaption(int aIndex) const {
  const QListWidgetItem* item = DeviceListView->item(aIndex);
  // An index with no row gives an empty caption, which callers read as "no such device".
  return item ? item->text() : QString();
}
