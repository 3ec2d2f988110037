#pragma once

#include <QPixmap>

#include "preview/SignalPaint.h"

class QPainter;

// The millimetre grid of ECG paper: a dot every millimetre, a dashed line every 5 mm and a solid
// line every 10 mm, in both directions from the area's top left corner. Drawn once per size into
// a picture that each repaint copies.
class TEcgGrid {
 public:
  void Paint(QPainter& aPainter, const TSignalPaintParams& aParams);
  // Drops the picture: the next repaint draws the grid again (colours changed).
  void Invalidate() { fPicture = QPixmap(); }

  // The pixel offset of the line aMm millimetres from the area's edge.
  static int MmToPixel(int aMm);

 private:
  void Draw(const QSize& aSize, qreal aPixelRatio, const TViewPalette& aPalette);

  QPixmap fPicture;
};
