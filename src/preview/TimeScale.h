#pragma once

#include <QString>
#include <functional>

#include "preview/SignalPaint.h"

class QPainter;
class QPoint;

// The time scale along the bottom edge of the ECG area: a tick at every whole second of the clock
// and the clock time at as many ticks as there is room for. Ticks are counted from the first whole
// second of the clock in the recording (tick 0, FirstSecondMs after its start).
class TTimeScale {
 public:
  // The text of the tick aMs milliseconds after the recording's start.
  using TLabelOf = std::function<QString(int64_t aMs)>;

  // aLeftReserve pixels at the left stay free of labels (the trend's strip lies there).
  static void Paint(QPainter& aPainter, const TSignalPaintParams& aParams, const TLabelOf& aLabelOf,
                    int aLeftReserve);
  // The tick within a few pixels of a point near the bottom edge, or -1.
  static int64_t SecondAt(const TSignalPaintParams& aParams, const QPoint& aPos);
  // The time count of a tick (not rounded).
  static double TickTimeCount(const TSignalPaintParams& aParams, int64_t aTick);

  // The height next to the bottom edge in which a press takes a tick.
  static constexpr int cGrabHeight = 10;
};
