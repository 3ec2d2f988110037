#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/DateTime.h"
#include "preview/EcgGrid.h"
#include "preview/EcgTrace.h"
#include "preview/NV2SignalViewButtonPanel.h"
#include "preview/SignalPaint.h"
#include "preview/SignalReader.h"
#include "preview/ksSigControls.h"

class QLabel;
class TEcgSignal;
class THrView;
class TPanelEx;
class TnvSignalEditor;

enum TksSignalMode { smStarted, smPaused, smStoped };

// The timeline: the whole recording with clock times, the shown stretch and the current position.
// Clicking or dragging in it moves the view there.
class TnvSignalTimeControl : public QWidget {
  Q_OBJECT
 public:
  explicit TnvSignalTimeControl(QWidget* aParent = nullptr);

  void SetRecord(int64_t aLength, int32_t aRate, TDateTime aStartTime);
  void SetView(int64_t aFirst, int64_t aCount);
  // The bar inside the texts.
  QRect BarRect() const;

  std::function<void(TnvSignalTimeControl* aSender, int64_t aTimeCount)> OnSelect;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;

 private:
  QString ClockText(int64_t aTimeCount) const;
  std::string ClockFormat() const;
  int TextWidth() const;
  void SelectAt(int aX);

  int64_t fLength = 0;
  int32_t fRate = 1;
  TDateTime fStartTime = 0;
  int64_t fFirst = 0;
  int64_t fCount = 0;
};

// The ECG area: grid, channel lines, beat marks and time scale, with the channel labels, the
// measuring rulers, the arrow buttons and the trend's strip on top. The wheel, the middle button
// and the arrows move the view; with a measure button down a left click adds a ruler; a left click
// on a second tick of the time scale drags the sweep speed.
class TnvSignalGraphPanel : public QWidget {
  Q_OBJECT
 public:
  TnvSignalGraphPanel(TnvSignalEditor& aEditor, QWidget* aParent);

  TksChannelsLabels* Labels() const { return fLabels; }
  TksMeasureList* Measures() const { return fMeasures; }
  TnvBmpBtnContainer* Arrows() const { return fArrows; }
  TPanelEx* HidePanel() const { return fHidePanel; }
  QLabel* ReadingLabel() const { return fReadingLabel; }
  QLabel* ErrorLabel() const { return fErrorLabel; }
  // Where the view stands now.
  TSignalPaintParams PaintParams() const;
  // True when the samples shown have been read, or their reading failed (always without a
  // signal).
  bool ShownRead() const;
  void InvalidateGrid() { fGrid.Invalidate(); }
  // Where the calibration pulse starts, in samples from the left edge: right of the labels.
  int32_t PulseStartOffset(const TSignalPaintParams& aParams) const;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  void wheelEvent(QWheelEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;

 private:
  friend class TnvSignalEditor;

  void PaintSignal(QPainter& aPainter, const TSignalPaintParams& aParams);
  void ArrangeChildren();
  // Shows a note centred in the area.
  void ShowNote(QLabel* aNote);
  void Rescale(int aX);
  void RestoreCursor();

  TnvSignalEditor& fEditor;
  TEcgGrid fGrid;
  std::vector<TTraceRun> fRuns;
  std::vector<int32_t> fScratch;
  TksChannelsLabels* fLabels;
  TksMeasureList* fMeasures;
  TnvBmpBtnContainer* fArrows;
  TPanelEx* fHidePanel;
  QLabel* fReadingLabel;
  QLabel* fErrorLabel;
  QTimer fReadingDelay;

  // Mouse gestures.
  int fWheelAngle = 0;
  bool fMiddleDrag = false;
  int fDragStartX = 0;
  int32_t fDragStartMarker = 0;
  TksMeasureObject* fNewRuler = nullptr;
  int64_t fRescaleSecond = -1;
};

// The signal view: heart-rate trend (a quarter of the height, hidden at first), timeline, toolbar
// and ECG area, from top to bottom. It shows the selected channels of a signal from the marker on,
// reading the signal on a worker (every repaint asks for what it shows; nothing is kept but what
// the worker read last).
class TnvSignalEditor : public QWidget {
  Q_OBJECT
 public:
  explicit TnvSignalEditor(QWidget* aParent = nullptr);
  ~TnvSignalEditor() override;

  // The signal shown (not owned; it must outlive the editor or be replaced first). Resets the
  // marker and the page and selects the first page's channels.
  void SetEcgProcessor(TEcgSignal* aSignal);
  TEcgSignal* EcgProcessor() const { return fEcgProcessor; }
  void SetStartTime(TDateTime aStartTime);
  TDateTime StartTime() const { return fStartTime; }

  int32_t MarkerTimeCount() const { return fMarkerTimeCount; }
  // Below 0 becomes 0 (outside the functional-test mode).
  void SetMarkerTimeCount(int32_t aValue);
  // Samples one screen width shows.
  int32_t GetLineLengthInTimeCount() const;
  // The clock time of a time count: "hh:nn:ss", or "hh:nn:ss.zzz" from level 1 on; empty when
  // the rate is 0.
  std::string TimeStrByTimeCount(int64_t aTimeCount, int aLevel) const;
  // The marker rounded down to a whole second.
  int32_t GetSecondAlignedTimeCount() const;
  int32_t GetRangeTimeCount() const;
  int32_t Rate() const;

  int32_t LineTimeLength() const { return fLineTimeLength; }
  void SetLineTimeLength(int32_t aValue);
  double ViewScale() const { return fViewScale; }
  void SetChannelScale(int aChannel, double aScale);
  double GetChannelScale(int aChannel) const;
  void SetChannelGain(int aChannel, double aGain);
  double GetChannelGain(int aChannel) const;
  void SetFilterStatus(uint8_t aStatus);
  uint8_t GetFilterStatus() const;
  void SetFilterSupport(bool aOn);
  bool GetFilterSupport() const;
  bool Flip() const { return fFlip; }
  void SetFlip(bool aOn);
  void SetFlipEnabled(bool aEnabled);
  void SetFlipVisible(bool aVisible);
  bool ElCntrl() const { return fElCntrl; }
  void SetElCntrl(bool aOn);
  bool ShowHrView() const { return fShowHrView; }
  void SetShowHrView(bool aShow);
  // Shows the trend when hidden, hides it when shown.
  void HideHrView();
  bool ShowBeatMarkers() const { return fShowBeatMarkers; }
  void SetShowBeatMarkers(bool aShow);
  bool ShowIsoline() const { return fShowIsoline; }
  void SetShowIsoline(bool aShow);
  void SetSecondAlignedMode(TksSignalMode aMode);
  // Turns the measurement of the drawing rate on or off.
  void SetCalculation(bool aOn);
  // The functional-test mode lets the marker go below 0.
  void SetFTMode(bool aOn);
  void SetEcgChannelCount(int aCount);
  void DeleteMeasures();
  // Clears the rulers and redraws trend and ECG.
  void UpdateView();
  // Also draws the grid again and takes the label colours anew.
  void FullUpdateView();
  int MeasureMode() const { return fMeasureMode; }

  // The channels shown, as channel identities.
  Tks12Channels ShownChannels() const;
  // A picture of the ECG area with the drawing rate (repaints per second, measured over 5 seconds
  // while the calculation is on) written at its top left, for debugging.
  QImage DrawSignalBitmap();

  TSignalViewButtonPanel* ButtonPanel() const { return fSignalButtonPanel; }
  TnvSignalGraphPanel* GraphPanel() const { return fGraphPanel; }
  THrView* HrView() const { return fHrView; }
  TnvSignalTimeControl* SignalControl() const { return fSignalControl; }
  TSignalReader* Reader() const { return fProc.get(); }

  std::function<void(TnvSignalEditor*, TksMeasureObject*)> OnAddTimeMeasure;
  std::function<void(TnvSignalEditor*, double aIndex)> OnChangeAmpRequest;
  std::function<void(TnvSignalEditor*, double aFactor)> OnSetAmpRequest;
  std::function<void(TnvSignalEditor*, int32_t aTimeCount)> OnSetMarkerTimeCount;
  std::function<void(TnvSignalEditor*, int32_t aTimeCount, int32_t aLength)> OnNeedData;
  std::function<void(TnvSignalEditor*, int32_t aLength)> OnLineLengthInTimeCountChange;
  std::function<void(TnvSignalEditor*, const TBeat& aBeat)> OnBeatSelect;
  std::function<void(TnvSignalEditor*, bool aFlip)> OnFlipChangeRequest;
  std::function<void(QObject*, uint8_t aStatus)> OnFilterChange;

 protected:
  void resizeEvent(QResizeEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;

 private:
  friend class TnvSignalGraphPanel;

  // Moves the view by aDelta samples, never before the start nor past the last screen.
  void MoveBy(int64_t aDelta);
  void SelectPageChannels();
  void ArrangeChildren();
  void UpdateTimeline();
  void UpdateTrend();
  void HandleRead();
  double PixelsPerUnit(int aChannel) const;
  // The request for what the area shows now.
  TSpanRequest ShownRequest(const TSignalPaintParams& aParams) const;
  void CountRepaint();
  void HandleArrow(TArrowStyle aStyle);

  std::unique_ptr<TSignalReader> fProc;
  QElapsedTimer fTicStart;
  int fTicCount = 0;
  double ffps = 0;
  TnvSignalTimeControl* fSignalControl;
  THrView* fHrView;
  TSignalViewButtonPanel* fSignalButtonPanel;
  TEcgViewMode fPageViewMode = evmAll;
  TnvSignalGraphPanel* fGraphPanel;
  int32_t fLineTimeLength = 1000;
  std::vector<double> fVoltageScaleArray;
  std::vector<double> fViewScaleArray;
  double fViewScale = 1.0;
  TDateTime fStartTime = 0;
  int32_t fMarkerTimeCount = 0;
  int fMeasureMode = 0;
  TksSignalMode fSecondAlignedMode = smStoped;
  bool fFTMode = false;
  int fEcgChannelCount = static_cast<int>(fVoltageScaleArray.size());
  bool fShowIsoline = false;
  TEcgSignal* fEcgProcessor = nullptr;
  bool fShowHrView = false;
  bool fElCntrl = false;
  bool fFlip = false;
  bool fShowBeatMarkers = true;
  bool fCalculation = false;
};
