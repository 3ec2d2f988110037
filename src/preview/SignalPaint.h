#pragma once

#include <QColor>
#include <QRect>
#include <cstdint>

// What the items of the ECG area share when they paint: the screen geometry of ECG paper, the
// view's colours, and where the view stands.

// The screen is taken as 0.28 mm per pixel: at scale 1, 10 mm per millivolt and 25 mm per second.
constexpr double cMmPerPixel = 0.28;
constexpr double cPixelsPerMm = 1 / cMmPerPixel;
constexpr double cPixelsPerMillivolt = 10 * cPixelsPerMm;
constexpr double cPixelsPerSecond = 25 * cPixelsPerMm;

// Samples the signal reports where nothing was recorded: the line breaks there.
constexpr int32_t cGapValue = 32767;
constexpr int32_t cGapValue2 = 32766;
inline bool IsGapSample(int32_t aValue) {
  return aValue == cGapValue || aValue == cGapValue2;
}

struct TViewPalette {
  QColor Background;
  QColor GridDot;   // every millimetre
  QColor GridDash;  // every 5 mm
  QColor GridLine;  // every 10 mm
  QColor Signal;
  QColor BadContactMarked;  // bad contact while electrode control is on
  QColor BadContact;        // bad contact otherwise
  QColor Isoline;
  QColor BeatMarker;
  QColor Text;  // RR intervals, time scale
  QColor TextBackground;
  QColor Ruler;
  QColor LabelFace;
  QColor LabelText;
  QColor LabelRect;
  QColor PositionMarker;  // the current position on the timeline and the trend
};

// Pink ECG paper with a near-black trace.
const TViewPalette& EcgPaperPalette();

// Where the view stands, for one repaint.
struct TSignalPaintParams {
  QRect Area;               // the ECG area
  int32_t FirstSample = 0;  // the sample at the left edge
  int32_t SampleCount = 0;  // samples across the area
  double PixelsPerSample = 1;
  int32_t Rate = 1;      // samples per second
  double ViewScale = 1;  // amplitude factor
  // Milliseconds from the recording's start to the first whole second of the clock (0 to 999):
  // the time scale's ticks stand at the clock's whole seconds.
  int32_t FirstSecondMs = 0;
  const TViewPalette* Palette = &EcgPaperPalette();

  // The x of a time count (not rounded).
  double XOf(double aTimeCount) const {
    return Area.left() + (aTimeCount - FirstSample) * PixelsPerSample;
  }
};
