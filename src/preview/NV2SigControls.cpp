/*
 * Adapts the amplitude and speed panels for the viewer and builds the four arrow buttons. Each
 * panel creates an extra measuring button, hides it and calls Arrange before setting its step
 * pictures, since those pictures are drawn at the buttons' arranged size. TnvBmpBtnContainer
 * creates its buttons on its parent widget, lines them up from its left and top, and forwards
 * their clicks, presses, releases and double-clicks to its callbacks together with the button's
 * TArrowStyle, while each button still handles the events itself.
 */
#include "preview/NV2SigControls.h"

#include <QEvent>
#include <QIcon>
#include <QMouseEvent>

#include "platform/qt/QtText.h"
#include "preview/PreviewPictures.h"

namespace {

constexpr int cRsTimeDimension = 391;
constexpr int cRsScreenBack = 3081;
constexpr int cRsSecondBack = 3082;
constexpr int cRsSecondForward = 3083;
constexpr int cRsScreenForward = 3084;

constexpr int cMeasBtnSize = 22;
// Held arrow buttons repeat after this delay, every cRepeatInterval.
constexpr int cRepeatDelay = 400;
constexpr int cRepeatInterval = 50;

// Replaces any text with an arrow icon drawn at the button's current size, so it must run after
// the button is placed.
void SetStepPicture(TyLbBtn* aButton, Qt::ArrowType aDirection) {
  aButton->setText(QString());
  aButton->setIcon(QIcon(StepPicture(aDirection, aButton->size())));
}

}  // namespace

// --- TNV2AmpPanel --------------------------------------------------------------------------------

TNV2AmpPanel::TNV2AmpPanel(QWidget* aParent) : TksAmpPanel(aParent) {
  // Created on the parent and hidden; Arrange keeps it placed above the label.
  fAmpMeasBtn = new TyLbBtn(aParent);
  fAmpMeasBtn->setText("I");
  fAmpMeasBtn->hide();
  // The 1 mV button is both hidden and disabled, so neither clicks nor the keyboard reach it.
  fAmp1mVBt->hide();
  fAmp1mVBt->setEnabled(false);
  Arrange();
  SetStepPicture(fIncBt, Qt::UpArrow);
  SetStepPicture(fDecBt, Qt::DownArrow);
}

std::vector<QWidget*> TNV2AmpPanel::Controls() const {
  // Takes the list from TksBaseLbPanel rather than from TksAmpPanel.
  return TksBaseLbPanel::Controls();
}

void TNV2AmpPanel::Arrange() {
  TksAmpPanel::Arrange();
  // Null until the constructor creates the button, so an Arrange that runs earlier skips it.
  if (fAmpMeasBtn) {
    // Centred over the label and just above it: a label at x 10 and 40 px wide puts the 22 px
    // button at x 19, 22 px above the label's top.
    fAmpMeasBtn->setGeometry(fLabel->x() + (fLabel->width() - cMeasBtnSize) / 2,
                             fLabel->y() - cMeasBtnSize, cMeasBtnSize, cMeasBtnSize);
  }
}

// --- Tnv2SpeedPanel ------------------------------------------------------------------------------

Tnv2SpeedPanel::Tnv2SpeedPanel(QWidget* aParent) : TksSpeedPanel(aParent) {
  fTimeMeasBtn = new TyLbBtn(aParent);
  fTimeMeasBtn->setToolTip(RsText(cRsTimeDimension));
  fTimeMeasBtn->hide();
  Arrange();
  SetStepPicture(fDecBt, Qt::LeftArrow);
  SetStepPicture(fIncBt, Qt::RightArrow);
}

void Tnv2SpeedPanel::Arrange() {
  TksSpeedPanel::Arrange();
  // Decrease, then increase.
  const QRect first = fIncBt->geometry();
  fIncBt->setGeometry(fDecBt->geometry());
  fDecBt->setGeometry(first);
}

// --- TnvBmpLbBtn ---------------------------------------------------------------------------------

TnvBmpLbBtn::TnvBmpLbBtn(TArrowStyle aStyle, QWidget* aParent)
    : TyBmpLbBtn(aParent), fArrowStyle(aStyle) {
  // The two flags choose the picture: asNextPage gives a forward screen arrow, asPrevSec a
  // backward second arrow.
  const bool forward = aStyle == asNextSec || aStyle == asNextPage;
  const bool screen = aStyle == asPrevPage || aStyle == asNextPage;
  const QPixmap picture = ArrowPicture(forward, screen, false);
  SetGlyph(picture);
  // A separate picture for the pressed state.
  SetGlyphDown(ArrowPicture(forward, screen, true));
  resize(picture.deviceIndependentSize().toSize());
  // Held down, the button emits clicked after 400 ms and then every 50 ms, each repeat moving the
  // view one more step.
  setAutoRepeat(true);
  setAutoRepeatDelay(cRepeatDelay);
  setAutoRepeatInterval(cRepeatInterval);
}

// --- TnvBmpBtnContainer --------------------------------------------------------------------------

TnvBmpBtnContainer::TnvBmpBtnContainer(QWidget* aParent) : TksBaseControlContainer(aParent) {
  // Created on the parent widget, in its coordinates, which Arrange fills from fLeft and fTop.
  fPrevPage = new TnvBmpLbBtn(asPrevPage, aParent);
  fPrevSec = new TnvBmpLbBtn(asPrevSec, aParent);
  fNextSec = new TnvBmpLbBtn(asNextSec, aParent);
  fNextPage = new TnvBmpLbBtn(asNextPage, aParent);
  const std::pair<TnvBmpLbBtn*, int> hints[] = {{fPrevPage, cRsScreenBack},
                                                {fPrevSec, cRsSecondBack},
                                                {fNextSec, cRsSecondForward},
                                                {fNextPage, cRsScreenForward}};
  for (const auto& [button, hint] : hints) {
    button->setToolTip(RsText(hint));
    // The container sees each button's mouse events through eventFilter.
    button->installEventFilter(this);
    // button is copied into the capture because a structured binding cannot be captured by name
    // before C++20. fOnBtnClick is read at click time, so it may be set after construction.
    connect(button, &QAbstractButton::clicked, this, [this, button = button] {
      if (fOnBtnClick) fOnBtnClick(this, button->ArrowStyle());
    });
  }
  Arrange();
}

std::vector<QWidget*> TnvBmpBtnContainer::Controls() const {
  return {fPrevPage, fPrevSec, fNextSec, fNextPage};
}

TnvBmpLbBtn* TnvBmpBtnContainer::Button(TArrowStyle aStyle) const {
  switch (aStyle) {
    case asPrevPage:
      return fPrevPage;
    case asPrevSec:
      return fPrevSec;
    case asNextSec:
      return fNextSec;
    case asNextPage:
      return fNextPage;
    // asNone has no button.
    default:
      return nullptr;
  }
}

void TnvBmpBtnContainer::SetBounds(int aLeft, int aTop, int aWidth, int aHeight) {
  TksBaseControlContainer::SetBounds(aLeft, aTop, aWidth, aHeight);
  // Arrange recomputes fWidth and fHeight from the buttons, so the width and height passed in do
  // not stay.
  Arrange();
}

void TnvBmpBtnContainer::Arrange() {
  // A separator before each button and after the last: with w-wide buttons and separator s, fWidth
  // = 4w + 5s, taking fPrevPage's width for all four.
  int left = fLeft + fBtnSeparator;
  for (QWidget* button : Controls()) {
    button->move(left, fTop + fBtnSeparator);
    left += button->width() + fBtnSeparator;
  }
  fWidth = 4 * fPrevPage->width() + 5 * fBtnSeparator;
  fHeight = fPrevPage->height();
}

void TnvBmpBtnContainer::SetBtnDown(TArrowStyle aStyle, bool aDown) {
  // Styles without a button are ignored.
  if (TnvBmpLbBtn* button = Button(aStyle)) button->SetDown(aDown);
}

void TnvBmpBtnContainer::SetAllBtnDown(bool aDown) {
  for (TArrowStyle style : {asPrevPage, asPrevSec, asNextSec, asNextPage}) {
    SetBtnDown(style, aDown);
  }
}

bool TnvBmpBtnContainer::eventFilter(QObject* aWatched, QEvent* aEvent) {
  auto* button = qobject_cast<TnvBmpLbBtn*>(aWatched);
  // Only the arrow buttons' events are handled.
  if (!button) return false;
  const auto type = aEvent->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick) {
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(aEvent);
  // The position in the button's own coordinates.
  const QPoint pos = mouse->position().toPoint();
  if (type == QEvent::MouseButtonPress && fOnBtnMouseDown) {
    fOnBtnMouseDown(this, button->ArrowStyle(), mouse->button(), mouse->modifiers(), pos);
  } else if (type == QEvent::MouseButtonRelease && fOnBtnMouseUp) {
    fOnBtnMouseUp(this, button->ArrowStyle(), mouse->button(), mouse->modifiers(), pos);
  } else if (type == QEvent::MouseButtonDblClick && fOnBtnDblClick) {
    fOnBtnDblClick(this, button->ArrowStyle());
  }
  // Always false, so the button still receives the event and its own press, auto-repeat and click
  // work as usual.
  return false;
}
