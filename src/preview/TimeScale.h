#pragma once

#include <QString>
#include <functional>

#include "preview/SignalPaint.h"

class QPainter;
class QPoint;

// The time scale along the bottom edge of the ECG area: a tick at every whole second and the
// clock time at as many ticks as there is room for.
class TTimeScale {
 public:
  using TLabelOf = std::function<QString(int64_t aSecond)>;

  // aLeftReserve pixels at the left stay free of labels (the trend's strip lies there).
  static void Paint(QPainter& aPainter, const TSignalPaintParams& aParams, const TLabelOf& aLabelOf,
                    int aLeftReserve);
  // The whole second whose tick is within a few pixels of a point near the bottom edge, or -1.
  static int64_t SecondAt(const TSignalPaintParams& aParams, const QPoint& aPos);

  // The height next to the bottom edge in which a press takes a tick.
  static constexpr int cGrabHeight = 10;
};
