/*
 * Implements owner-drawn buttons, draggable labels and rulers. TyBaseLbBtn keeps the colours, the
 * hover flag and the toggle-group state, and repaints on every change. TyLbBtn and TyBmpLbBtn
 * paint that state at the source alpha, dimmed further when disabled. TyBaseMoveLabel moves itself
 * within its parent while the left button is held and reports a changed Top on release.
 * TyResizeMoveLabel keeps its ruler as an origin and a length in the parent's coordinates and fits
 * its widget geometry around the ruler and its caption; a press picks a grab zone, moves are
 * forwarded to DragTo, and a release ends the drag.
 */
#include "preview/yLbBtn.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstdlib>

namespace {

// Face texts are small: the captions of channel labels and scale values.
constexpr double cFontPoints = 7.5;
// Multiplies the blending of a disabled button, so the default source alpha of 170 (about 0.67)
// paints at about 0.23.
constexpr double cDisabledOpacity = 0.35;

}  // namespace

// --- TyBaseLbBtn ---------------------------------------------------------------------------------

TyBaseLbBtn::TyBaseLbBtn(QWidget* aParent) : QAbstractButton(aParent) {
  QFont small = font();
  small.setPointSizeF(cFontPoints);
  setFont(small);
  setFocusPolicy(Qt::NoFocus);
  // Connected first, so that the owner's handlers of the click see the new state.
  connect(this, &QAbstractButton::clicked, this, &TyBaseLbBtn::Toggle);
}

// Clamped because painting divides by 255 to get an opacity; 300 becomes 255, which is fully
// opaque.
void TyBaseLbBtn::SetSourceAlpha(int aAlpha) {
  fSourceAlpha = std::clamp(aAlpha, 0, 255);
  update();
}

void TyBaseLbBtn::SetRound(int aRound) {
  fRound = aRound;
  update();
}

void TyBaseLbBtn::SetRectColor(const QColor& aColor) {
  fRectColor = aColor;
  update();
}

void TyBaseLbBtn::SetDownColor(const QColor& aColor) {
  fDownColor = aColor;
  update();
}

void TyBaseLbBtn::SetFaceColor(const QColor& aColor) {
  fFaceColor = aColor;
  update();
}

void TyBaseLbBtn::SetFontColor(const QColor& aColor) {
  fFontColor = aColor;
  update();
}

void TyBaseLbBtn::SetClickable(bool aClickable) {
  fClickable = aClickable;
  // A label that does not react lets the mouse through to the view beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents, !aClickable);
}

// Returns early on no change so nothing repaints, and it never emits clicked, unlike a real click.
void TyBaseLbBtn::SetDown(bool aDown) {
  if (FDown == aDown) return;
  FDown = aDown;
  update();
}

// Group 0 is a plain button with no state. A down button goes up only with AllowAllUp, otherwise
// it stays down like a radio button. An up button goes down and releases only direct children of
// the same parent that share its group index, so a button with no parent has no siblings to
// release.
void TyBaseLbBtn::Toggle() {
  if (FGroupIndex == 0) return;
  if (FDown) {
    if (fAllowAllUp) SetDown(false);
    return;
  }
  SetDown(true);
  if (!parentWidget()) return;
  for (auto* other : parentWidget()->findChildren<TyBaseLbBtn*>(Qt::FindDirectChildrenOnly)) {
    if (other != this && other->FGroupIndex == FGroupIndex) other->SetDown(false);
  }
}

// The hover flag is what makes TyBmpLbBtn paint fully opaque; the callbacks run after the repaint
// is requested.
void TyBaseLbBtn::enterEvent(QEnterEvent* aEvent) {
  fEnter = true;
  update();
  if (FOnMouseEnter) FOnMouseEnter(this);
  QAbstractButton::enterEvent(aEvent);
}

void TyBaseLbBtn::leaveEvent(QEvent* aEvent) {
  fEnter = false;
  update();
  if (FOnMouseLeave) FOnMouseLeave(this);
  QAbstractButton::leaveEvent(aEvent);
}

// An ignored press goes on to the parent widget, so a label that cannot be clicked also passes on
// the presses it still receives.
void TyBaseLbBtn::mousePressEvent(QMouseEvent* aEvent) {
  if (!fClickable) {
    aEvent->ignore();
    return;
  }
  QAbstractButton::mousePressEvent(aEvent);
}

QRectF TyBaseLbBtn::FaceRect() const {
  // Half a pixel in, so that a one-pixel outline falls on whole pixels.
  return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
}

// --- TyLbBtn -------------------------------------------------------------------------------------

TyLbBtn::TyLbBtn(QWidget* aParent) : TyBaseLbBtn(aParent) {}

void TyLbBtn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Opacity is alpha / 255 times the disabled factor; PaintFace then draws as if opaque.
  painter.setOpacity(SourceAlpha() / 255.0 * (isEnabled() ? 1.0 : cDisabledOpacity));
  PaintFace(painter);
}

void TyLbBtn::PaintFace(QPainter& aPainter) {
  // Counts as down either while toggled down or while physically pressed; the outline then
  // thickens to 1.5 in the down colour.
  const bool down = Down() || isDown();
  aPainter.setPen(QPen(down ? DownColor() : RectColor(), down ? 1.5 : 1.0));
  aPainter.setBrush(FaceColor());
  aPainter.drawRoundedRect(FaceRect(), Round(), Round());
  // An icon takes precedence: it fills the whole rect and the caption is not drawn.
  if (!icon().isNull()) {
    icon().paint(&aPainter, rect());
    return;
  }
  aPainter.setPen(FontColor());
  aPainter.setFont(font());
  aPainter.drawText(rect(), Qt::AlignCenter, text());
}

// --- TyBmpLbBtn ----------------------------------------------------------------------------------

TyBmpLbBtn::TyBmpLbBtn(QWidget* aParent) : TyLbBtn(aParent) {
  // Hover makes the widget repaint when the mouse enters or leaves, which the Entered-based
  // opacity below relies on.
  setAttribute(Qt::WA_Hover);
}

void TyBmpLbBtn::SetGlyph(const QPixmap& aGlyph) {
  fGlyph = aGlyph;
  update();
}

void TyBmpLbBtn::SetGlyphDown(const QPixmap& aGlyph) {
  fGlyphDown = aGlyph;
  update();
}

void TyBmpLbBtn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // While hovered the glyph is fully opaque whatever the source alpha; being disabled still dims
  // it.
  const double alpha = Entered() ? 1.0 : SourceAlpha() / 255.0;
  painter.setOpacity(alpha * (isEnabled() ? 1.0 : cDisabledOpacity));
  const bool down = Down() || isDown();
  // The down glyph is used only when one has been set; otherwise the normal glyph shows in both
  // states.
  const QPixmap& glyph = down && !fGlyphDown.isNull() ? fGlyphDown : fGlyph;
  // Centres by logical size, so a high-DPI pixmap is placed correctly: a 16-wide glyph in a
  // 40-wide button starts at x = 12.
  const QSize size = glyph.deviceIndependentSize().toSize();
  painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, glyph);
}

// --- TyBaseMoveLabel -----------------------------------------------------------------------------

TyBaseMoveLabel::TyBaseMoveLabel(QWidget* aParent) : TyLbBtn(aParent) {}

void TyBaseMoveLabel::mousePressEvent(QMouseEvent* aEvent) {
  // A drag starts only with moving on, not locked, and the left button. Any other press goes to
  // the button as usual, while a drag press never does, so a drag produces no click.
  if (!fMoving || fLocked || aEvent->button() != Qt::LeftButton) {
    TyLbBtn::mousePressEvent(aEvent);
    return;
  }
  fDragging = true;
  // The start is recorded in global coordinates because the widget moves under the mouse, which
  // would shift local positions.
  fMP = aEvent->globalPosition().toPoint();
  fPT = y();
  fPL = x();
}

void TyBaseMoveLabel::mouseMoveEvent(QMouseEvent* aEvent) {
  if (!fDragging) {
    TyLbBtn::mouseMoveEvent(aEvent);
    return;
  }
  const QPoint delta = aEvent->globalPosition().toPoint() - fMP;
  // fsVertically keeps the start left and fsHorizontally keeps the start top. The clamp keeps the
  // label inside the parent: with a parent 100 high and a label 20 high, top stays within 0 to 80.
  // The max with 0 keeps the upper bound from dropping below the lower when the label is larger
  // than the parent.
  int left = fFreedom == fsVertically ? fPL : fPL + delta.x();
  int top = fFreedom == fsHorizontally ? fPT : fPT + delta.y();
  if (QWidget* parent = parentWidget()) {
    left = std::clamp(left, 0, std::max(0, parent->width() - width()));
    top = std::clamp(top, 0, std::max(0, parent->height() - height()));
  }
  move(left, top);
}

void TyBaseMoveLabel::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (!fDragging) {
    TyLbBtn::mouseReleaseEvent(aEvent);
    return;
  }
  fDragging = false;
  // Raised only when the vertical position changed, so a purely sideways move reports nothing.
  if (y() != fPT && fOnChangeTop) fOnChangeTop(this);
}

// --- TyMoveLabel ---------------------------------------------------------------------------------

TyMoveLabel::TyMoveLabel(QWidget* aParent) : TyBaseMoveLabel(aParent) {}

// --- TyResizeMoveLabel ---------------------------------------------------------------------------

namespace {

// Pixels of the far end and of the near end that grab that end.
constexpr int cFarEndGrab = 3;
constexpr int cNearEndGrab = 2;
// Pen width of the ruler line; it also pushes a horizontal ruler's caption below the line.
constexpr int cLineWidth = 2;
// Space between a vertical ruler's flange and its caption, on the right.
constexpr int cCaptionGap = 3;

}  // namespace

TyResizeMoveLabel::TyResizeMoveLabel(TyResizeStyle aStyle, QWidget* aParent)
    : TyBaseMoveLabel(aParent), fResizeStyle(aStyle) {
  // Mouse tracking delivers moves without a button held, so the cursor can follow the grab zones.
  setMouseTracking(true);
  SetSourceAlpha(255);
  // During construction this virtual call reaches this class's CaptionOfLength, so the caption is
  // the plain number until UpdateCaption runs again.
  UpdateCaption();
}

void TyResizeMoveLabel::SetOrigin(const QPoint& aOrigin) {
  fOrigin = aOrigin;
  UpdateGeometry();
}

void TyResizeMoveLabel::SetRulerLength(int aLength) {
  // The length never drops below the minimum for its orientation: SetRulerLength(0) gives 2.
  fRulerLength = std::max(aLength, IsVertical() ? fMinHeight : fMinWidth);
  UpdateCaption();
}

void TyResizeMoveLabel::SetFlangeLength(int aLength) {
  // A negative flange length is stored as 0.
  fFlangeLength = std::max(aLength, 0);
  UpdateGeometry();
}

void TyResizeMoveLabel::SetColor(const QColor& aColor) {
  fColor = aColor;
  update();
}

QString TyResizeMoveLabel::CaptionOfLength(int aLength) const {
  return QString::number(aLength);
}

void TyResizeMoveLabel::UpdateCaption() {
  fCaption = CaptionOfLength(fRulerLength);
  UpdateGeometry();
}

// At least the minimum flange, rounded down to an even number so both halves match: 15 draws as
// 14, with 7 on each side.
int TyResizeMoveLabel::DrawnFlange() const {
  return 2 * (std::max(fFlangeLength, fMinFlangeLength) / 2);
}

// The text box is two pixels wider than the text. A vertical ruler's caption sits right of the
// flange and is centred on the ruler's midpoint. A horizontal ruler's caption is centred below the
// line: origin (100,50), length 60 and text width 20 give the top left (120,53).
QRect TyResizeMoveLabel::CaptionRect() const {
  const QFontMetrics metrics(font());
  const QSize text(metrics.horizontalAdvance(fCaption) + 2, metrics.height());
  const int half = DrawnFlange() / 2;
  if (IsVertical()) {
    return QRect(QPoint(fOrigin.x() + half + cCaptionGap,
                        fOrigin.y() + fRulerLength / 2 - text.height() / 2),
                 text);
  }
  return QRect(
      QPoint(fOrigin.x() + fRulerLength / 2 - text.width() / 2, fOrigin.y() + cLineWidth + 1),
      text);
}

// The line is padded by one pixel at each end, and the flanges set its thickness. A horizontal
// ruler at (100,50) with length 60 and half flange 5 covers (99,45) to 62 by 11, joined with the
// caption box. Everything is in the parent's coordinates.
void TyResizeMoveLabel::UpdateGeometry() {
  const int half = DrawnFlange() / 2;
  const QRect ruler =
      IsVertical() ? QRect(fOrigin.x() - half, fOrigin.y() - 1, 2 * half + 1, fRulerLength + 2)
                   : QRect(fOrigin.x() - 1, fOrigin.y() - half, fRulerLength + 2, 2 * half + 1);
  setGeometry(ruler.united(CaptionRect()));
  update();
}

int TyResizeMoveLabel::Along(const QPoint& aParentPos) const {
  return IsVertical() ? aParentPos.y() - fOrigin.y() : aParentPos.x() - fOrigin.x();
}

int TyResizeMoveLabel::Across(const QPoint& aParentPos) const {
  return IsVertical() ? aParentPos.x() - fOrigin.x() : aParentPos.y() - fOrigin.y();
}

// The far end is tested first and takes the last three pixels, and the near end takes the first
// two. With length 60, along 57 or more grabs the far end, below 2 grabs the near end, and
// anything else moves the ruler. On a ruler of length 2 the far zone starts at -1 and covers the
// near one.
TResizeMode TyResizeMoveLabel::ZoneAt(int aAlong) const {
  if (aAlong >= fRulerLength - cFarEndGrab) return IsVertical() ? rmButtom : rmRight;
  if (aAlong < cNearEndGrab) return IsVertical() ? rmTop : rmLeft;
  return rmMove;
}

// Everything DragTo needs is snapshotted here, so each move is computed from the start rather than
// added up step by step.
void TyResizeMoveLabel::BeginDrag(TResizeMode aMode, const QPoint& aParentPos) {
  fResizeMode = aMode;
  fMP = aParentPos;
  fPH = fRulerLength;
  fPW = IsVertical() ? fOrigin.y() : fOrigin.x();
  fPFL = fFlangeLength;
  fPRL = Across(aParentPos);
  fPOrigin = fOrigin;
  fResizing = true;
}

void TyResizeMoveLabel::DragTo(const QPoint& aParentPos) {
  if (!fResizing) return;
  const QPoint delta = aParentPos - fMP;
  if (fResizeMode == rmMove) {
    // A move has no limit and can leave the parent's area.
    SetOrigin(fPOrigin + delta);
    return;
  }
  const int along = IsVertical() ? delta.y() : delta.x();
  const bool farEnd = fResizeMode == rmRight || fResizeMode == rmButtom;
  // Lengths come from the values at the drag's start; an end dragged past the other turns the
  // ruler over and the length stays positive.
  const int fixed = farEnd ? fPW : fPW + fPH;
  // The right end dragged 80 pixels left from start 100 and length 60 gives fixed 100 and moving
  // 80, so the new origin is 80 and the length 20. The mode stays the same, so later moves still
  // measure from the same fixed end.
  const int moving = farEnd ? fPW + fPH + along : fPW + along;
  const int start = std::min(fixed, moving);
  const int sideways = std::abs(Across(aParentPos) - fPRL);
  // Sideways motion in either direction widens the flanges by twice the distance; this assignment
  // bypasses SetFlangeLength.
  fFlangeLength = fPFL + 2 * sideways;
  fOrigin = IsVertical() ? QPoint(fPOrigin.x(), start) : QPoint(start, fPOrigin.y());
  // SetRulerLength goes on to UpdateCaption and then UpdateGeometry, which apply the new origin
  // and flange set above.
  SetRulerLength(std::abs(moving - fixed));
}

// Raises no callback; the owner reads the ruler's state itself.
void TyResizeMoveLabel::EndDrag() {
  fResizing = false;
}

void TyResizeMoveLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Shifted by the widget's position so that drawing can use fOrigin, which is in the parent's
  // coordinates.
  painter.translate(-pos());
  const int half = DrawnFlange() / 2;
  QPen pen(fColor, cLineWidth);
  // Flat caps keep the line from reaching half a pen width past either end.
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  const QPoint end =
      IsVertical() ? fOrigin + QPoint(0, fRulerLength) : fOrigin + QPoint(fRulerLength, 0);
  painter.drawLine(fOrigin, end);
  const QPoint flange = IsVertical() ? QPoint(half, 0) : QPoint(0, half);
  painter.drawLine(fOrigin - flange, fOrigin + flange);
  painter.drawLine(end - flange, end + flange);
  painter.setFont(font());
  painter.drawText(CaptionRect(), Qt::AlignCenter, fCaption);
}

void TyResizeMoveLabel::mousePressEvent(QMouseEvent* aEvent) {
  // Ignored presses go to the parent. Moving and dragging from the base class are not consulted
  // here, and the base press never runs, so a ruler never clicks.
  if (aEvent->button() != Qt::LeftButton || Locked()) {
    aEvent->ignore();
    return;
  }
  const QPoint parentPos = mapToParent(aEvent->position().toPoint());
  BeginDrag(ZoneAt(Along(parentPos)), parentPos);
}

void TyResizeMoveLabel::mouseMoveEvent(QMouseEvent* aEvent) {
  const QPoint parentPos = mapToParent(aEvent->position().toPoint());
  if (fResizing) {
    DragTo(parentPos);
    return;
  }
  // With no drag under way, each move only sets the cursor: a pointing hand over the middle and a
  // resize arrow over either end.
  switch (ZoneAt(Along(parentPos))) {
    case rmMove:
      setCursor(Qt::PointingHandCursor);
      break;
    default:
      setCursor(IsVertical() ? Qt::SizeVerCursor : Qt::SizeHorCursor);
      break;
  }
}

void TyResizeMoveLabel::mouseReleaseEvent(QMouseEvent* aEvent) {
  // Ends the drag without raising fOnChangeTop.
  if (aEvent->button() == Qt::LeftButton) EndDrag();
}
