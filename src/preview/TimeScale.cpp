/*
 * Draws the time scale's ticks and clock labels and finds the tick under a mouse press, both from
 * the sample-to-pixel mapping in TSignalPaintParams. Paint picks a label step from the width of a
 * label, then walks the whole seconds that fall in the view, drawing a short tick at each and a
 * taller, labelled tick at each multiple of the step. SecondAt turns a pixel back into the nearest
 * tick and keeps it only within a few pixels. Both place ticks through TickTimeCount, so a tick
 * that is drawn and a tick that is grabbed sit at the same x.
 */
#include "preview/TimeScale.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int cTickHeight = 4;
constexpr int cLabelledTickHeight = 8;
constexpr int cLabelGap = 24;
constexpr int cGrabTolerance = 3;
// Seconds between labels, the smallest that leaves room for the texts.
constexpr int cLabelSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};

}  // namespace

void TTimeScale::Paint(QPainter& aPainter, const TSignalPaintParams& aParams,
                       const TLabelOf& aLabelOf, int aLeftReserve) {
  if (aParams.Rate <= 0 || aParams.PixelsPerSample <= 0) return;
  const TViewPalette& palette = *aParams.Palette;
  const double pixelsPerSecond = aParams.PixelsPerSample * aParams.Rate;
  const QFontMetrics metrics(aPainter.font());
  // The first label's width plus a gap stands in for every label's width when the step is chosen.
  const int labelWidth = metrics.horizontalAdvance(aLabelOf(aParams.FirstSecondMs)) + cLabelGap;
  int step = cLabelSteps[std::size(cLabelSteps) - 1];
  // The first step whose spacing fits a label wins: at 10 pixels per second and a 60-pixel label,
  // 5 s gives 50 px and fails, 10 s gives 100 px and is taken; when none fits, the largest step
  // stays.
  for (int candidate : cLabelSteps) {
    if (candidate * pixelsPerSecond >= labelWidth) {
      step = candidate;
      break;
    }
  }
  const int bottom = aParams.Area.bottom();
  const auto tickOf = [&](double aTimeCount) {
    // Converts a time count to seconds after tick 0: at Rate 500 and FirstSecondMs 300, count 1000
    // is 2000 ms, minus 300, giving 1.7.
    return (aTimeCount / aParams.Rate * 1000 - aParams.FirstSecondMs) / 1000;
  };
  // Rounding inward keeps only ticks whose whole second lies inside the shown samples.
  const auto first = static_cast<int64_t>(std::ceil(tickOf(aParams.FirstSample)));
  const auto last =
      static_cast<int64_t>(std::floor(tickOf(double(aParams.FirstSample) + aParams.SampleCount)));
  // Ticks are skipped when they would crowd into a grey band.
  const bool everySecond = pixelsPerSecond >= 4;
  // Seconds before tick 0 fall ahead of the first whole clock second and get no tick.
  for (int64_t second = std::max<int64_t>(first, 0); second <= last; ++second) {
    const bool labelled = second % step == 0;
    if (!labelled && !everySecond) continue;
    // Half a pixel puts the one-pixel line on a pixel centre, so it is drawn sharp rather than
    // smeared over two columns.
    const double x = std::nearbyint(aParams.XOf(TickTimeCount(aParams, second))) + 0.5;
    aPainter.setPen(QPen(palette.Text, 1));
    aPainter.drawLine(QPointF(x, bottom + 1 - (labelled ? cLabelledTickHeight : cTickHeight)),
                      QPointF(x, bottom + 1));
    if (!labelled) continue;
    const QString text = aLabelOf(second * 1000 + aParams.FirstSecondMs);
    const int width = metrics.horizontalAdvance(text);
    const QRectF box(x - width / 2.0 - 2, bottom - cLabelledTickHeight - metrics.height(),
                     width + 4, metrics.height());
    // A label that would cross the reserved left strip or the right edge is dropped, but its tick
    // stays.
    if (box.left() < aParams.Area.left() + aLeftReserve || box.right() > aParams.Area.right()) {
      continue;
    }
    aPainter.fillRect(box, palette.TextBackground);
    aPainter.drawText(box, Qt::AlignCenter, text);
  }
}

int64_t TTimeScale::SecondAt(const TSignalPaintParams& aParams, const QPoint& aPos) {
  if (aParams.Rate <= 0 || aParams.PixelsPerSample <= 0) return -1;
  // Only a press within cGrabHeight pixels of the bottom edge can take a tick.
  if (aPos.y() < aParams.Area.bottom() - cGrabHeight) return -1;
  const double pixelsPerSecond = aParams.PixelsPerSample * aParams.Rate;
  const double seconds = double(aParams.FirstSample) / aParams.Rate +
                         (aPos.x() - aParams.Area.left()) / pixelsPerSecond -
                         aParams.FirstSecondMs / 1000.0;
  // The nearest whole second is then checked against its drawn x, so a press midway between ticks
  // takes none.
  const int64_t nearest = std::llround(seconds);
  if (nearest < 0) return -1;
  const double tickX = aParams.XOf(TickTimeCount(aParams, nearest));
  return std::abs(tickX - aPos.x()) <= cGrabTolerance ? nearest : -1;
}

double TTimeScale::TickTimeCount(const TSignalPaintParams& aParams, int64_t aTick) {
  // Inverse of Paint's tickOf: tick 1 at Rate 500 and FirstSecondMs 300 is 1300 ms, or time count
  // 650.
  return (double(aTick) * 1000 + aParams.FirstSecondMs) * aParams.Rate / 1000;
}
