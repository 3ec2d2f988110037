/*
 * Builds the Param page from three groups: one with the format check boxes, the subfolder choice
 * and the records folder, one with the filter options, and one with the pacemaker options.
 * ShowFolderMode and FolderMode translate between TSaveFolderMode and a tick box plus a two-item
 * list. The box's toggled signal keeps the list enabled only while the box is ticked. The controls
 * are public, so callers read and set them directly.
 */
#include "app/qt/ParamPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QCheckBox* CheckBox(const char* aName) {
  auto* box = new QCheckBox;
  box->setObjectName(aName);
  return box;
}

QComboBox* ComboBox(const char* aName, const QStringList& aItems) {
  auto* box = new QComboBox;
  box->setObjectName(aName);
  box->addItems(aItems);
  return box;
}

}  // namespace

// The helpers create unparented controls that the layouts below reparent to the page. The folder
// list's item order is what ShowFolderMode and FolderMode rely on: index 0 means date, index 1
// means name.
TParamPage::TParamPage(QWidget* aParent)
    : QWidget(aParent),
      SaveOriginalInvFileCB(CheckBox("SaveOriginalInvFileCB")),
      EdfCheckBox(CheckBox("EdfCheckBox")),
      FolderModeCheckBox(CheckBox("FolderModeCheckBox")),
      FolderModeComboBox(ComboBox("FolderModeComboBox", {"date", "name"})),
      FilterGroupBox(new QGroupBox),
      PacemakerGroupBox(new QGroupBox),
      FilterAdsCB(CheckBox("FilterAdsCB")),
      FilterHfCB(CheckBox("FilterHfCB")),
      Filter50CB(CheckBox("Filter50CB")),
      PacemakerCB(CheckBox("PacemakerCB")),
      BitRateCB(CheckBox("BitRateCB")),
      BitRateComboBox(ComboBox("BitRateComboBox", {"8", "12", "16"})),
      fRecordsFolder(new QLabel) {
  setObjectName("Param");
  auto* data = new QGroupBox;
  data->setObjectName("DataGroupBox");
  auto* formats = new QVBoxLayout;
  formats->addWidget(SaveOriginalInvFileCB);
  formats->addWidget(EdfCheckBox);
  auto* folderMode = new QHBoxLayout;
  folderMode->addWidget(FolderModeCheckBox);
  folderMode->addWidget(FolderModeComboBox);
  folderMode->addStretch();
  // Connected before any state is set, so every later change of the tick also enables or disables
  // the list.
  connect(FolderModeCheckBox, &QCheckBox::toggled, FolderModeComboBox, &QComboBox::setEnabled);

  auto* folderCaption = new QLabel;
  folderCaption->setObjectName("RecordsFolderCaption");
  fRecordsFolder->setObjectName("RecordsFolderLabel");
  fRecordsFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fRecordsFolder->setWordWrap(true);
  auto* dataLayout = new QVBoxLayout(data);
  dataLayout->addLayout(formats);
  dataLayout->addSpacing(8);
  dataLayout->addLayout(folderMode);
  dataLayout->addSpacing(8);
  dataLayout->addWidget(folderCaption);
  dataLayout->addWidget(fRecordsFolder);

  FilterGroupBox->setObjectName("FilterGroupBox");
  auto* filters = new QVBoxLayout(FilterGroupBox);
  for (QCheckBox* box : {FilterAdsCB, FilterHfCB, Filter50CB}) filters->addWidget(box);
  PacemakerGroupBox->setObjectName("PacemakerGroupBox");
  auto* pacemaker = new QVBoxLayout(PacemakerGroupBox);
  pacemaker->addWidget(PacemakerCB);
  pacemaker->addWidget(BitRateCB);
  pacemaker->addWidget(BitRateComboBox);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(data);
  layout->addWidget(FilterGroupBox);
  layout->addWidget(PacemakerGroupBox);
  layout->addStretch();
}

void TParamPage::ShowFolderMode(TSaveFolderMode aMode) {
  // Resetting to index 0 first leaves the list on date for fmRoot, so the result does not depend
  // on the previous selection.
  FolderModeComboBox->setCurrentIndex(0);
  FolderModeCheckBox->setChecked(aMode != fmRoot);
  if (aMode != fmRoot) FolderModeComboBox->setCurrentIndex(aMode == fmName ? 1 : 0);
  // setChecked emits toggled only when the state changes, so the list's enabled state is also set
  // explicitly here.
  FolderModeComboBox->setEnabled(FolderModeCheckBox->isChecked());
}

TSaveFolderMode TParamPage::FolderMode() const {
  if (!FolderModeCheckBox->isChecked()) return fmRoot;
  // A round trip holds: ShowFolderMode(fmName) ticks the box and selects index 1, which reads back
  // as fmName. fmRoot unticks the box and reads back as fmRoot.
  return FolderModeComboBox->currentIndex() != 0 ? fmName : fmDate;
}

void TParamPage::ShowRecordsFolder(const std::string& aFolder) {
  fRecordsFolder->setText(QString::fromStdString(aFolder));
}
