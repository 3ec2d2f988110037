#include "preview/EcgTrace.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "preview/SignalPaint.h"

namespace {

// Collects the points of one run, one pixel column at a time.
class TRunBuilder {
 public:
  explicit TRunBuilder(std::vector<TTraceRun>& aRuns) : fRuns(aRuns) {}

  bool Open() const { return fOpen; }
  bool Bad() const { return fBad; }

  void Start(bool aBad) {
    End();
    fRuns.emplace_back();
    fRuns.back().BadContact = aBad;
    fBad = aBad;
    fOpen = true;
  }

  void Add(double aX, double aY) {
    if (fHasColumn && aX == fX) {
      ++fCount;
      if (aY < fLow) {
        fLow = aY;
        fLowAt = fCount;
      }
      if (aY > fHigh) {
        fHigh = aY;
        fHighAt = fCount;
      }
      fLast = aY;
      return;
    }
    FlushColumn();
    fHasColumn = true;
    fX = aX;
    fFirst = fLow = fHigh = fLast = aY;
    fCount = fLowAt = fHighAt = 0;
  }

  // The last point added, to start the next run where this one stops.
  QPointF LastPoint() const { return {fX, fLast}; }

  void End() {
    if (!fOpen) return;
    FlushColumn();
    if (fRuns.back().Points.size() < 2) fRuns.pop_back();
    fOpen = false;
  }

 private:
  void Put(double aY) {
    QPolygonF& points = fRuns.back().Points;
    const QPointF point(fX, aY);
    if (points.isEmpty() || points.back() != point) points.append(point);
  }

  void FlushColumn() {
    if (!fHasColumn) return;
    // The extremes in the order they came, so the line enters and leaves the column as drawn.
    Put(fFirst);
    Put(fLowAt < fHighAt ? fLow : fHigh);
    Put(fLowAt < fHighAt ? fHigh : fLow);
    Put(fLast);
    fHasColumn = false;
  }

  std::vector<TTraceRun>& fRuns;
  bool fOpen = false;
  bool fBad = false;
  bool fHasColumn = false;
  double fX = 0, fFirst = 0, fLow = 0, fHigh = 0, fLast = 0;
  int fCount = 0, fLowAt = 0, fHighAt = 0;
};

}  // namespace

void BuildTrace(const TTraceSamples& aSamples, const TTraceGeometry& aGeometry,
                std::vector<TTraceRun>& aRuns) {
  aRuns.clear();
  TRunBuilder run(aRuns);
  const auto xOf = [&](double aIndex) {
    return aGeometry.Left + std::nearbyint(aIndex * aGeometry.PixelsPerSample);
  };
  const double direction = aGeometry.Flip ? 1 : -1;
  const bool withPulse = aGeometry.PulseLength > 0 && aGeometry.PulseStart >= 0 &&
                         aGeometry.PulseStart + aGeometry.PulseLength <= aSamples.Count;
  for (int32_t i = 0; i < aSamples.Count; ++i) {
    if (withPulse && i == aGeometry.PulseStart) {
      // Baseline, 1 mV up, baseline: a third of the pulse each, with upright edges. It stands
      // apart from the signal on either side, which need not lie on the baseline.
      run.Start(false);
      const double base = aGeometry.Baseline;
      const double top = base - aGeometry.PulseHeight;
      const double third = aGeometry.PulseLength / 3.0;
      const double x0 = xOf(i), x1 = xOf(i + third), x2 = xOf(i + 2 * third);
      const double x3 = xOf(i + aGeometry.PulseLength);
      for (const QPointF& p : {QPointF(x0, base), QPointF(x1, base), QPointF(x1, top),
                               QPointF(x2, top), QPointF(x2, base), QPointF(x3, base)}) {
        run.Add(p.x(), p.y());
      }
      run.End();
      i += aGeometry.PulseLength - 1;
      continue;
    }
    int32_t value = aSamples.Values[i];
    if (IsGapSample(value)) {
      run.End();
      continue;
    }
    const bool bad = aSamples.Bad != nullptr && (*aSamples.Bad)[aSamples.BadOffset + i];
    if (bad && aGeometry.MarkBadContact) value = 0;
    if (!run.Open()) {
      run.Start(bad);
    } else if (bad != run.Bad()) {
      // The next colour starts where this one stops, so the line stays whole.
      const QPointF joint = run.LastPoint();
      run.Start(bad);
      run.Add(joint.x(), joint.y());
    }
    run.Add(xOf(i), aGeometry.Baseline + direction * value * aGeometry.PixelsPerUnit);
  }
  run.End();
}

QPen TracePen(const QColor& aColor) {
  QPen pen(aColor, 1);
  pen.setCosmetic(true);
  return pen;
}

void PaintTrace(QPainter& aPainter, const std::vector<TTraceRun>& aRuns, bool aMarkBadContact,
                const TViewPalette& aPalette) {
  for (const TTraceRun& run : aRuns) {
    QColor color = aPalette.Signal;
    if (run.BadContact) color = aMarkBadContact ? aPalette.BadContactMarked : aPalette.BadContact;
    aPainter.setPen(TracePen(color));
    aPainter.drawPolyline(run.Points);
  }
}
