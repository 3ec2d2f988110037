/*
 * Builds the controls laid over the signal view: value panels for amplitude and speed, one movable
 * label per channel, and measuring rulers. Each container keeps its widgets on a parent widget and
 * applies its visibility, parent and top-left corner to the list that Controls returns. A value
 * panel holds a scale as an index k with factor 2^(k-1); its plus and minus buttons, popup menu
 * and slider all end in ChangeIndex, which brings the other inputs in line, announces the index
 * and updates the caption. The ruler list owns its rulers and keeps each one's scale in step with
 * the amplitude or speed scale set on it.
 */
#include "preview/ksSigControls.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "platform/Numeric.h"
#include "platform/qt/QtText.h"

namespace {

constexpr int cRsAmpFormat = 2140;
constexpr int cRsSpeedFormat = 2141;
constexpr int cRsDeleteMeasure = 2146;
constexpr int cRsDeleteAllMeasures = 2147;
constexpr int cRsSpeedHint = 2148;
constexpr int cRsAmpHint = 2149;

// Sizes of the value panels.
constexpr int cPanelHeight = 16;
constexpr int cMinLabelWidth = 48;
constexpr int cStepWidth = 15;
constexpr int cCaptionPadding = 10;
constexpr int cTrackBarHeight = 15;

// Channel labels.
constexpr int cLabelWidth = 40;
constexpr int cLabelHeight = 20;
constexpr int cLabelRound = 4;

constexpr const char* cChannelNames[cChannelValueCount] = {
    "I",   "II",  "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6",   "Ch1", "Ch2",
    "Ch3", "Ch4", "Ch5", "R",   "L",   "C1",  "C2", "C3", "C4", "C5", "C6", "Resp", "SpO2"};

}  // namespace

// Index 1 is factor 1, index 0 is 0.5 and index 3 is 4.
double ScaleFactorOfIndex(double aIndex) {
  return std::exp2(aIndex - 1);
}

double ScaleIndexOfFactor(double aFactor) {
  // A factor that is zero or negative maps to index 0, that is factor 0.5.
  return aFactor > 0 ? 1 + std::log2(aFactor) : 0;
}

// --- TksBaseControlContainer ---------------------------------------------------------------------

TksBaseControlContainer::TksBaseControlContainer(QWidget* aParent)
    : QObject(aParent), fParentClass(aParent), fParent(aParent) {}

void TksBaseControlContainer::SetVisible(bool aVisible) {
  // Kept so that a later SetParent, or a ruler added afterwards, takes the same visibility.
  fVisible = aVisible;
  for (QWidget* control : Controls()) control->setVisible(aVisible);
}

void TksBaseControlContainer::SetParent(QWidget* aParent) {
  fParent = aParent;
  for (QWidget* control : Controls()) {
    control->setParent(aParent);
    // Qt hides a widget when it is moved to a new parent, so its visibility is set again.
    control->setVisible(fVisible);
  }
}

// Only the corner is kept; each container sizes its own widgets.
void TksBaseControlContainer::SetBounds(int aLeft, int aTop, int, int) {
  fLeft = aLeft;
  fTop = aTop;
}

// --- TksBaseLbPanel ------------------------------------------------------------------------------

TksBaseLbPanel::TksBaseLbPanel(QWidget* aParent) : TksBaseControlContainer(aParent) {
  fLabel = new TyLbBtn(aParent);
  fIncBt = new TyLbBtn(aParent);
  fDecBt = new TyLbBtn(aParent);
  fIncBt->setText("+");
  fDecBt->setText("-");
  for (TyLbBtn* button : {fLabel, fIncBt, fDecBt}) {
    button->SetRound(3);
    button->SetSourceAlpha(255);
  }
  fTrackBar = new QSlider(Qt::Horizontal, aParent);
  fTrackBar->setRange(0, 100);
  fTrackBar->setTickInterval(5);
  fTrackBar->setTickPosition(QSlider::TicksBelow);
  fTrackBar->hide();
  fPopup = new QMenu(aParent);
  fPopupGroup = new QActionGroup(fPopup);
  // Optional exclusion lets no item be checked, which ShowIndex relies on for an index between two
  // items.
  fPopupGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (int item = 0; item < cItemCount; ++item) {
    QAction* action = fPopup->addAction(QString());
    action->setCheckable(true);
    fPopupGroup->addAction(action);
    // Item i stands for index i - 1.
    connect(action, &QAction::triggered, this, [this, item] { ChooseItem(item); });
  }
  connect(fIncBt, &QAbstractButton::clicked, this, &TksBaseLbPanel::StepUp);
  connect(fDecBt, &QAbstractButton::clicked, this, &TksBaseLbPanel::StepDown);
  connect(fLabel, &QAbstractButton::clicked, this, &TksBaseLbPanel::OpenPopup);
  connect(fTrackBar, &QSlider::valueChanged, this, &TksBaseLbPanel::TrackTo);
}

// Runs from each derived constructor, after the base has built the items, so that the captions
// come from the derived ValueCaption.
void TksBaseLbPanel::FillPopup() {
  const QList<QAction*> items = fPopupGroup->actions();
  for (int item = 0; item < cItemCount; ++item) {
    // Item 0 shows factor 2^-2, item 1 factor 0.5, item 2 factor 1.
    items[item]->setText(ValueCaption(ScaleFactorOfIndex(item - 1)));
  }
  // Item 2 is index 1, factor 1, the starting value that the label shows next.
  items[1 + 1]->setChecked(true);
  fLabel->setText(ValueCaption(1));
  Arrange();
}

std::vector<QWidget*> TksBaseLbPanel::Controls() const {
  return {fLabel, fIncBt, fDecBt};
}

// Counts the label and both step buttons only; the slider and any extra button lie outside it.
int TksBaseLbPanel::Width() const {
  return fLabel->width() + fIncBt->width() + fDecBt->width();
}

void TksBaseLbPanel::Arrange() {
  // The label is wide enough for the widest caption it can show.
  const QFontMetrics metrics(fLabel->font());
  int width = cMinLabelWidth;
  // Sizing for every whole index from fMin to fMax keeps the buttons from shifting as the value
  // changes.
  for (int k = fMin; k <= fMax; ++k) {
    width = std::max(
        width, metrics.horizontalAdvance(ValueCaption(ScaleFactorOfIndex(k))) + cCaptionPadding);
  }
  fLabel->setGeometry(fLeft, fTop, width, cPanelHeight);
  fIncBt->setGeometry(fLeft + width, fTop, cStepWidth, cPanelHeight);
  fDecBt->setGeometry(fLeft + width + cStepWidth, fTop, cStepWidth, cPanelHeight);
  // The slider lies under the panel with the panel's width and is hidden from construction.
  fTrackBar->setGeometry(fLeft, fTop + cPanelHeight, Width(), cTrackBarHeight);
}

void TksBaseLbPanel::SetBounds(int aLeft, int aTop, int aWidth, int aHeight) {
  TksBaseControlContainer::SetBounds(aLeft, aTop, aWidth, aHeight);
  Arrange();
}

void TksBaseLbPanel::SetLeft(int aLeft) {
  fLeft = aLeft;
  Arrange();
}

void TksBaseLbPanel::SetTop(int aTop) {
  fTop = aTop;
  Arrange();
}

void TksBaseLbPanel::SetCaption(const QString& aCaption) {
  fLabel->setText(aCaption);
  Arrange();
}

void TksBaseLbPanel::SetHint(const QString& aHint) {
  fLabel->setToolTip(aHint);
}

int TksBaseLbPanel::CheckedItem() const {
  const QList<QAction*> items = fPopupGroup->actions();
  for (int item = 0; item < items.size(); ++item) {
    if (items[item]->isChecked()) return item;
  }
  return -1;
}

void TksBaseLbPanel::SetValue(double aFactor) {
  ChangeIndex(ScaleIndexOfFactor(aFactor));
}

void TksBaseLbPanel::StepUp() {
  // A fractional value from the slider first rounds to a whole index: 2.5 rounds to 2 and steps up
  // to 3.
  const double k = static_cast<double>(RoundHalfEven(fScaleValue) + 1);
  // At the end of the range the click does nothing.
  if (k <= fMax) ChangeIndex(k);
}

void TksBaseLbPanel::StepDown() {
  const double k = static_cast<double>(RoundHalfEven(fScaleValue) - 1);
  if (k >= fMin) ChangeIndex(k);
}

void TksBaseLbPanel::ChooseItem(int aItem) {
  ChangeIndex(aItem - 1);
}

void TksBaseLbPanel::TrackTo(int aPosition) {
  // Slider positions 0 to 100 map linearly onto fMin to fMax: with fMin 0 and fMax 4, position 50
  // is index 2.
  ChangeIndex((fMax - fMin) * aPosition / 100.0 + fMin);
}

void TksBaseLbPanel::ChangeIndex(double aIndex) {
  // ShowIndex moves the slider, whose valueChanged signal comes back through TrackTo; the guard
  // drops that echo so the slider's rounded position does not replace the exact index.
  if (fLocked) return;
  fLocked = true;
  ShowIndex(aIndex);
  fLocked = false;
}

void TksBaseLbPanel::ShowIndex(double aIndex) {
  const QList<QAction*> items = fPopupGroup->actions();
  // An index between items, such as 1.5, is not whole, so no menu item is checked.
  const int item = static_cast<int>(aIndex) + 1;
  const bool whole = aIndex == std::floor(aIndex);
  for (int i = 0; i < items.size(); ++i) items[i]->setChecked(whole && i == item);
  // The slider is set from the same mapping as TrackTo, inverted: with fMin 0 and fMax 4, index 1
  // gives position 25.
  fTrackBar->setValue(static_cast<int>(RoundHalfEven((aIndex - fMin) * 100 / (fMax - fMin))));
  ApplyIndex(aIndex);
}

void TksBaseLbPanel::ApplyIndex(double aIndex) {
  // Listeners run before the caption and fScaleValue take the new index.
  AnnounceIndex(aIndex);
  fLabel->setText(ValueCaption(ScaleFactorOfIndex(aIndex)));
  fScaleValue = aIndex;
}

void TksBaseLbPanel::AnnounceIndex(double aIndex) {
  if (fOnChange) fOnChange(this, aIndex);
}

void TksBaseLbPanel::OpenPopup() {
  const QSize size = fPopup->sizeHint();
  const QPoint centre = fLabel->mapToGlobal(QPoint(fLabel->width() / 2, 0));
  // With ppUp the menu opens above the label, otherwise below it, centred on the label either way.
  const int y = fPopupPos == ppUp ? centre.y() - size.height() : centre.y() + fLabel->height();
  fPopup->popup(QPoint(centre.x() - size.width() / 2, y));
}

// --- Tks1mVLbBtn ---------------------------------------------------------------------------------

Tks1mVLbBtn::Tks1mVLbBtn(QWidget* aParent) : TyLbBtn(aParent) {}

void Tks1mVLbBtn::PaintFace(QPainter& aPainter) {
  // A step up for the first third, level for the second, back down for the last.
  const QRectF face = FaceRect();
  const double third = face.width() / 3;
  QPen pen(FontColor(), 1.5);
  aPainter.setPen(pen);
  const QPointF points[] = {{face.left(), face.bottom()},
                            {face.left() + third, face.bottom()},
                            {face.left() + third, face.top()},
                            {face.left() + 2 * third, face.top()},
                            {face.left() + 2 * third, face.bottom()},
                            {face.right(), face.bottom()}};
  aPainter.drawPolyline(points, 6);
}

// --- TksAmpPanel ---------------------------------------------------------------------------------

TksAmpPanel::TksAmpPanel(QWidget* aParent) : TksBaseLbPanel(aParent) {
  fAmp1mVBt = new Tks1mVLbBtn(aParent);
  connect(fAmp1mVBt, &QAbstractButton::clicked, this, [this] {
    if (fOn1mVClick) fOn1mVClick(this);
  });
  SetHint(RsText(cRsAmpHint));
  FillPopup();
}

QString TksAmpPanel::ValueCaption(double aFactor) const {
  // The caption shows ten times the factor with two decimals: factor 0.5 gives 5.
  return RsFormat(cRsAmpFormat, {DecimalText(10 * aFactor, 2)});
}

void TksAmpPanel::SetHeight1mV(double aPixels) {
  fHeight1mV = aPixels;
  Arrange();
}

void TksAmpPanel::SetAmpColor(const QColor& aColor) {
  fAmp1mVBt->SetFontColor(aColor);
}

void TksAmpPanel::Arrange() {
  TksBaseLbPanel::Arrange();
  // The 1 mV button's width follows the panel's value times fHeight1mV, with at least one pixel,
  // and it sits two pixels right of the panel.
  const int pulseWidth = static_cast<int>(RoundHalfEven(GetValue() * fHeight1mV));
  fAmp1mVBt->setGeometry(fLeft + Width() + 2, fTop, std::max(pulseWidth, 1), cPanelHeight);
}

std::vector<QWidget*> TksAmpPanel::Controls() const {
  std::vector<QWidget*> controls = TksBaseLbPanel::Controls();
  controls.push_back(fAmp1mVBt);
  return controls;
}

// --- TksSpeedPanel -------------------------------------------------------------------------------

TksSpeedPanel::TksSpeedPanel(QWidget* aParent) : TksBaseLbPanel(aParent) {
  SetHint(RsText(cRsSpeedHint));
  FillPopup();
}

QString TksSpeedPanel::ValueCaption(double aFactor) const {
  // The caption shows 25 times the factor with two decimals: factor 2 gives 50.
  return RsFormat(cRsSpeedFormat, {DecimalText(25 * aFactor, 2)});
}

void TksSpeedPanel::AnnounceIndex(double aIndex) {
  // The general change callback runs first, then the speed-specific one.
  TksBaseLbPanel::AnnounceIndex(aIndex);
  if (fOnSpeedChange) fOnSpeedChange(this, aIndex);
}

// --- TksChannelsLabels ---------------------------------------------------------------------------

TksChannelsLabels::TksChannelsLabels(QWidget* aParent) : TksBaseControlContainer(aParent) {
  // A label exists for every channel value from the start; Arrange shows only the selected ones.
  for (int channel = 0; channel < cChannelValueCount; ++channel) {
    auto* label = new TyMoveLabel(aParent);
    label->resize(cLabelWidth, cLabelHeight);
    label->SetRound(cLabelRound);
    label->setText(cChannelNames[channel]);
    label->hide();
    // A label that is moved reports its new top through the container's callback.
    label->fOnChangeTop = [this](TyBaseMoveLabel* aLabel) {
      auto* moved = static_cast<TyMoveLabel*>(aLabel);
      if (fOnChangeTop) fOnChangeTop(moved, moved->Top());
    };
    fLabelsList[channel] = label;
  }
}

std::vector<QWidget*> TksChannelsLabels::Controls() const {
  return {fLabelsList.begin(), fLabelsList.end()};
}

void TksChannelsLabels::SetParent(QWidget* aParent) {
  TksBaseControlContainer::SetParent(aParent);
  Arrange();
}

void TksChannelsLabels::SetSelChannels(const Tks12Channels& aChannels) {
  fSelChannels = aChannels;
  Arrange();
}

void TksChannelsLabels::SelAllChannels() {
  Tks12Channels leads;
  // Selects each channel from chI through chV6 and nothing else.
  for (int channel = chI; channel <= chV6; ++channel) leads.set(channel);
  SetSelChannels(leads);
}

void TksChannelsLabels::SetClientRect(const QRect& aRect) {
  fClientRect = aRect;
  Arrange();
}

void TksChannelsLabels::SetViewMode(TksViewMode aMode) {
  fViewMode = aMode;
  Arrange();
}

void TksChannelsLabels::SetShowVoltageScale(bool aShow) {
  fShowVoltageScale = aShow;
  Arrange();
}

void TksChannelsLabels::SetVisible(bool aVisible) {
  fVisible = aVisible;
  // Hiding happens here because Arrange returns at once while the container is hidden.
  if (!aVisible) {
    for (TyMoveLabel* label : fLabelsList) label->hide();
  }
  Arrange();
}

void TksChannelsLabels::SetColor(const QColor& aColor) {
  for (TyMoveLabel* label : fLabelsList) label->SetFaceColor(aColor);
}

void TksChannelsLabels::SetFontColor(const QColor& aColor) {
  for (TyMoveLabel* label : fLabelsList) label->SetFontColor(aColor);
}

void TksChannelsLabels::SetRectColor(const QColor& aColor) {
  for (TyMoveLabel* label : fLabelsList) label->SetRectColor(aColor);
}

void TksChannelsLabels::SetEnable(bool aEnable) {
  for (TyMoveLabel* label : fLabelsList) label->SetClickable(aEnable);
}

void TksChannelsLabels::SetMoving(bool aMoving) {
  for (TyMoveLabel* label : fLabelsList) label->SetMoving(aMoving);
}

void TksChannelsLabels::Arrange() {
  if (!fVisible) return;
  // Resp and SpO2 are taken out of the ECG count.
  const int shown = static_cast<int>(fSelChannels.count());
  const int ecg = shown - fSelChannels.test(chResp) - fSelChannels.test(chSpO2);
  // With twelve ECG channels and Resp, rows is 28 and afterEcg 26: ECG labels take c = 2, 4 and on
  // to 24, that is 1/14 to 12/14 of the height, and Resp skips from 26 to 27, half a step lower.
  const int rows = 2 * (shown + 1);
  const int afterEcg = 2 * (ecg + 1);
  const QRect& area = fClientRect;
  int c = 0;
  for (int channel = 0; channel < cChannelValueCount; ++channel) {
    TyMoveLabel* label = fLabelsList[channel];
    if (!fSelChannels.test(channel)) {
      label->hide();
      continue;
    }
    int line = 0;
    int shift = 0;
    if (fViewMode == vmMaket) {
      // Two columns of six.
      c = channel % 6 + 1;
      line = area.top() + static_cast<int>(RoundHalfEven(area.height() * c / 7.0));
      if (channel >= 6) shift = (area.width() + 5) / 2 + 5;
    } else {
      // ECG channels evenly at j / (n + 1) of the height, respiration half a step lower.
      c += 2;
      if (c == afterEcg) ++c;
      line = area.top() + static_cast<int>(RoundHalfEven(area.height() * c / double(rows)));
    }
    // V1's label reads Vx when exactly seven ECG channels are shown.
    label->setText(channel == chV1 && ecg == 7 ? QString("Vx") : QString(cChannelNames[channel]));
    // Only x is set here; the height goes through SetTop so that the label's own top handling is
    // used.
    label->move(area.left() + shift, label->y());
    label->SetTop(line);
    label->show();
  }
}

// --- TksMeasureObject ----------------------------------------------------------------------------

TksMeasureObject::TksMeasureObject(TMeasureMode aMode, QWidget* aParent)
    : TyResizeMoveLabel(aMode == mmTime ? rsHorizontally : rsVertically, aParent), fMode(aMode) {}

void TksMeasureObject::SetScale(double aScale) {
  fScale = aScale;
  UpdateCaption();
}

QString TksMeasureObject::CaptionOfLength(int aLength) const {
  // Length in pixels times the scale, rounded: 40 pixels at 5 microvolts per pixel gives 200,
  // shown for an amplitude ruler as 0.2 with three decimals.
  const int64_t value = RoundHalfEven(aLength * fScale);
  // An amplitude ruler measures microvolts and shows millivolts.
  if (fMode == mmAmp) return DecimalText(value / 1000.0, 3);
  return QString::number(value);
}

// --- TksMeasureList ------------------------------------------------------------------------------

TksMeasureList::TksMeasureList(QWidget* aParent) : TksBaseControlContainer(aParent) {
  fPopupMenu = new QMenu(aParent);
  connect(fPopupMenu->addAction(RsText(cRsDeleteMeasure)), &QAction::triggered, this,
          [this] { DeleteMeasure(fPopupMoInd); });
  connect(fPopupMenu->addAction(RsText(cRsDeleteAllMeasures)), &QAction::triggered, this,
          &TksMeasureList::Clear);
}

std::vector<QWidget*> TksMeasureList::Controls() const {
  return {fMeasureList.begin(), fMeasureList.end()};
}

TksMeasureObject* TksMeasureList::AddMeasure(int aX, int aY, const QColor& aColor,
                                             TMeasureMode aMode) {
  auto* ruler = new TksMeasureObject(aMode, fParent);
  ruler->SetColor(aColor);
  ruler->SetScale(aMode == mmTime ? fSpeedScale : fAmpScale);
  ruler->SetOrigin(QPoint(aX, aY));
  ruler->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ruler, &QWidget::customContextMenuRequested, this, [this, ruler](const QPoint& aPos) {
    // The ruler's index is looked up at the time of the click, since deletions shift the later
    // rulers down.
    const auto it = std::find(fMeasureList.begin(), fMeasureList.end(), ruler);
    if (it != fMeasureList.end()) {
      OpenMenuOn(static_cast<int>(it - fMeasureList.begin()), ruler->mapToGlobal(aPos));
    }
  });
  ruler->setVisible(fVisible);
  // Held by its far end, so that its length is the distance the mouse goes from the click.
  const int length = ruler->RulerLength();
  // A time ruler grows to the right, an amplitude ruler downwards.
  ruler->BeginDrag(aMode == mmTime ? rmRight : rmButtom,
                   aMode == mmTime ? QPoint(aX + length, aY) : QPoint(aX, aY + length));
  fMeasureList.push_back(ruler);
  return ruler;
}

void TksMeasureList::OpenMenuOn(int aIndex, const QPoint& aGlobalPos) {
  fPopupMoInd = aIndex;
  fPopupMenu->popup(aGlobalPos);
}

void TksMeasureList::DeleteMeasure(int aIndex) {
  if (aIndex < 0 || aIndex >= Count()) return;
  // The list owns its rulers, so removing one deletes the widget as well.
  delete fMeasureList[aIndex];
  fMeasureList.erase(fMeasureList.begin() + aIndex);
  // The stored menu index is cleared, as the positions after it have shifted.
  fPopupMoInd = -1;
  // The owner is told to repaint, since the deleted ruler leaves its area uncovered.
  if (fNeedInvalidateEvnt) fNeedInvalidateEvnt(this);
}

void TksMeasureList::Clear() {
  for (TksMeasureObject* ruler : fMeasureList) delete ruler;
  fMeasureList.clear();
  fPopupMoInd = -1;
  if (fNeedInvalidateEvnt) fNeedInvalidateEvnt(this);
}

void TksMeasureList::SetAmpScale(double aMicrovoltsPerPixel) {
  // New rulers take this scale in AddMeasure; existing amplitude rulers update their captions now,
  // time rulers keep theirs.
  fAmpScale = aMicrovoltsPerPixel;
  for (TksMeasureObject* ruler : fMeasureList) {
    if (ruler->Mode() == mmAmp) ruler->SetScale(fAmpScale);
  }
}

void TksMeasureList::SetSpeedScale(double aMillisecondsPerPixel) {
  // Only time rulers take the speed scale; amplitude rulers are left as they are.
  fSpeedScale = aMillisecondsPerPixel;
  for (TksMeasureObject* ruler : fMeasureList) {
    if (ruler->Mode() == mmTime) ruler->SetScale(fSpeedScale);
  }
}
