/*
 * Paints the ECG paper grid by copying a cached pixmap onto the area's top left. The pixmap is
 * redrawn only when the area's size or the device pixel ratio changes, or after Invalidate. It
 * holds dots at every millimetre off the 5 mm lines, dashed lines every 5 mm and solid lines every
 * 10 mm.
 */
#include "preview/EcgGrid.h"

#include <QPainter>
#include <QPolygon>

#include "platform/Numeric.h"

int TEcgGrid::MmToPixel(int aMm) {
  return static_cast<int>(RoundHalfEven(aMm * cPixelsPerMm));
}

void TEcgGrid::Paint(QPainter& aPainter, const TSignalPaintParams& aParams) {
  const qreal ratio = aPainter.device()->devicePixelRatioF();
  // The cached picture is compared in device-independent units and by pixel ratio, so a resize or
  // a move to a screen of another scale draws it again.
  if (fPicture.isNull() || fPicture.deviceIndependentSize().toSize() != aParams.Area.size() ||
      fPicture.devicePixelRatio() != ratio) {
    Draw(aParams.Area.size(), ratio, *aParams.Palette);
  }
  aPainter.drawPixmap(aParams.Area.topLeft(), fPicture);
}

void TEcgGrid::Draw(const QSize& aSize, qreal aPixelRatio, const TViewPalette& aPalette) {
  // Made in device pixels and marked with the ratio, so the grid stays sharp on high-density
  // screens while drawing uses logical units.
  fPicture = QPixmap(aSize * aPixelRatio);
  fPicture.setDevicePixelRatio(aPixelRatio);
  fPicture.fill(aPalette.Background);
  QPainter painter(&fPicture);
  // One more column and row than whole millimetres, so the partial millimetre at the far edge gets
  // its mark too; a width of 52.3 mm gives 53 columns, c = 0 to 52.
  const int columns = static_cast<int>(aSize.width() / cPixelsPerMm) + 1;
  const int rows = static_cast<int>(aSize.height() / cPixelsPerMm) + 1;

  // Dots where no line passes.
  QPolygon dots;
  dots.reserve(columns * rows);
  for (int c = 0; c < columns; ++c) {
    if (c % 5 == 0) continue;
    for (int r = 0; r < rows; ++r) {
      if (r % 5 != 0) dots << QPoint(MmToPixel(c), MmToPixel(r));
    }
  }
  painter.setPen(QPen(aPalette.GridDot, 1));
  painter.drawPoints(dots);

  QPen dashed(aPalette.GridDash, 1, Qt::CustomDashLine);
  dashed.setDashPattern({4, 2});
  const QPen solid(aPalette.GridLine, 1);
  // Dashed lines first, so that the solid ones stay whole where they cross.
  for (const int step : {5, 10}) {
    painter.setPen(step == 10 ? solid : dashed);
    for (int c = 0; c < columns; c += 5) {
      // Step 5 draws only multiples of 5 that are not multiples of 10, and step 10 draws only
      // multiples of 10; for example, c = 15 is dashed and c = 20 is solid.
      if ((c % 10 == 0) == (step == 10))
        painter.drawLine(MmToPixel(c), 0, MmToPixel(c), aSize.height());
    }
    for (int r = 0; r < rows; r += 5) {
      if ((r % 10 == 0) == (step == 10))
        painter.drawLine(0, MmToPixel(r), aSize.width(), MmToPixel(r));
    }
  }
}
