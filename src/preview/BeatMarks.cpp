#include "preview/BeatMarks.h"

#include <QFontMetrics>
#include <QPainter>
#include <optional>

namespace {

constexpr double cMarkRadius = 3;
// An RR text is written when the marks are further apart than this many times its width.
constexpr double cRrRoom = 1.2;

}  // namespace

void PaintBeatMarks(QPainter& aPainter, const TSignalPaintParams& aParams,
                    const TBeatDynArray& aBeats) {
  if (aParams.Rate <= 0) return;
  const TViewPalette& palette = *aParams.Palette;
  const double y = aParams.Area.top() + cBeatMarkRow;
  const QFontMetrics metrics(aPainter.font());
  const int64_t endCount = int64_t{aParams.FirstSample} + aParams.SampleCount;
  std::optional<std::pair<double, int32_t>> previous;  // x and time of the last mark
  for (const TBeat& beat : aBeats) {
    const double timeCount = beat.Time * double(aParams.Rate) / 1000;
    if (timeCount < aParams.FirstSample || timeCount >= endCount) continue;
    const double x = aParams.XOf(timeCount);
    aPainter.setPen(QPen(palette.BeatMarker, 1.5));
    aPainter.setBrush(Qt::NoBrush);
    aPainter.drawEllipse(QPointF(x, y), cMarkRadius, cMarkRadius);
    if (previous) {
      const QString rr = QString::number(beat.Time - previous->second);
      const int width = metrics.horizontalAdvance(rr);
      // The room between the two circles, so that a text never touches them.
      if (x - previous->first - 2 * (cMarkRadius + 1) > cRrRoom * width) {
        const QRectF box((previous->first + x - width) / 2 - 1, y - metrics.height() / 2.0,
                         width + 2, metrics.height());
        aPainter.fillRect(box, palette.TextBackground);
        aPainter.setPen(palette.Text);
        aPainter.drawText(box, Qt::AlignCenter, rr);
      }
    }
    previous = std::make_pair(x, beat.Time);
  }
}
