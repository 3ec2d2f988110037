/*
 * Paints a read-only duration scale. SetPosition and SetSelection clamp their minutes into
 * 0..cMaxMinutes and request a repaint. paintEvent then draws the track, the highlighted
 * selection, the hour labels and the thumb at the position. XOf maps minutes linearly onto the
 * track, whose geometry paintEvent recomputes on each paint from the widget width and font.
 */
#include "app/qt/DurationBar.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// A count of marks, not an hour: marks i = 0..7 carry the labels i*24.
constexpr int cHourMarks = 8;  // 0, 24, ... 168 hours
constexpr int cTrackTop = 8;
constexpr int cTrackHeight = 8;

}  // namespace

TDurationBar::TDurationBar(QWidget* aParent) : QWidget(aParent) {
  setObjectName("InvTimeTrackBar");
  // Disabled so it takes no input; paintEvent draws with Active colours, so the bar does not look
  // greyed out.
  setEnabled(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TDurationBar::SetPosition(int aMinutes) {
  fPosition = std::clamp(aMinutes, 0, cMaxMinutes);
  update();
}

void TDurationBar::SetSelection(int aStartMinutes, int aEndMinutes) {
  fSelStart = std::clamp(aStartMinutes, 0, cMaxMinutes);
  // The end is clamped to at least the start, so a reversed pair collapses: SetSelection(300, 100)
  // stores 300..300, which paintEvent does not highlight.
  fSelEnd = std::clamp(aEndMinutes, fSelStart, cMaxMinutes);
  update();
}

QSize TDurationBar::sizeHint() const {
  // Height is track offset and height, the tick gap, one line of hour labels and 4 pixels below.
  return {360, cTrackTop + cTrackHeight + 10 + fontMetrics().height() + 4};
}

qreal TDurationBar::XOf(int aMinutes, const QRectF& aTrack) const {
  // Linear on the 10000-minute scale: on a 500-pixel track, 2500 minutes lands 125 pixels from the
  // left edge.
  return aTrack.left() + aTrack.width() * aMinutes / cMaxMinutes;
}

void TDurationBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics = fontMetrics();
  // Half the advance of the widest label, plus 2, keeps the centred labels at both ends inside the
  // widget.
  const qreal margin = metrics.horizontalAdvance("168") / 2.0 + 2;
  const QRectF track(margin, cTrackTop, width() - 2 * margin, cTrackHeight);
  const QPalette& colours = palette();

  p.setPen(QPen(colours.color(QPalette::Mid), 1));
  p.setBrush(colours.color(QPalette::Active, QPalette::Base));
  p.drawRoundedRect(track, 3, 3);
  if (fSelEnd > fSelStart) {
    QRectF recorded = track;
    recorded.setLeft(XOf(fSelStart, track));
    recorded.setRight(XOf(fSelEnd, track));
    p.setPen(Qt::NoPen);
    p.setBrush(colours.color(QPalette::Active, QPalette::Highlight));
    p.drawRoundedRect(recorded, 3, 3);
  }

  // The hour marks stand evenly under the track, as a printed scale does.
  p.setPen(colours.color(QPalette::Active, QPalette::WindowText));
  for (int i = 0; i < cHourMarks; ++i) {
    // Marks are placed by index into seven equal parts, not through XOf, so their spacing does not
    // depend on cMaxMinutes.
    const qreal x = track.left() + track.width() * i / (cHourMarks - 1);
    p.drawLine(QPointF(x, track.bottom() + 2), QPointF(x, track.bottom() + 6));
    const QString text = QString::number(i * 24);
    const qreal w = metrics.horizontalAdvance(text);
    p.drawText(QPointF(x - w / 2, track.bottom() + 8 + metrics.ascent()), text);
  }

  const qreal x = XOf(fPosition, track);
  QPainterPath thumb;
  // A downward-pointing pentagon 12 pixels wide, reaching from 6 above the track to a tip 4 below
  // it, centred on the position.
  thumb.moveTo(x - 6, track.top() - 6);
  thumb.lineTo(x + 6, track.top() - 6);
  thumb.lineTo(x + 6, track.bottom() - 2);
  thumb.lineTo(x, track.bottom() + 4);
  thumb.lineTo(x - 6, track.bottom() - 2);
  thumb.closeSubpath();
  p.setPen(QPen(colours.color(QPalette::Dark), 1));
  p.setBrush(colours.color(QPalette::Active, QPalette::Button));
  p.drawPath(thumb);
}
