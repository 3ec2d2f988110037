#include "PreviewTestSupport.h"

#include <QDir>
#include <QTest>
#include <algorithm>

TIntegerDynArray TTestSignal::GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                               int32_t aTimeLength) {
  {
    std::lock_guard guard(fLock);
    fLargestRead = std::max(fLargestRead, aTimeLength);
  }
  TIntegerDynArray samples(static_cast<size_t>(std::max(aTimeLength, 0)));
  for (int32_t i = 0; i < aTimeLength; ++i) {
    const int64_t t = int64_t{aTimeCount} + i;
    samples[i] = t >= 0 && t < Length ? Sample(aChannelIndex, t) : cOutOfSignalValue;
  }
  return samples;
}

TIntegerDynArray TTestSignal::GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  return GetEcgChannelBuf(-1, aTimeCount, aTimeLength);
}

TBeatDynArray TTestSignal::GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  TBeatDynArray found;
  for (const TBeat& beat : Beats) {
    if (beat.Time >= aTimeCount && int64_t{beat.Time} <= int64_t{aTimeCount} + aTimeLength) {
      found.push_back(beat);
    }
  }
  return found;
}

int32_t TTestSignal::LargestRead() const {
  std::lock_guard guard(fLock);
  return fLargestRead;
}

bool WaitForSignal(TnvSignalEditor& aEditor) {
  // A repaint asks for what it shows; the worker's answer brings another repaint.
  return QTest::qWaitFor(
      [&] {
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
  return aEditor.GraphPanel()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool IsTracePixel(QRgb aPixel) {
  return qGray(aPixel) < 110;
}

int TracePixelsInColumn(const QImage& aImage, int aX, int aTop, int aBottom) {
  int count = 0;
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
