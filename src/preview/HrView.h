#pragma once

#include <QPolygonF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/DateTime.h"
#include "signal/EcgSignal.h"

struct TAllBeats;

// The heart-rate trend of a whole record.
struct THrTrend {
  int64_t SpanMs = 0;  // the horizontal axis: the recording in whole minutes
  double TopRate = 0;  // the vertical axis runs from 0 to this; 0 when no beat counts
  // Runs of (milliseconds, beats per minute), broken where no beat counts for a while.
  std::vector<QPolygonF> Runs;
};

// Beats count with rates from 30 to 2000. The top is the largest rate plus 5 %, or the mean of
// the largest and smallest plus 25 when they differ by less than 50. When two pixels of the plot
// stand for more than 2 seconds the curve follows mean rates over bins of two pixels, otherwise
// each beat.
THrTrend BuildHrTrend(const TBeatDynArray& aBeats, int64_t aRecordMs, int aPlotWidth);

// A clock time on the trend's time axis: where it stands, in milliseconds from the recording's
// start, and its text "hh:nn".
struct THrTimeMark {
  int64_t Ms = 0;
  QString Text;
};

// The clock times along an axis of aSpanMs from aStartTime: at whole minutes of the clock, a
// step of minutes apart that leaves at most about aMaxMarks of them.
std::vector<THrTimeMark> HrTimeMarks(TDateTime aStartTime, int64_t aSpanMs, int aMaxMarks);

// The trend of the record's heart rate over its whole length, with a line at the view's position.
// Clicking or dragging in it reports the time under the mouse.
class THrView : public QWidget {
  Q_OBJECT
 public:
  explicit THrView(QWidget* aParent = nullptr);

  void SetStartTime(TDateTime aStartTime);
  // A new record of this length: no beats until SetBeats.
  void SetRecordLength(int64_t aLengthMs);
  // All beats of the record, or nullptr while they are being read.
  void SetBeats(const TAllBeats* aBeats);
  void SetPositionMs(int64_t aMs);
  int64_t PositionMs() const { return fPositionMs; }
  const THrTrend& Trend() const { return fTrend; }
  // The plot inside the axes.
  QRect PlotRect() const;

  std::function<void(THrView* aSender, int64_t aMs)> OnSelectTime;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;

 private:
  void Rebuild();
  void SelectAt(int aX);
  double XOfMs(double aMs) const;

  TDateTime fStartTime = 0;
  int64_t fLengthMs = 0;
  const TAllBeats* fBeats = nullptr;
  int64_t fPositionMs = 0;
  THrTrend fTrend;
};
