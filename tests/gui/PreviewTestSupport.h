#pragma once

#include <QImage>
#include <QString>

#include "TestSignal.h"
#include "preview/NV2SigView.h"

// Lays the editor out at a size, shows it and waits until what it shows has been read; false
// when that did not happen within a generous time.
bool ShowAndWaitForSignal(TnvSignalEditor& aEditor, const QSize& aSize);
// Waits until the editor's shown samples have been read after a change.
bool WaitForSignal(TnvSignalEditor& aEditor);
// The ECG area as drawn now.
QImage GraphImage(TnvSignalEditor& aEditor);

// True for the pixels of an ECG line (dark), not of the grid or the paper.
bool IsTracePixel(QRgb aPixel);
// The dark pixels of one column between two rows.
int TracePixelsInColumn(const QImage& aImage, int aX, int aTop, int aBottom);

// The folder screenshots are saved to: $NV_SCREENSHOT_DIR, or the build's screenshots folder.
QString ScreenshotFolder();
