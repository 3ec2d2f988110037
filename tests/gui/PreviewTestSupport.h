#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "preview/NV2SigView.h"
#include "signal/EcgSignal.h"

// A signal made of a sample function, for window tests. It notes the largest ECG read it was
// asked for (reads come from the view's worker).
class TTestSignal : public TEcgSignal {
 public:
  int32_t Channels = 3;
  int32_t Rate = 250;
  int32_t Length = 0;
  float Millivolt = 200;
  TEcgLeadSystem Leads = esBipolar;
  bool Resp = false;
  std::vector<TBeat> Beats;
  std::function<int32_t(int32_t aChannel, int64_t aTimeCount)> Sample = [](int32_t, int64_t) {
    return 0;
  };

  int32_t GetEcgChannelCount() override { return Channels; }
  int32_t GetEcgStartTime() override { return 0; }
  int32_t GetEcgLength() override { return Length; }
  float GetOneMillivoltValue() override { return Millivolt; }
  int32_t GetEcgMeasFreq() override { return Rate; }
  TEcgLeadSystem GetEcgLeadSystem() override { return Leads; }
  bool GetRespEnable() override { return Resp; }
  bool GetFlip() override { return false; }
  TIntegerDynArray GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                    int32_t aTimeLength) override;
  TIntegerDynArray GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;
  TBeatDynArray GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) override;

  int32_t LargestRead() const;

 private:
  mutable std::mutex fLock;
  int32_t fLargestRead = 0;
};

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
