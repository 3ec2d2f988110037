/*
 * Turns a record's beats into a heart-rate trend and draws it with clock-time and rate axes.
 * BuildHrTrend reduces the beats to polyline runs in (milliseconds, rate) units whenever the
 * record, the beats or the plot width change; paintEvent maps those runs to pixels through XOfMs
 * and the rate scale on every repaint. HrTimeMarks picks the clock-time ticks. THrView holds the
 * record length, the beats pointer and the position, rebuilds fTrend on each of those changes and
 * on resize, and turns left clicks and drags into OnSelectTime calls with the time under the
 * mouse.
 */
#include "preview/HrView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/qt/QtText.h"
#include "preview/SignalPaint.h"
#include "preview/SignalReader.h"

namespace {

// Resource ids passed to RsText for the unit and the title text.
constexpr int cRsBpm = 61;
constexpr int cRsHr = 63;

// Counts drops rates outside 30..2000 before any minimum, maximum, bin or run is formed.
constexpr int32_t cMinRate = 30;
constexpr int32_t cMaxRate = 2000;
constexpr int64_t cMsPerMinute = 60000;
// Beat by beat, the line breaks where no beat counts for this long.
constexpr int64_t cBeatBreakMs = 10000;
// Bins are two plot pixels wide: 600 pixels over a 24-hour span make one bin 288,000 ms.
constexpr double cBinPixels = 2;

// Margins of the plot: the title above, rate labels on the left, clock times below.
constexpr int cLeftMargin = 44;
constexpr int cRightMargin = 12;
constexpr double cFontPoints = 7.5;

bool Counts(const TBeat& aBeat) {
  return aBeat.Hr >= cMinRate && aBeat.Hr <= cMaxRate;
}

// A step for the axis that puts about aWanted labels over aRange.
double NiceStep(double aRange, int aWanted, std::initializer_list<double> aSteps) {
  // Takes the first listed step that gives no more than aWanted intervals; a range too long for
  // every step gets the last, coarsest one. For 1440 minutes and 10 marks, 120 gives 12 intervals
  // and 180 gives 8, so 180 is chosen.
  for (double step : aSteps) {
    if (aRange / step <= aWanted) return step;
  }
  return *(aSteps.end() - 1);
}

}  // namespace

THrTrend BuildHrTrend(const TBeatDynArray& aBeats, int64_t aRecordMs, int aPlotWidth) {
  THrTrend trend;
  // The span rounds up to whole minutes and is at least one: 90,000 ms gives 2 minutes, so 120,000
  // ms, and a zero or negative length gives 60,000 ms. XOfMs therefore never divides by zero once
  // a trend is built.
  const int64_t minutes = (std::max<int64_t>(aRecordMs, 0) + cMsPerMinute - 1) / cMsPerMinute;
  trend.SpanMs = std::max<int64_t>(minutes, 1) * cMsPerMinute;
  // low starts at the largest counted rate and high at 0, so high stays 0 exactly when no beat
  // counts; the trend then returns with TopRate 0 and no runs.
  int32_t low = cMaxRate, high = 0;
  for (const TBeat& beat : aBeats) {
    if (!Counts(beat)) continue;
    low = std::min(low, beat.Hr);
    high = std::max(high, beat.Hr);
  }
  if (high == 0) return trend;
  // A narrow spread is centred with 25 of headroom: 60..80 gives 95. A wide one gets 5 % above the
  // peak: 60..150 gives 157.5.
  trend.TopRate = high - low < 50 ? (high + low) / 2.0 + 25 : high * 1.05;

  // Bins are used when a bin exceeds 2 s, that is when the span exceeds 1000 ms times the plot
  // width; a 2-minute record on 600 pixels has 400 ms bins and so draws each beat.
  const double msPerPixel = double(trend.SpanMs) / std::max(aPlotWidth, 1);
  const double binMs = cBinPixels * msPerPixel;
  QPolygonF run;
  // Closes the current run and drops it when empty, so consecutive breaks add no empty polylines.
  const auto endRun = [&] {
    if (!run.isEmpty()) trend.Runs.push_back(run);
    run.clear();
  };
  if (binMs > 2000) {
    // Mean rate per bin; an empty bin breaks the line.
    int64_t bin = -1;
    double sum = 0;
    int count = 0;
    // Emits a finished bin at its centre: bin 2 of 288,000 ms stands at 720,000 ms.
    const auto flush = [&] {
      if (count > 0) run.append(QPointF((bin + 0.5) * binMs, sum / count));
    };
    for (const TBeat& beat : aBeats) {
      if (!Counts(beat)) continue;
      // Beats are taken in the order given. A new bin index flushes the previous bin, and skipping
      // at least one bin (beatBin above bin + 1) ends the run, so an empty bin breaks the line.
      const auto beatBin = static_cast<int64_t>(beat.Time / binMs);
      if (beatBin != bin) {
        flush();
        if (bin >= 0 && beatBin > bin + 1) endRun();
        bin = beatBin;
        sum = 0;
        count = 0;
      }
      sum += beat.Hr;
      ++count;
    }
    // The last bin is flushed here because no later beat triggers it.
    flush();
  } else {
    int64_t last = -1;
    for (const TBeat& beat : aBeats) {
      if (!Counts(beat)) continue;
      // More than 10 s between two counted beats starts a new run; the first beat never breaks
      // since last starts at -1.
      if (last >= 0 && beat.Time - last > cBeatBreakMs) endRun();
      run.append(QPointF(beat.Time, beat.Hr));
      last = beat.Time;
    }
  }
  // Keeps the final run, which no break has closed.
  endRun();
  return trend;
}

std::vector<THrTimeMark> HrTimeMarks(TDateTime aStartTime, int64_t aSpanMs, int aMaxMarks) {
  std::vector<THrTimeMark> marks;
  const double minutes = aSpanMs / double(cMsPerMinute);
  // Every step divides a day, so the marks fall on the same clock times every day.
  const auto stepMs = static_cast<int64_t>(
      NiceStep(minutes, aMaxMarks, {1, 2, 5, 10, 15, 30, 60, 120, 180, 360}) * cMsPerMinute);
  // The recording rarely starts on a whole minute: the first mark is the first clock time that
  // is a whole step, so that each text stands where the clock reads it.
  int hour = 0, minute = 0, second = 0, ms = 0;
  // DecodeTime gives the start's clock time, and startOfDayMs its offset from midnight.
  DecodeTime(aStartTime, hour, minute, second, ms);
  const int64_t startOfDayMs = ((hour * 60 + minute) * 60 + second) * int64_t{1000} + ms;
  // The first mark is the distance to the next multiple of the step, 0 when the start already lies
  // on one. A start at 10:17:30 with a 180-minute step: 37,050,000 % 10,800,000 = 4,650,000, so
  // the first mark is at 6,150,000 ms, reading 12:00. Marks follow every step up to and including
  // aSpanMs.
  for (int64_t ms = (stepMs - startOfDayMs % stepMs) % stepMs; ms <= aSpanMs; ms += stepMs) {
    marks.push_back(
        {ms, QString::fromStdString(FormatDateTime("hh:nn", aStartTime + ms / MSecsPerDay))});
  }
  return marks;
}

// A smaller font for the axis labels; the hand cursor shows that clicks move the view.
THrView::THrView(QWidget* aParent) : QWidget(aParent) {
  setCursor(Qt::PointingHandCursor);
  QFont small = font();
  small.setPointSizeF(cFontPoints);
  setFont(small);
}

void THrView::SetStartTime(TDateTime aStartTime) {
  fStartTime = aStartTime;
  update();
}

void THrView::SetRecordLength(int64_t aLengthMs) {
  fLengthMs = aLengthMs;
  // The old record's beats are dropped so they never show over the new length; Rebuild then gives
  // an empty trend until SetBeats.
  fBeats = nullptr;
  Rebuild();
}

void THrView::SetBeats(const TAllBeats* aBeats) {
  // Passing the pointer already held returns without a rebuild.
  if (aBeats == fBeats) return;
  fBeats = aBeats;
  Rebuild();
}

void THrView::SetPositionMs(int64_t aMs) {
  fPositionMs = aMs;
  update();
}

QRect THrView::PlotRect() const {
  const int line = fontMetrics().height();
  // One text line plus 4 px is kept above for the title and below for the clock times.
  return rect().adjusted(cLeftMargin, line + 4, -cRightMargin, -(line + 4));
}

void THrView::Rebuild() {
  // The bin size follows the plot width, so resizes rebuild too; without beats the trend is empty
  // but SpanMs is still set from the length.
  fTrend = BuildHrTrend(fBeats ? fBeats->Beats : TBeatDynArray{}, fLengthMs, PlotRect().width());
  update();
}

void THrView::resizeEvent(QResizeEvent*) {
  Rebuild();
}

double THrView::XOfMs(double aMs) const {
  const QRect plot = PlotRect();
  // Linear from 0 at the plot's left edge to SpanMs at its right edge.
  return plot.left() + aMs * plot.width() / double(fTrend.SpanMs);
}

void THrView::paintEvent(QPaintEvent*) {
  const TViewPalette& palette = EcgPaperPalette();
  QPainter painter(this);
  painter.fillRect(rect(), palette.Background);
  const QRect plot = PlotRect();
  const QFontMetrics metrics = fontMetrics();

  // Clock times below the plot, at whole minutes that leave room for the text.
  painter.setPen(palette.GridLine);
  painter.drawRect(plot.adjusted(0, 0, -1, -1));
  // Room for one label per label width plus 30 px: a 600 px plot with 25 px labels allows 600 / 55
  // = 10.
  const int labels = std::max(1, plot.width() / (metrics.horizontalAdvance("00:00") + 30));
  for (const THrTimeMark& mark : HrTimeMarks(fStartTime, fTrend.SpanMs, labels)) {
    const double x = XOfMs(double(mark.Ms));
    painter.setPen(palette.GridDash);
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    const int width = metrics.horizontalAdvance(mark.Text);
    // Each label is centred on its tick but held inside the widget, so labels near the edges shift
    // inward.
    const double left = std::clamp(x - width / 2.0, 0.0, double(this->width() - width));
    painter.setPen(palette.Text);
    painter.drawText(QPointF(left, plot.bottom() + 2 + metrics.ascent()), mark.Text);
  }

  // The title with the unit above the plot, the rates on its left.
  painter.setPen(palette.Text);
  const QString title = RsText(cRsHr) + ", " + RsText(cRsBpm);
  painter.drawText(QPoint(plot.left(), 2 + metrics.ascent()), title);
  // fBeats may carry an error even when some beats were read.
  const QString error = fBeats ? QString::fromStdString(fBeats->Error) : QString();
  // TopRate 0 means no beat counts: no rate axis or curve, only the error if there is one.
  if (fTrend.TopRate > 0) {
    const auto yOf = [&](double aRate) {
      // Rate 0 maps to the bottom edge and TopRate to the top row.
      return plot.bottom() - aRate * (plot.height() - 1) / fTrend.TopRate;
    };
    const int rateLabels = std::max(1, plot.height() / (metrics.height() + 6));
    // A 100 px plot with 12 px text allows 5 labels; TopRate 95 then takes step 20, giving lines
    // at 20, 40, 60 and 80, since the loop stops below TopRate.
    const double rateStep =
        NiceStep(fTrend.TopRate, rateLabels, {10, 20, 25, 50, 100, 200, 250, 500, 1000});
    for (double rate = rateStep; rate < fTrend.TopRate; rate += rateStep) {
      const double y = yOf(rate);
      painter.setPen(palette.GridDash);
      painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
      painter.setPen(palette.Text);
      painter.drawText(QRectF(0, y - metrics.height() / 2.0, cLeftMargin - 4, metrics.height()),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(rate));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.Signal, 1));
    for (const QPolygonF& run : fTrend.Runs) {
      QPolygonF points;
      points.reserve(run.size());
      for (const QPointF& p : run) points.append(QPointF(XOfMs(p.x()), yOf(p.y())));
      // A run of one point is drawn as a point, since a polyline needs two points to show a line.
      if (points.size() == 1) {
        painter.drawPoint(points.front());
      } else {
        painter.drawPolyline(points);
      }
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The beats read before a failure still make a curve: the reason stands beside the title,
    // so that a trend cut short says so.
    if (!error.isEmpty()) {
      const QRect beside(QPoint(plot.left() + metrics.horizontalAdvance(title) + 16, 2),
                         QPoint(plot.right(), plot.top() - 1));
      painter.setPen(palette.Text);
      painter.drawText(beside, Qt::AlignRight | Qt::AlignTop,
                       metrics.elidedText(error, Qt::ElideRight, beside.width()));
    }
  } else if (!error.isEmpty()) {
    painter.setPen(palette.Text);
    // With no curve the error fills the plot, word-wrapped.
    painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, error);
  }

  // The view's position.
  painter.setPen(QPen(palette.PositionMarker, 2));
  // Clamped into the plot so a position past the span stays visible at the edge.
  const double x = std::clamp(XOfMs(fPositionMs), double(plot.left()), double(plot.right()));
  painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
}

void THrView::SelectAt(int aX) {
  const QRect plot = PlotRect();
  // A plot without width selects nothing.
  if (plot.width() <= 0) return;
  const double fraction = std::clamp((aX - plot.left()) / double(plot.width()), 0.0, 1.0);
  // The x fraction across the plot scales the span: the middle of a 2-minute trend gives 60,000
  // ms.
  const auto ms = static_cast<int64_t>(fraction * fTrend.SpanMs);
  if (OnSelectTime) OnSelectTime(this, ms);
}

void THrView::mousePressEvent(QMouseEvent* aEvent) {
  // A press selects once; moves with the left button held keep selecting, so dragging scrubs
  // through the record.
  if (aEvent->button() == Qt::LeftButton) SelectAt(aEvent->position().toPoint().x());
}

void THrView::mouseMoveEvent(QMouseEvent* aEvent) {
  if (aEvent->buttons() & Qt::LeftButton) SelectAt(aEvent->position().toPoint().x());
}
