/*
 * Shows which signals a record holds as a five-row grid of coloured mark, name and state text. The
 * constructor builds the rows in the order of cSignals and shows a default-constructed TInvInfo
 * once. ShowModes then sets each row: the function flags enable the mark and name, and the
 * presence flags set and enable the value. The ECG row shows a channel count instead.
 */
#include "app/qt/ModesPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "localization/yConsts.h"

namespace {

struct TSignalRow {
  const char* Name;
  QColor Colour;
};

// The rows in order: ECG, respiration, blood pressure, SpO2, pacemaker.
constexpr int cEcg = 0;

// The order must match the functions and present arrays in ShowModes, and the five entries match
// the loop bounds and the size of fRows.
const TSignalRow cSignals[] = {{"ECG", QColor(46, 160, 67)},
                               {"ReSp", QColor(45, 120, 210)},
                               {"BP", QColor(210, 50, 50)},
                               {"SpO2", QColor(140, 70, 190)},
                               {"PM", QColor(230, 140, 20)}};

// The mark's outline is black for a function the recorder offers, grey otherwise.
QPixmap Mark(const QColor& aColour, bool aFunction) {
  QPixmap pixmap(14, 14);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(aFunction ? QColor(0, 0, 0) : QColor(128, 128, 128), 1.5));
  // A function the recorder lacks gets a paler fill as well as the grey outline.
  p.setBrush(aFunction ? aColour : aColour.lighter(170));
  p.drawRoundedRect(QRectF(1, 1, 12, 12), 3, 3);
  return pixmap;
}

QString OnOff(bool aOn) {
  return QString::fromStdString(ResStr(aOn ? 3085 : 3086));
}

}  // namespace

TModesPanel::TModesPanel(QWidget* aParent) : QWidget(aParent) {
  setObjectName("ModesPanel");
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  for (int i = 0; i < 5; ++i) {
    TRow& row = fRows[static_cast<size_t>(i)];
    row.Mark = new QLabel;
    row.Name = new QLabel(cSignals[i].Name);
    row.Value = new QLabel;
    row.Name->setObjectName(QString("Mode%1Label").arg(i));
    row.Value->setObjectName(QString("Mode%1Value").arg(i));
    grid->addWidget(row.Mark, i, 0);
    grid->addWidget(row.Name, i, 1);
    grid->addWidget(row.Value, i, 2);
  }
  grid->setColumnStretch(2, 1);
  // Filling the rows once here gives every label a pixmap and a text before any record is shown.
  ShowModes(TInvInfo{});
}

void TModesPanel::ShowModes(const TInvInfo& D) {
  const bool functions[] = {D.hasECGFunction, D.hasSpiroFunction, D.hasBPFunction,
                            D.hasSpO2Function, D.hasPMFunction};
  const bool present[] = {D.hasECG, D.hasSpiro, D.hasBP, D.hasSpO2, D.hasPM};
  for (int i = 0; i < 5; ++i) {
    TRow& row = fRows[static_cast<size_t>(i)];
    row.Mark->setPixmap(Mark(cSignals[i].Colour, functions[i]));
    row.Mark->setEnabled(functions[i]);
    row.Name->setEnabled(functions[i]);
    row.Value->setText(OnOff(present[i]));
    row.Value->setEnabled(present[i]);
  }
  // The ECG row overrides the loop's text: the channel count followed by a language-table word
  // when ECG is present, else the off text. Its value stays enabled whenever the recorder offers
  // ECG, whereas presence decides for the other rows.
  TRow& ecg = fRows[cEcg];
  if (D.hasECG)
    ecg.Value->setText(
        QString("%1 %2").arg(D.EcgChannelCount).arg(QString::fromStdString(ResStr(3087))));
  else
    ecg.Value->setText(OnOff(false));
  ecg.Value->setEnabled(D.hasECGFunction);
}
