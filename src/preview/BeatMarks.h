#pragma once

#include "preview/SignalPaint.h"
#include "signal/EcgSignal.h"

class QPainter;

// Marks the beats of the shown time with small green circles along the top edge, and writes the
// RR interval in milliseconds between two marks that lie far enough apart for the text.
void PaintBeatMarks(QPainter& aPainter, const TSignalPaintParams& aParams,
                    const TBeatDynArray& aBeats);

// The row of the marks, from the area's top.
constexpr int cBeatMarkRow = 8;
