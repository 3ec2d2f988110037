/*
 * Builds the ECG toolbar. It has a lead-set selector that turns a channel count and a chosen mode
 * into a page count and a current page, and a frame that lays out that selector, the amplitude and
 * speed panels and a row of picture buttons. Popup items, page buttons and toolbar clicks change
 * state first and then call the matching callback, with the panel as sender. SetMode, SetElCntrl
 * and SetFlip change state from code without calling any callback, while SetFilterStatus does
 * raise the filter event. Arrange redoes the layout whenever visibility changes, skipping hidden
 * controls.
 */
#include "preview/NV2SignalViewButtonPanel.h"

#include <QActionGroup>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <algorithm>

#include "platform/qt/QtText.h"
#include "preview/PreviewPictures.h"

namespace {

// Resource identifiers for captions and tooltips, passed to RsText.
constexpr int cRsFilters = 12;
constexpr int cRsIsolines = 13;
constexpr int cRsHighPass = 14;
constexpr int cRsAc50 = 15;
constexpr int cRsLowPass = 16;
constexpr int cRsAmpMeasure = 32;
constexpr int cRsAllChannels = 56;
constexpr int cRsSixChannels = 57;
constexpr int cRsThreeChannels = 58;
constexpr int cRsOneChannel = 59;
constexpr int cRsChannelSelection = 68;
constexpr int cRsClearMeasures = 69;
constexpr int cRsElCntrl = 70;
constexpr int cRsPolarity = 77;
constexpr int cRsTimeDimension = 391;

// The lead-set selector.
constexpr int cModeHeight = 16;
constexpr int cMinModeLabelWidth = 75;
constexpr int cPageButtonSize = 16;
constexpr int cCaptionPadding = 12;

// The toolbar.
constexpr int cPanelHeight = 21;
constexpr int cFirstLeft = 10;
// Space after a group of controls; cLabelGap separates the filters caption from its first button.
constexpr int cGroupGap = 14;
constexpr int cLabelGap = 8;
constexpr QSize cToolButtonSize(22, 19);
constexpr QSize cFilterButtonSize(16, 16);

}  // namespace

// --- TModeLbPanel --------------------------------------------------------------------------------

TModeLbPanel::TModeLbPanel(QWidget* aParent) : QWidget(aParent) {
  fPopup = new QMenu(this);
  fPopupGroup = new QActionGroup(fPopup);
  // Each item is checkable and joins fPopupGroup, so checking one unchecks the others; triggering
  // it goes through ChooseMode, which, unlike SetMode, also calls fOnModeChange.
  const auto addItem = [this](int aCaption, TEcgViewMode aMode) {
    QAction* item = fPopup->addAction(RsText(aCaption));
    item->setCheckable(true);
    fPopupGroup->addAction(item);
    connect(item, &QAction::triggered, this, [this, aMode] { ChooseMode(aMode); });
    return item;
  };
  fAllItem = addItem(cRsAllChannels, evmAll);
  fSixItem = addItem(cRsSixChannels, evmSix);
  fThreeItem = addItem(cRsThreeChannels, evmThree);
  fOneItem = addItem(cRsOneChannel, evmOne);

  fLabel = new TyLbBtn(this);
  fLabel->setToolTip(RsText(cRsChannelSelection));
  fDecBt = new TyLbBtn(this);
  fIncBt = new TyLbBtn(this);
  // The label is wide enough for the longest choice in the current language.
  const QFontMetrics metrics(fLabel->font());
  // Worked example: if the widest caption measures 90 px, the label is 102 px wide, the step
  // buttons sit at x 104 and 120, and the whole panel is 136 by 16.
  int labelWidth = cMinModeLabelWidth;
  for (QAction* item : fPopupGroup->actions()) {
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(item->text()) + cCaptionPadding);
  }
  fLabel->setGeometry(0, 0, labelWidth, cModeHeight);
  fDecBt->setGeometry(labelWidth + 2, 0, cPageButtonSize, cPageButtonSize);
  fIncBt->setGeometry(labelWidth + 2 + cPageButtonSize, 0, cPageButtonSize, cPageButtonSize);
  fDecBt->setIcon(QIcon(StepPicture(Qt::LeftArrow, fDecBt->size())));
  fIncBt->setIcon(QIcon(StepPicture(Qt::RightArrow, fIncBt->size())));
  for (TyLbBtn* button : {fLabel, fDecBt, fIncBt}) {
    button->SetRound(3);
    button->SetSourceAlpha(255);
  }
  setFixedSize(labelWidth + 2 + 2 * cPageButtonSize, cModeHeight);

  connect(fLabel, &QAbstractButton::clicked, this, &TModeLbPanel::OpenPopup);
  connect(fIncBt, &QAbstractButton::clicked, this, &TModeLbPanel::NextPage);
  connect(fDecBt, &QAbstractButton::clicked, this, &TModeLbPanel::PrevPage);
  // With fChannelCount still 0, the fallback in SetMode turns evmAll into evmOne, so the panel
  // starts in one-channel mode until SetMode is called again after SetChannelCount.
  SetMode(evmAll);
}

QAction* TModeLbPanel::ModeItem(TEcgViewMode aMode) const {
  switch (aMode) {
    case evmOne:
      return fOneItem;
    case evmThree:
      return fThreeItem;
    case evmSix:
      return fSixItem;
    default:
      return fAllItem;
  }
}

// Keeps the current mode and only recomputes pages, so a mode the new count no longer offers stays
// until SetMode is called.
void TModeLbPanel::SetChannelCount(int aCount) {
  fChannelCount = aCount;
  // "12 channels" adds nothing to "6 (7) channels" until there are more than seven.
  fAllItem->setVisible(aCount > 7);
  fSixItem->setVisible(aCount > 3);
  fThreeItem->setVisible(aCount > 1);
  fOneItem->setVisible(aCount > 0);
  ComputePages();
}

void TModeLbPanel::SetMode(TEcgViewMode aMode) {
  // The fallbacks cascade: with 2 channels, evmAll becomes evmSix (2 < 8), then evmThree (2 < 4),
  // and stops there since 2 is not below 2.
  if (aMode == evmAll && fChannelCount < 8) aMode = evmSix;
  if (aMode == evmSix && fChannelCount < 4) aMode = evmThree;
  if (aMode == evmThree && fChannelCount < 2) aMode = evmOne;
  fMode = aMode;
  ModeItem(aMode)->setChecked(true);
  // The label shows the caption of the mode actually kept, which may differ from the one asked
  // for.
  fLabel->setText(ModeItem(aMode)->text());
  ComputePages();
}

void TModeLbPanel::ChooseMode(TEcgViewMode aMode) {
  SetMode(aMode);
  if (fOnModeChange) fOnModeChange(this);
}

void TModeLbPanel::ComputePages() {
  switch (fMode) {
    case evmOne:
      fVisibleChannelCount = 1;
      break;
    case evmThree:
      fVisibleChannelCount = 3;
      break;
    case evmSix:
      // With exactly seven channels the six mode shows all seven on one page, matching the hidden
      // "all" item.
      fVisibleChannelCount = fChannelCount == 7 ? 7 : 6;
      break;
    case evmAll:
      fVisibleChannelCount = fChannelCount;
      break;
  }
  // Pages are a ceiling division: 12 channels at 3 per page gives (12 + 2) / 3 = 4, and at 6 per
  // page gives 2. Only evmAll with zero channels makes the divisor 0, and then one page is used;
  // with zero channels any other mode gives 0 pages, which NextPage and PrevPage guard against.
  fViewPages = fVisibleChannelCount == 0
                   ? 1
                   : (fChannelCount + fVisibleChannelCount - 1) / fVisibleChannelCount;
  // Every mode or count change returns to the first page, and the step buttons are enabled only
  // when there is more than one page.
  fPageIndex = 0;
  fIncBt->setEnabled(fViewPages > 1);
  fDecBt->setEnabled(fViewPages > 1);
}

void TModeLbPanel::NextPage() {
  if (fViewPages <= 0) return;
  // Wraps forward: with 4 pages, index 3 goes to 0.
  fPageIndex = (fPageIndex + 1) % fViewPages;
  if (fOnPageChange) fOnPageChange(this);
}

void TModeLbPanel::PrevPage() {
  if (fViewPages <= 0) return;
  // Adding fViewPages before the modulo keeps the left operand non-negative, so index 0 wraps to
  // the last page instead of giving -1.
  fPageIndex = (fPageIndex + fViewPages - 1) % fViewPages;
  if (fOnPageChange) fOnPageChange(this);
}

void TModeLbPanel::OpenPopup() {
  // The menu is centred horizontally on the label and placed so its bottom edge meets the label's
  // top, opening upwards.
  const QSize size = fPopup->sizeHint();
  const QPoint top = fLabel->mapToGlobal(QPoint(fLabel->width() / 2, 0));
  fPopup->popup(QPoint(top.x() - size.width() / 2, top.y() - size.height()));
}

// --- TSignalViewButtonPanel ----------------------------------------------------------------------

TSignalViewButtonPanel::TSignalViewButtonPanel(QWidget* aParent) : QFrame(aParent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setFixedHeight(cPanelHeight);
  fModeCtr = new TModeLbPanel(this);
  fChannelBtn = new TNV2AmpPanel(this);
  fSpeedCtr = new Tnv2SpeedPanel(this);
  fAmpMeasBtn = AddButton(MeasurePicture(true), cToolButtonSize, 1, cRsAmpMeasure);
  fTimeMeasBtn = AddButton(MeasurePicture(false), cToolButtonSize, 1, cRsTimeDimension);
  fClearMeasBtn = AddButton(ClearMeasuresPicture(), cToolButtonSize, 0, cRsClearMeasures);
  fFiltersLable = new QLabel(RsText(cRsFilters), this);
  fFilterADSButton = AddButton(FilterPicture("Iso"), cFilterButtonSize, 2, cRsIsolines);
  fFilter005Button = AddButton(FilterPicture(".05"), cFilterButtonSize, 1, cRsHighPass);
  // The .05 filter and the polarity button start disabled; SetFlipEnabled is what enables
  // polarity, and nothing here enables the .05 button.
  fFilter005Button->setEnabled(false);
  fFilter50Button = AddButton(FilterPicture("50"), cFilterButtonSize, 3, cRsAc50);
  fFilter75Button = AddButton(FilterPicture("75"), cFilterButtonSize, 4, cRsLowPass);
  fElCntrlButton = AddButton(ElCntrlPicture(), cToolButtonSize, 5, cRsElCntrl);
  fFlipCntrlButton = AddButton(PolarityPicture(), cToolButtonSize, 6, cRsPolarity);
  fFlipCntrlButton->setEnabled(false);

  fModeCtr->setToolTip(RsText(cRsChannelSelection));
  // Changes in the amplitude and speed panels are forwarded with the toolbar, not the inner panel,
  // as sender.
  fChannelBtn->fOnChange = [this](QObject*, double aIndex) {
    if (fOnAmpChange) fOnAmpChange(this, aIndex);
  };
  fSpeedCtr->fOnChange = [this](QObject*, double aIndex) {
    if (fOnSpeedChange) fOnSpeedChange(this, aIndex);
  };
  // Both measure buttons report MeasureMode(), the state after the click, which prefers amplitude
  // when both are down.
  for (TyBmpLbBtn* measure : {fAmpMeasBtn, fTimeMeasBtn}) {
    connect(measure, &QAbstractButton::clicked, this, [this] {
      if (fOnMeasureModeChange) fOnMeasureModeChange(this, MeasureMode());
    });
  }
  connect(fClearMeasBtn, &QAbstractButton::clicked, this, [this] {
    if (fOnClearMeas) fOnClearMeas(this);
  });
  for (TyBmpLbBtn* filter :
       {fFilterADSButton, fFilter005Button, fFilter50Button, fFilter75Button}) {
    // Any filter click reports the whole bitmask of filter buttons that are down, not just the one
    // clicked.
    connect(filter, &QAbstractButton::clicked, this, [this] {
      if (fOnFilterChange) fOnFilterChange(this, GetFilterStatus());
    });
  }
  connect(fElCntrlButton, &QAbstractButton::clicked, this, [this] {
    // The down state is stored before the callback runs, so ElCntrl() and Flip() already give the
    // new value inside fOnElCntrl and fOnFlip.
    fElCntrl = fElCntrlButton->Down();
    if (fOnElCntrl) fOnElCntrl(this);
  });
  connect(fFlipCntrlButton, &QAbstractButton::clicked, this, [this] {
    fFlip = fFlipCntrlButton->Down();
    if (fOnFlip) fOnFlip(this);
  });
  Arrange();
}

// Builds a picture button from one icon drawn on an up face and a down face of aSize; aHint is the
// tooltip's resource identifier, and the group index and all-up setting are passed to the button
// as given.
TyBmpLbBtn* TSignalViewButtonPanel::AddButton(const QPixmap& aIcon, const QSize& aSize,
                                              int aGroupIndex, int aHint) {
  auto* button = new TyBmpLbBtn(this);
  button->resize(aSize);
  button->SetGlyph(ButtonPicture(aIcon, aSize, false));
  button->SetGlyphDown(ButtonPicture(aIcon, aSize, true));
  button->SetSourceAlpha(255);
  button->SetGroupIndex(aGroupIndex);
  button->SetAllowAllUp(true);
  button->setToolTip(RsText(aHint));
  return button;
}

// Maps a single status bit to its button; any other value, including a combination of bits, gives
// nullptr, so callers must pass only the four single bits.
TyBmpLbBtn* TSignalViewButtonPanel::FilterButton(uint8_t aBit) const {
  switch (aBit) {
    case cFilterAds:
      return fFilterADSButton;
    case cFilter005:
      return fFilter005Button;
    case cFilter50:
      return fFilter50Button;
    case cFilter75:
      return fFilter75Button;
    default:
      return nullptr;
  }
}

void TSignalViewButtonPanel::Arrange() {
  // Each control is centred in the panel's height, after the previous visible one.
  const auto top = [](int aHeight) { return (cPanelHeight - aHeight + 1) / 2; };
  int left = cFirstLeft;
  const auto place = [&](QWidget* aControl, int aGapAfter) {
    // isVisibleTo(this) follows the control's own hidden flag, so hidden controls take no room
    // even before the panel itself is shown.
    if (!aControl->isVisibleTo(this)) return;
    aControl->move(left, top(aControl->height()));
    left += aControl->width() + aGapAfter;
  };
  place(fModeCtr, cGroupGap);
  // The amplitude and speed panels are placed through SetBounds from their label's height and
  // advance by their Width(), with no visibility check.
  fChannelBtn->SetBounds(left, top(fChannelBtn->Label()->height()), 0, 0);
  left += fChannelBtn->Width() + cGroupGap;
  fSpeedCtr->SetBounds(left, top(fSpeedCtr->Label()->height()), 0, 0);
  left += fSpeedCtr->Width() + cGroupGap;
  // The amplitude and time buttons touch; the time and clear buttons are 2 px apart.
  place(fAmpMeasBtn, 0);
  place(fTimeMeasBtn, 2);
  place(fClearMeasBtn, cGroupGap);
  // Sizing the caption to its text first gives place() its real width.
  fFiltersLable->adjustSize();
  place(fFiltersLable, cLabelGap);
  for (TyBmpLbBtn* filter :
       {fFilterADSButton, fFilter005Button, fFilter50Button, fFilter75Button}) {
    place(filter, 0);
  }
  // With the filters hidden, the clear button's group gap already separates the next group, so
  // this second gap is added only while they are shown.
  if (fFilterSupport) left += cGroupGap;
  place(fElCntrlButton, 2);
  place(fFlipCntrlButton, 0);
}

void TSignalViewButtonPanel::SetFilterStatus(uint8_t aStatus) {
  for (uint8_t bit : {cFilterAds, cFilter005, cFilter50, cFilter75}) {
    FilterButton(bit)->SetDown((aStatus & bit) != 0);
  }
  // The read-back drops bits outside the four, so 0x13 reports 0x03; the event fires even when
  // nothing changed.
  if (fOnFilterChange) fOnFilterChange(this, GetFilterStatus());
}

uint8_t TSignalViewButtonPanel::GetFilterStatus() const {
  uint8_t status = 0;
  for (uint8_t bit : {cFilterAds, cFilter005, cFilter50, cFilter75}) {
    if (FilterButton(bit)->Down()) status |= bit;
  }
  return status;
}

void TSignalViewButtonPanel::SetFilterSupport(bool aOn) {
  fFilterSupport = aOn;
  // The caption, the four filters and the electrode control are shown or hidden together, and
  // Arrange then closes or reopens their room.
  fFiltersLable->setVisible(aOn);
  for (uint8_t bit : {cFilterAds, cFilter005, cFilter50, cFilter75}) {
    FilterButton(bit)->setVisible(aOn);
  }
  fElCntrlButton->setVisible(aOn);
  Arrange();
}

void TSignalViewButtonPanel::SetElCntrl(bool aOn) {
  fElCntrl = aOn;
  // Unlike a click, SetElCntrl and SetFlip call neither fOnElCntrl nor fOnFlip.
  fElCntrlButton->SetDown(aOn);
}

void TSignalViewButtonPanel::SetFlip(bool aOn) {
  fFlip = aOn;
  fFlipCntrlButton->SetDown(aOn);
}

void TSignalViewButtonPanel::SetFlipEnabled(bool aEnabled) {
  // Enabling changes no size, so unlike SetFlipVisible there is no re-layout.
  fFlipCntrlButton->setEnabled(aEnabled);
}

void TSignalViewButtonPanel::SetFlipVisible(bool aVisible) {
  fFlipCntrlButton->setVisible(aVisible);
  Arrange();
}

int TSignalViewButtonPanel::MeasureMode() const {
  if (fAmpMeasBtn->Down()) return cMeasureAmp;
  if (fTimeMeasBtn->Down()) return cMeasureTime;
  return cMeasureNone;
}
