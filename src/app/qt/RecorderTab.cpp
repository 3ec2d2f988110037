/*
 * Builds the recorder tab: a fixed-size picture on the left and a form of bold, selectable value
 * labels on the right. FillRecorderPage looks the record's model up in the recorder catalogue. It
 * takes the model, serial number and memory from the record, and the options, indicator, interface
 * and manufacturer from the catalogue row. It then sets the picture for that row's model name when
 * one exists.
 */
#include "app/qt/RecorderTab.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "app/NV2Recoders.h"
#include "app/qt/RecorderPictures.h"
#include "localization/yConsts.h"

namespace {

QString ToQt(const std::string& aText) {
  return QString::fromStdString(aText);
}

// Values are bold, wrap, and can be selected with the mouse for copying, for example the serial
// number.
QLabel* Value(const char* aName) {
  auto* label = new QLabel;
  label->setObjectName(aName);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  label->setWordWrap(true);
  return label;
}

QLabel* Caption(const char* aName) {
  auto* label = new QLabel;
  label->setObjectName(aName);
  return label;
}

}  // namespace

TRecorderTab::TRecorderTab(QWidget* aParent)
    : QWidget(aParent),
      fPicture(new QLabel),
      fModel(Value("ModelValueLabel")),
      fNumber(Value("NumberValueLabel")),
      fManufacturer(Value("ManufacturerValueLabel")),
      fOptions(Value("OptionsValueLabel")),
      fIndication(Value("IndicationValueLabel")),
      fMemory(Value("MemoryValueLabel")),
      fInterface(Value("InterfaceValueLabel")) {
  setObjectName("RegSheet");
  fPicture->setObjectName("RecorderImage");
  // The box is sized for the widest picture, 229 x 200, so narrower pictures sit centred without
  // the layout shifting.
  fPicture->setFixedSize(229, 200);
  fPicture->setAlignment(Qt::AlignCenter);

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setVerticalSpacing(8);
  form->addRow(Caption("ModelLabel"), fModel);
  form->addRow(Caption("NumberLabel"), fNumber);
  form->addRow(Caption("ManufacturerLabel"), fManufacturer);
  form->addRow(Caption("OptionsLabel"), fOptions);
  form->addRow(Caption("IndicationLabel"), fIndication);
  form->addRow(Caption("MemoryLabel"), fMemory);
  form->addRow(Caption("InterfaceLabel"), fInterface);
  auto* firmware = Caption("FirmwareLabel");
  // The firmware row has a caption but no value, and stays hidden.
  firmware->hide();
  form->addRow(firmware);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(fPicture, 0, Qt::AlignTop);
  layout->addSpacing(12);
  layout->addLayout(form, 1);
}

void TRecorderTab::FillRecorderPage(const TInvInfo& D) {
  int32_t index = 0;
  // SearchByModel also reports the catalogue position in index. Positions below cOwnRecorderCount
  // are treated as this system's own models.
  const TnvRecoderInfo row = RecoderManager().SearchByModel(D.RecorderModel, index);
  fModel->setText(ToQt(D.RecorderModel));
  fNumber->setText(ToQt(D.RecorderSerialNo));
  // For own models the manufacturer is the fixed resource text, not the catalogue's field.
  fManufacturer->setText(ToQt(index < cOwnRecorderCount ? ResStr(952) : row.rManufacturer));
  fOptions->setText(ToQt(row.rParameters));
  fIndication->setText(ToQt(row.rIndicator));
  fInterface->setText(ToQt(row.rInterface));
  // The record gives the size in MB, and it is shown after a localized caption, for example
  // "<caption>, 64 MB".
  fMemory->setText(QString("%1, %2 MB").arg(ToQt(ResStr(950))).arg(D.RecoderMemory));
  // A model without a picture leaves the previous one.
  const std::string picture = RecorderPictureName(row.rModelName);
  if (HasRecorderPicture(picture)) fPicture->setPixmap(RecorderPicture(picture));
}
