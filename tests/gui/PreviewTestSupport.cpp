/*
 * Helpers for window tests of the signal editor. They show the editor and wait until its graph
 * panel reports the shown samples read, grab the graph as an RGB32 image, and count dark trace
 * pixels in one column. ScreenshotFolder uses NV_SCREENSHOT_DIR from the environment, otherwise
 * the build's default, and creates the folder.
 */
#include "PreviewTestSupport.h"

#include <QDir>
#include <QTest>
#include <algorithm>

bool WaitForSignal(TnvSignalEditor& aEditor) {
  // A repaint asks for what it shows; the worker's answer brings another repaint.
  return QTest::qWaitFor(
      [&] {
        // Repainting on every poll triggers the read, and it also draws the answer once it
        // arrives; the wait gives up after 30 s.
        aEditor.GraphPanel()->repaint();
        return aEditor.GraphPanel()->ShownRead();
      },
      30000);
}

bool ShowAndWaitForSignal(TnvSignalEditor& aEditor, const QSize& aSize) {
  aEditor.resize(aSize);
  aEditor.show();
  return WaitForSignal(aEditor);
}

QImage GraphImage(TnvSignalEditor& aEditor) {
  // Converting to RGB32 gives every grabbed image the same pixel format before its pixels are
  // compared.
  return aEditor.GraphPanel()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool IsTracePixel(QRgb aPixel) {
  // Any pixel with a grey level below 110 counts as part of a trace.
  return qGray(aPixel) < 110;
}

int TracePixelsInColumn(const QImage& aImage, int aX, int aTop, int aBottom) {
  int count = 0;
  // The row range is clamped to the image, inclusive at both ends; the column must already lie
  // inside the image.
  for (int y = std::max(aTop, 0); y <= std::min(aBottom, aImage.height() - 1); ++y) {
    if (IsTracePixel(aImage.pixel(aX, y))) ++count;
  }
  return count;
}

QString ScreenshotFolder() {
  const QString folder = qEnvironmentVariableIsSet("NV_SCREENSHOT_DIR")
                             ? qEnvironmentVariable("NV_SCREENSHOT_DIR")
                             : QString(NV_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  return folder;
}
