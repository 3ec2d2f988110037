#pragma once

#include <QPen>
#include <QPolygonF>
#include <cstdint>
#include <vector>

class QPainter;
struct TViewPalette;

// One channel's line: the samples of the shown time as points, broken where nothing was recorded,
// in runs of one colour, with the calibration pulse in place of the samples it covers.

struct TTraceGeometry {
  double Left = 0;
  double Baseline = 0;
  double PixelsPerSample = 1;
  double PixelsPerUnit = 1;  // pixels per sample unit: gain x 35.714 x view scale / units per mV
  bool Flip = false;
  // Electrode control: samples of bad contact are drawn as 0, in the marking colour.
  bool MarkBadContact = false;
  // The calibration pulse: from this sample (counted from the first shown), this many samples; a
  // 1 mV step of this height for the middle third.
  int32_t PulseStart = -1;
  int32_t PulseLength = 0;
  double PulseHeight = 0;
};

struct TTraceSamples {
  const int32_t* Values = nullptr;
  int32_t Count = 0;
  // The bad-contact flags: (*Bad)[BadOffset + i] for sample i; none when null.
  const std::vector<bool>* Bad = nullptr;
  int64_t BadOffset = 0;
};

struct TTraceRun {
  QPolygonF Points;
  bool BadContact = false;
};

// Builds the runs of a line into aRuns (cleared first). Samples that fall on one pixel column
// keep only the first, lowest, highest and last point: the drawn line is the same and stays
// short however many samples a pixel holds.
void BuildTrace(const TTraceSamples& aSamples, const TTraceGeometry& aGeometry,
                std::vector<TTraceRun>& aRuns);

// The pen of ECG lines: one pixel wide whatever the transformation. With antialiasing, QPainter
// draws such a pen many times faster than a wider one, and twelve leads stay cheap to draw.
QPen TracePen(const QColor& aColor);

// Draws the runs: the signal colour, or for bad contact the marking colour (electrode control on)
// or grey.
void PaintTrace(QPainter& aPainter, const std::vector<TTraceRun>& aRuns, bool aMarkBadContact,
                const TViewPalette& aPalette);
