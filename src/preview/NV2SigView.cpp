/*
 * Builds the signal viewer: TnvSignalEditor stacks an optional heart-rate trend, a timeline bar, a
 * button panel and the graph panel, and holds the view state they share, with fMarkerTimeCount as
 * the first shown sample. Arrows, keys, wheel, drags, timeline and trend all move through MoveBy
 * and SetMarkerTimeCount, which clamp the target and update the trend line, the timeline and the
 * graph. The graph panel reads the editor's fields directly, derives its geometry in PaintParams,
 * asks the TSignalReader for the shown span on each paint and draws each shown channel with
 * BuildTrace and PaintTrace; HandleRead repaints when more arrives.
 */
#include "preview/NV2SigView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/Numeric.h"
#include "preview/BeatMarks.h"
#include "preview/HrView.h"
#include "preview/ImgPanel.h"
#include "preview/PreviewPictures.h"
#include "preview/TimeScale.h"
#include "signal/EcgSignal.h"

namespace {

constexpr int cTimelineHeight = 24;
// Channels with their own gain and scale.
constexpr int cDefaultEcgChannelCount = 14;
// The arrow group stands this far below the top of the ECG area, this far from its right edge.
constexpr int cArrowsTop = 25;
constexpr int cArrowsRight = 10;
// The size of the trend toggle at the panel's bottom left.
constexpr int cHidePanelWidth = 36;
constexpr int cHidePanelHeight = 12;
// The calibration pulse: 300 ms, starting this far right of the channel labels.
constexpr double cPulseSeconds = 0.3;
constexpr int cPulseGap = 6;
// Waiting this long for samples shows the reading note.
constexpr int cReadingNoteDelayMs = 300;
// The repaint rate is averaged over windows of at least 5 s.
constexpr int cRateIntervalMs = 5000;
// One wheel notch in angleDelta units.
constexpr int cWheelStep = 120;
// A beat mark is grabbed within 5 px in both directions.
constexpr int cBeatGrab = 5;
// Rulers of the measure modes.
constexpr double cAmpRulerScale = 28;     // microvolts per pixel at scale 1
constexpr double cTimeRulerScale = 11.2;  // milliseconds per pixel at 25 mm/s

int SignalChannelOf(int aChannel) {
  // Channel values from ch1 upward map to signal channels counted from 0 at ch1; lower values are
  // used as they are.
  return aChannel >= ch1 ? aChannel - ch1 : aChannel;
}

}  // namespace

// --- TnvSignalTimeControl ------------------------------------------------------------------------

TnvSignalTimeControl::TnvSignalTimeControl(QWidget* aParent) : QWidget(aParent) {
  // A fixed height; the editor stacks it by that height.
  setFixedHeight(cTimelineHeight);
  setCursor(Qt::PointingHandCursor);
}

void TnvSignalTimeControl::SetRecord(int64_t aLength, int32_t aRate, TDateTime aStartTime) {
  fLength = aLength;
  fRate = aRate;
  fStartTime = aStartTime;
  update();
}

void TnvSignalTimeControl::SetView(int64_t aFirst, int64_t aCount) {
  fFirst = aFirst;
  fCount = aCount;
  update();
}

QString TnvSignalTimeControl::ClockText(int64_t aTimeCount) const {
  if (fRate <= 0) return QString();
  // Samples become days for TDateTime: 45,000 samples at 500 Hz are 90 s, 90 / 86400 of a day.
  // Without a rate there is no text.
  const TDateTime time = fStartTime + double(aTimeCount) / fRate / 86400.0;
  return QString::fromStdString(FormatDateTime(ClockFormat(), time));
}

std::string TnvSignalTimeControl::ClockFormat() const {
  // A recording over several days shows the date with the time.
  const bool days = fRate > 0 && std::floor(fStartTime) !=
                                     std::floor(fStartTime + double(fLength) / fRate / 86400.0);
  // The date is added when the record's end falls on a later calendar day than its start, since
  // the floors of the two day counts differ.
  return days ? "ddddd hh:nn:ss" : "hh:nn:ss";
}

int TnvSignalTimeControl::TextWidth() const {
  // Each clock column is as wide as a fixed date-time in the current format plus 16 px, so the bar
  // keeps its place as the texts change.
  return fontMetrics().horizontalAdvance(QString::fromStdString(
             FormatDateTime(ClockFormat(), EncodeDateTime(2000, 12, 28, 20, 48, 28, 0)))) +
         16;
}

QRect TnvSignalTimeControl::BarRect() const {
  // The bar lies between the two text columns, 5 px inside at top and bottom.
  return rect().adjusted(TextWidth(), 5, -TextWidth(), -5);
}

void TnvSignalTimeControl::paintEvent(QPaintEvent*) {
  const TViewPalette& palette = EcgPaperPalette();
  QPainter painter(this);
  painter.fillRect(rect(), palette.LabelFace);
  const QRect bar = BarRect();
  painter.setPen(palette.Text);
  // Left, the clock at the first shown sample; right, the clock at the record's end.
  painter.drawText(QRect(0, 0, TextWidth(), height()), Qt::AlignCenter, ClockText(fFirst));
  painter.drawText(QRect(width() - TextWidth(), 0, TextWidth(), height()), Qt::AlignCenter,
                   ClockText(fLength));
  painter.fillRect(bar, palette.Background);
  painter.setPen(palette.GridLine);
  painter.drawRect(bar.adjusted(0, 0, -1, -1));
  // With no record or no room, only the empty frame is drawn.
  if (fLength <= 0 || bar.width() <= 0) return;
  const auto xOf = [&](int64_t aTimeCount) {
    // Samples are clamped to the record, so a view running past the end stops at the bar's right
    // edge; a 400 px bar over 1,000,000 samples puts sample 250,000 100 px in.
    return bar.left() + double(std::clamp<int64_t>(aTimeCount, 0, fLength)) * bar.width() / fLength;
  };
  const double left = xOf(fFirst);
  // At least 2 px wide, so a short view on a long record stays visible.
  const double right = std::max(xOf(fFirst + fCount), left + 2);
  QColor shown = palette.PositionMarker;
  shown.setAlpha(60);
  painter.fillRect(QRectF(left, bar.top() + 1, right - left, bar.height() - 2), shown);
  painter.setPen(QPen(palette.PositionMarker, 2));
  // The view's start is marked by a line reaching 3 px beyond the bar.
  painter.drawLine(QPointF(left, bar.top() - 3), QPointF(left, bar.bottom() + 3));
}

void TnvSignalTimeControl::SelectAt(int aX) {
  const QRect bar = BarRect();
  if (bar.width() <= 0 || fLength <= 0) return;
  // The x fraction across the bar becomes a sample count, half the length at the bar's middle; the
  // editor makes it the first shown sample.
  const double fraction = std::clamp((aX - bar.left()) / double(bar.width()), 0.0, 1.0);
  if (OnSelect) OnSelect(this, static_cast<int64_t>(fraction * fLength));
}

void TnvSignalTimeControl::mousePressEvent(QMouseEvent* aEvent) {
  if (aEvent->button() == Qt::LeftButton) SelectAt(aEvent->position().toPoint().x());
}

void TnvSignalTimeControl::mouseMoveEvent(QMouseEvent* aEvent) {
  if (aEvent->buttons() & Qt::LeftButton) SelectAt(aEvent->position().toPoint().x());
}

// --- TnvSignalGraphPanel -------------------------------------------------------------------------

TnvSignalGraphPanel::TnvSignalGraphPanel(TnvSignalEditor& aEditor, QWidget* aParent)
    : QWidget(aParent), fEditor(aEditor) {
  setObjectName("GraphPanel");
  // paintEvent begins with the grid, so Qt does not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves arrive only with a button held, which the drag, ruler and rescale handling rely on.
  setMouseTracking(false);
  const TViewPalette& palette = EcgPaperPalette();

  fLabels = new TksChannelsLabels(this);
  // The labels are fixed and not selectable here; the editor chooses the shown channels.
  fLabels->SetMoving(false);
  fLabels->SetEnable(false);
  fLabels->SetColor(palette.LabelFace);
  fLabels->SetFontColor(palette.LabelText);
  fLabels->SetRectColor(palette.LabelRect);

  fMeasures = new TksMeasureList(this);
  // Any ruler change repaints the panel.
  fMeasures->fNeedInvalidateEvnt = [this](TksBaseControlContainer*) { update(); };

  fArrows = new TnvBmpBtnContainer(this);
  // Clicks, including the repeats of a held button, go to HandleArrow.
  fArrows->fOnBtnClick = [this](QObject*, TArrowStyle aStyle) { fEditor.HandleArrow(aStyle); };

  fHidePanel = new TPanelEx(this);
  // Index 0 while the trend is hidden and 1 while shown, as SetShowHrView sets it.
  fHidePanel->SetImageList({TrendTogglePicture(false), TrendTogglePicture(true)});
  fHidePanel->SetImageIndex(0);
  fHidePanel->resize(cHidePanelWidth, cHidePanelHeight);
  // A click toggles the trend.
  fHidePanel->OnClick = [this](TPanelEx*) { fEditor.HideHrView(); };

  // Localized with the window: the caption comes from the window's section of the language table.
  fReadingLabel = new QLabel(QString::fromUtf8("Чтение записи…"), this);
  fReadingLabel->setObjectName("ReadingLabel");
  // Why the signal could not be read, in the words of the reading.
  fErrorLabel = new QLabel(this);
  for (QLabel* note : {fReadingLabel, fErrorLabel}) {
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setStyleSheet(
        "QLabel { background: rgba(255, 255, 255, 230); border: 1px solid #909098;"
        " border-radius: 4px; padding: 6px 12px; }");
    note->hide();
  }
  // The reading note waits 300 ms and appears only if the shown span is still unread then, so fast
  // reads never flash it.
  fReadingDelay.setSingleShot(true);
  fReadingDelay.setInterval(cReadingNoteDelayMs);
  connect(&fReadingDelay, &QTimer::timeout, this, [this] {
    if (!ShownRead()) ShowNote(fReadingLabel);
  });
}

void TnvSignalGraphPanel::ShowNote(QLabel* aNote) {
  // At most the panel width less 40 px, never under 100 px, sized to its text and centred;
  // ArrangeChildren calls this again to recentre visible notes.
  aNote->setMaximumWidth(std::max(width() - 40, 100));
  aNote->adjustSize();
  aNote->move((width() - aNote->width()) / 2, (height() - aNote->height()) / 2);
  aNote->show();
}

TSignalPaintParams TnvSignalGraphPanel::PaintParams() const {
  TSignalPaintParams params;
  params.Area = rect();
  // The first shown sample is the editor's marker as it stands.
  params.FirstSample = fEditor.fMarkerTimeCount;
  params.Rate = fEditor.Rate();
  params.ViewScale = fEditor.fViewScale;
  int hour = 0, minute = 0, second = 0, ms = 0;
  DecodeTime(fEditor.fStartTime, hour, minute, second, ms);
  // Milliseconds from the start to the next whole clock second: a start at .250 gives 750, a start
  // on a whole second gives 0.
  params.FirstSecondMs = (1000 - ms) % 1000;
  if (params.Rate > 0 && fEditor.fLineTimeLength > 0) {
    // cPixelsPerSecond pixels hold fLineTimeLength × Rate / 1000 samples: at 500 Hz,
    // fLineTimeLength 1000 gives 500 samples and 500 gives 250, a sweep twice as fast. Without a
    // rate or length SampleCount stays 0 and no signal is drawn.
    params.PixelsPerSample =
        cPixelsPerSecond / (double(fEditor.fLineTimeLength) * params.Rate / 1000.0);
    params.SampleCount =
        static_cast<int32_t>(RoundHalfEven(params.Area.width() / params.PixelsPerSample));
  }
  return params;
}

bool TnvSignalGraphPanel::ShownRead() const {
  // Without a reader there is nothing to wait for.
  if (!fEditor.fProc) return true;
  const TSignalPaintParams params = PaintParams();
  // True when the reader's last span already covers what the current view asks for.
  return fEditor.fProc->LastSpan().Answers(fEditor.ShownRequest(params));
}

int32_t TnvSignalGraphPanel::PulseStartOffset(const TSignalPaintParams& aParams) const {
  // The pulse starts at the first sample right of the chI label plus a 6 px gap, rounded up so it
  // never overlaps the label: 46 px at 0.4 px per sample gives sample 115.
  const int right = fLabels->GetLabels(chI)->width() + cPulseGap;
  return static_cast<int32_t>(std::ceil(right / aParams.PixelsPerSample));
}

void TnvSignalGraphPanel::resizeEvent(QResizeEvent*) {
  ArrangeChildren();
  // The screen's length in samples follows the width, so the listener and the timeline are told.
  if (fEditor.OnLineLengthInTimeCountChange) {
    fEditor.OnLineLengthInTimeCountChange(&fEditor, fEditor.GetLineLengthInTimeCount());
  }
  fEditor.UpdateTimeline();
}

void TnvSignalGraphPanel::ArrangeChildren() {
  fLabels->SetClientRect(rect());
  // Anchored to the right edge; the container works out its own size, so zero width and height are
  // passed.
  fArrows->SetBounds(width() - fArrows->Width() - cArrowsRight, cArrowsTop, 0, 0);
  // The trend toggle sits at the bottom left; the time scale leaves room for it.
  fHidePanel->move(4, height() - cHidePanelHeight);
  for (QLabel* note : {fReadingLabel, fErrorLabel}) {
    if (note->isVisible()) ShowNote(note);
  }
}

void TnvSignalGraphPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TSignalPaintParams params = PaintParams();
  fGrid.Paint(painter, params);
  // A signal needs a reader and at least one sample per screen.
  if (fEditor.fProc && params.SampleCount > 0) PaintSignal(painter, params);
  // Each paint counts toward the repaint rate.
  fEditor.CountRepaint();
}

void TnvSignalGraphPanel::PaintSignal(QPainter& aPainter, const TSignalPaintParams& aParams) {
  TSignalReader& reader = *fEditor.fProc;
  const TSignalInfo& info = reader.Info();
  // Each paint asks for exactly the shown samples and channels; the span returned may not cover
  // them yet.
  const TSpanRequest request = fEditor.ShownRequest(aParams);
  const TSignalSpan& span = reader.Span(request);
  if (span.Error.empty()) {
    fErrorLabel->hide();
  } else if (fErrorLabel->text() != QString::fromStdString(span.Error) ||
             !fErrorLabel->isVisible()) {
    // The error note is reset only when its text changes or it was hidden, so repaints do not
    // resize and move it each time.
    fErrorLabel->setText(QString::fromStdString(span.Error));
    ShowNote(fErrorLabel);
  }
  // Unanswered, the owner is asked for the data and the reading note's delay starts unless already
  // running or shown, while whatever the span holds is still drawn. Answered, the delay stops and
  // the note goes.
  if (!span.Answers(request)) {
    if (fEditor.OnNeedData) fEditor.OnNeedData(&fEditor, request.Start, request.Length);
    if (!fReadingDelay.isActive() && !fReadingLabel->isVisible()) fReadingDelay.start();
  } else {
    fReadingDelay.stop();
    fReadingLabel->hide();
  }
  const TViewPalette& palette = *aParams.Palette;
  // A record without an amplitude scale is not drawn: a flat line would read as no activity.
  const bool scaled = info.OneMillivolt > 0 && std::isfinite(info.OneMillivolt);
  // 0.3 s in samples: 150 at 500 Hz.
  const int32_t pulseLength = static_cast<int32_t>(RoundHalfEven(cPulseSeconds * aParams.Rate));
  const int32_t first = aParams.FirstSample;
  const int32_t count = aParams.SampleCount;
  aPainter.setRenderHint(QPainter::Antialiasing);
  // Lines through pixel centres: a flat line on a whole-pixel baseline stays one pixel sharp.
  aPainter.translate(0.5, 0.5);
  // The labels' selection decides which channels are drawn.
  const Tks12Channels shown = fLabels->SelChannels();
  for (int channel = 0; channel < cChannelValueCount; ++channel) {
    if (!shown.test(channel)) continue;
    // Each channel's baseline is the top of its label.
    const int baseline = fLabels->GetLabels(static_cast<Tks12Channel>(channel))->Top();
    if (fEditor.fShowIsoline) {
      aPainter.setPen(QPen(palette.Isoline, 1, Qt::DotLine));
      aPainter.drawLine(QPointF(aParams.Area.left(), baseline),
                        QPointF(aParams.Area.right(), baseline));
    }
    const bool resp = channel == chResp;
    const int signalChannel = SignalChannelOf(channel);
    const TIntegerDynArray* values = nullptr;
    const TBooleanDynArray* bad = nullptr;
    // The Resp channel takes span.Resp and never has bad-contact flags; ECG channels look up their
    // samples and flags by signal channel.
    if (resp) {
      values = &span.Resp;
    } else if (const auto it = span.Ecg.find(signalChannel); it != span.Ecg.end()) {
      values = &it->second;
      if (const auto b = span.BadContact.find(signalChannel); b != span.BadContact.end()) {
        bad = &b->second;
      }
    }
    // A channel with nothing read, or any channel of an unscaled record, is skipped.
    if (!values || values->empty() || !scaled) continue;

    TTraceSamples samples;
    samples.Count = count;
    // The first shown sample's place in the span: span.Start 1000 and first 1200 give offset 200,
    // and with 500 shown of 1,000 read, 700 ≤ 1,000, so the samples are used in place.
    const int64_t offset = int64_t{first} - span.Start;
    if (offset >= 0 && offset + count <= static_cast<int64_t>(values->size())) {
      samples.Values = values->data() + offset;
      // Flags are used only when they match the samples one to one.
      if (bad && bad->size() == values->size()) {
        samples.Bad = bad;
        samples.BadOffset = offset;
      }
    } else {
      // Part of the screen lies outside what was read: that part stays empty for now.
      fScratch.resize(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) fScratch[i] = span.Sample(*values, int64_t{first} + i);
      samples.Values = fScratch.data();
    }
    TTraceGeometry geometry;
    geometry.Left = aParams.Area.left();
    geometry.Baseline = baseline;
    geometry.PixelsPerSample = aParams.PixelsPerSample;
    // The channel's pixels per mV divided by the units in 1 mV gives pixels per raw unit.
    geometry.PixelsPerUnit = fEditor.PixelsPerUnit(signalChannel) / info.OneMillivolt;
    geometry.Flip = fEditor.fFlip;
    geometry.MarkBadContact = fEditor.fElCntrl;
    // Only ECG channels get the calibration pulse; its height is 1 mV at the view scale alone,
    // without the channel's gain and scale.
    if (!resp) {
      geometry.PulseStart = PulseStartOffset(aParams);
      geometry.PulseLength = pulseLength;
      geometry.PulseHeight = cPixelsPerMillivolt * aParams.ViewScale;
    }
    // fRuns is reused across channels and paints; BuildTrace clears it first.
    BuildTrace(samples, geometry, fRuns);
    PaintTrace(aPainter, fRuns, fEditor.fElCntrl, palette);
  }
  // The half-pixel shift and antialiasing are undone before the marks and the time scale.
  aPainter.translate(-0.5, -0.5);
  aPainter.setRenderHint(QPainter::Antialiasing, false);
  if (fEditor.fShowBeatMarkers) {
    aPainter.setRenderHint(QPainter::Antialiasing);
    PaintBeatMarks(aPainter, aParams, span.Beats);
    aPainter.setRenderHint(QPainter::Antialiasing, false);
  }
  TTimeScale::Paint(
      aPainter, aParams,
      [this](int64_t aMs) {
        // The time scale's labels are clock times: the start plus the milliseconds given.
        return QString::fromStdString(
            FormatDateTime("hh:nn:ss", fEditor.fStartTime + aMs / MSecsPerDay));
      },
      fHidePanel->width() + 8);
}

void TnvSignalGraphPanel::wheelEvent(QWheelEvent* aEvent) {
  // Half a screen per notch: back when rolled up, forward when rolled down.
  fWheelAngle += aEvent->angleDelta().y();
  // Angles add up until a whole notch, so wheels with small deltas still step, and the remainder
  // carries over: +120 is one notch back, half a screen; -240 is two notches forward, a whole
  // screen.
  const int notches = fWheelAngle / cWheelStep;
  fWheelAngle -= notches * cWheelStep;
  if (notches != 0) fEditor.MoveBy(-int64_t{notches} * fEditor.GetLineLengthInTimeCount() / 2);
  // Accepted even below a notch, so the wheel never passes to the parent.
  aEvent->accept();
}

void TnvSignalGraphPanel::mousePressEvent(QMouseEvent* aEvent) {
  const QPoint pos = aEvent->position().toPoint();
  if (aEvent->button() == Qt::MiddleButton) {
    // A middle drag remembers where it began, since moves are measured from the press, not from
    // the last move.
    fMiddleDrag = true;
    fDragStartX = pos.x();
    fDragStartMarker = fEditor.fMarkerTimeCount;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  if (aEvent->button() != Qt::LeftButton) return;
  const TSignalPaintParams params = PaintParams();
  // A press on a second's tick of the time scale grabs it for rescaling, unless the tick is at or
  // before the first shown sample, where no distance could set a speed.
  if (const int64_t second = TTimeScale::SecondAt(params, pos); second >= 0) {
    if (TTimeScale::TickTimeCount(params, second) > params.FirstSample) {
      fRescaleSecond = second;
      setCursor(Qt::SizeHorCursor);
      return;
    }
  }
  const int mode = fEditor.fMeasureMode;
  // In a measure mode a press starts a new ruler that follows the mouse until release; only time
  // rulers are reported to the owner.
  if (mode == TSignalViewButtonPanel::cMeasureTime || mode == TSignalViewButtonPanel::cMeasureAmp) {
    const TMeasureMode kind = mode == TSignalViewButtonPanel::cMeasureTime ? mmTime : mmAmp;
    fNewRuler = fMeasures->AddMeasure(pos.x(), pos.y(), EcgPaperPalette().Ruler, kind);
    if (kind == mmTime && fEditor.OnAddTimeMeasure) fEditor.OnAddTimeMeasure(&fEditor, fNewRuler);
    return;
  }
  // A click on a beat mark selects the beat.
  if (fEditor.OnBeatSelect && std::abs(pos.y() - cBeatMarkRow) <= cBeatGrab && fEditor.fProc) {
    const TSignalSpan& span = fEditor.fProc->Span(fEditor.ShownRequest(params));
    for (const TBeat& beat : span.Beats) {
      // Beat times are in ms: 1,200 ms at 500 Hz is sample 600. The first beat within 5 px wins.
      const double x = params.XOf(beat.Time * double(params.Rate) / 1000);
      if (std::abs(x - pos.x()) <= cBeatGrab) {
        fEditor.OnBeatSelect(&fEditor, beat);
        break;
      }
    }
  }
}

void TnvSignalGraphPanel::mouseMoveEvent(QMouseEvent* aEvent) {
  const QPoint pos = aEvent->position().toPoint();
  if (fMiddleDrag) {
    const TSignalPaintParams params = PaintParams();
    // Pixels dragged become samples, and dragging right shows earlier samples: +50 px at 0.5 px
    // per sample sets the marker 100 samples before where the drag began. MoveBy gets the
    // difference from the current marker, so its clamps apply.
    const auto dragged =
        static_cast<int64_t>(RoundHalfEven((pos.x() - fDragStartX) / params.PixelsPerSample));
    fEditor.MoveBy(fDragStartMarker - dragged - fEditor.fMarkerTimeCount);
  } else if (fNewRuler) {
    fNewRuler->DragTo(pos);
  } else if (fRescaleSecond >= 0) {
    Rescale(pos.x());
  }
}

void TnvSignalGraphPanel::mouseReleaseEvent(QMouseEvent* aEvent) {
  if (aEvent->button() == Qt::MiddleButton) {
    fMiddleDrag = false;
    RestoreCursor();
  } else if (aEvent->button() == Qt::LeftButton) {
    // The ruler is finished and let go; any rescale grab ends too.
    if (fNewRuler) fNewRuler->EndDrag();
    fNewRuler = nullptr;
    fRescaleSecond = -1;
    RestoreCursor();
  }
}

void TnvSignalGraphPanel::RestoreCursor() {
  // A cross shows that a click measures.
  if (fEditor.fMeasureMode == TSignalViewButtonPanel::cMeasureNone) {
    unsetCursor();
  } else {
    setCursor(Qt::CrossCursor);
  }
}

void TnvSignalGraphPanel::Rescale(int aX) {
  // The left edge stays; the grabbed second's tick follows the mouse, at the nearest speed.
  const TSignalPaintParams params = PaintParams();
  // Seconds from the left edge to the grabbed tick against the mouse's pixels from that edge;
  // factor 1 puts the tick where the base sweep puts it, factor 2 twice as far out.
  const double seconds =
      (TTimeScale::TickTimeCount(params, fRescaleSecond) - params.FirstSample) / params.Rate;
  const double pixels = aX - params.Area.left();
  // A tick or mouse at or left of the edge sets no speed.
  if (seconds <= 0 || pixels <= 0) return;
  const double factor = pixels / seconds / cPixelsPerSecond;
  Tnv2SpeedPanel* speed = fEditor.fSignalButtonPanel->SpeedCtr();
  // The factor becomes the nearest speed index, held to -1..5.
  const double index =
      std::clamp<double>(static_cast<double>(RoundHalfEven(ScaleIndexOfFactor(factor))), -1, 5);
  // The panel is set only when the index changes, so moving within one speed does nothing.
  if (index != speed->ScaleValue()) speed->SetValue(ScaleFactorOfIndex(index));
}

// --- TnvSignalEditor -----------------------------------------------------------------------------

TnvSignalEditor::TnvSignalEditor(QWidget* aParent)
    : QWidget(aParent),
      fVoltageScaleArray(cDefaultEcgChannelCount, 1.0),
      fViewScaleArray(cDefaultEcgChannelCount, 1.0) {
  // Strong focus, so the arrow, page, Home and End keys reach keyPressEvent; gains and scales
  // start at 1.0 for 14 channels.
  setFocusPolicy(Qt::StrongFocus);
  fHrView = new THrView(this);
  fHrView->setObjectName("HrView");
  // The trend starts hidden until SetShowHrView.
  fHrView->hide();
  fSignalControl = new TnvSignalTimeControl(this);
  fSignalControl->setObjectName("SignalControl");
  fSignalButtonPanel = new TSignalViewButtonPanel(this);
  fSignalButtonPanel->setObjectName("SignalButtonPanel");
  // The graph panel reads and drives this editor through the reference.
  fGraphPanel = new TnvSignalGraphPanel(*this, this);
  // Starts the first repaint-rate window.
  fTicStart.start();

  TSignalViewButtonPanel& panel = *fSignalButtonPanel;
  panel.fOnAmpChange = [this](QObject*, double aIndex) {
    fViewScale = ScaleFactorOfIndex(aIndex);
    // Amplitude rulers measure 28 µV per pixel at scale 1, so at scale 2 a pixel is 14 µV.
    fGraphPanel->fMeasures->SetAmpScale(cAmpRulerScale / fViewScale);
    if (OnChangeAmpRequest) OnChangeAmpRequest(this, aIndex);
    fGraphPanel->update();
  };
  panel.fOnSpeedChange = [this](QObject*, double aIndex) {
    // The speed index's factor sets the sweep: factor 2 gives fLineTimeLength 500, factor 0.5
    // gives 2000.
    SetLineTimeLength(static_cast<int32_t>(RoundHalfEven(1000 / ScaleFactorOfIndex(aIndex))));
  };
  panel.fOnMeasureModeChange = [this](QObject*, int aMode) {
    fMeasureMode = aMode;
    // The cursor follows the measure mode.
    fGraphPanel->RestoreCursor();
  };
  panel.fOnClearMeas = [this](QObject*) { DeleteMeasures(); };
  panel.fOnFlip = [this](QObject*) {
    fFlip = fSignalButtonPanel->Flip();
    if (OnFlipChangeRequest) OnFlipChangeRequest(this, fFlip);
    fGraphPanel->update();
  };
  panel.fOnElCntrl = [this](QObject*) {
    fElCntrl = fSignalButtonPanel->ElCntrl();
    fGraphPanel->update();
  };
  panel.fOnFilterChange = [this](QObject* aSender, uint8_t aStatus) {
    if (OnFilterChange) OnFilterChange(aSender, aStatus);
  };
  panel.ModeCtr()->fOnModeChange = [this](TModeLbPanel* aMode) {
    fPageViewMode = aMode->Mode();
    // A new mode or page selects the channels again.
    SelectPageChannels();
  };
  panel.ModeCtr()->fOnPageChange = [this](TModeLbPanel*) { SelectPageChannels(); };
  fHrView->OnSelectTime = [this](THrView*, int64_t aMs) {
    // Milliseconds become samples: 90,000 ms at 500 Hz is sample 45,000; MoveBy clamps it.
    MoveBy(aMs * Rate() / 1000 - fMarkerTimeCount);
  };
  fSignalControl->OnSelect = [this](TnvSignalTimeControl*, int64_t aTimeCount) {
    MoveBy(aTimeCount - fMarkerTimeCount);
  };
}

TnvSignalEditor::~TnvSignalEditor() {
  // The worker stops before the widgets it reports to go.
  fProc.reset();
}

int32_t TnvSignalEditor::Rate() const {
  // 1 without a reader, so divisions by the rate stay defined.
  return fProc ? fProc->Info().Rate : 1;
}

int32_t TnvSignalEditor::GetRangeTimeCount() const {
  return fProc ? fProc->Info().Length : 0;
}

void TnvSignalEditor::SetEcgProcessor(TEcgSignal* aSignal) {
  // The old reader goes before the new one is made; the new one reports its reads to HandleRead.
  fProc.reset();
  fEcgProcessor = aSignal;
  if (aSignal) fProc = std::make_unique<TSignalReader>(*aSignal, [this] { HandleRead(); });
  // A new record starts at its first sample.
  fMarkerTimeCount = 0;
  TModeLbPanel* mode = fSignalButtonPanel->ModeCtr();
  mode->SetChannelCount(fProc ? fProc->Info().ChannelCount : 0);
  mode->SetMode(fPageViewMode);
  SelectPageChannels();
  // 900,000 samples at 500 Hz are 1,800,000 ms.
  const int64_t lengthMs = Rate() > 0 ? int64_t{GetRangeTimeCount()} * 1000 / Rate() : 0;
  fHrView->SetRecordLength(lengthMs);
  fHrView->SetPositionMs(0);
  UpdateTrend();
  UpdateTimeline();
  fGraphPanel->update();
}

void TnvSignalEditor::SetStartTime(TDateTime aStartTime) {
  fStartTime = aStartTime;
  fHrView->SetStartTime(aStartTime);
  UpdateTimeline();
  fGraphPanel->update();
}

void TnvSignalEditor::SetMarkerTimeCount(int32_t aValue) {
  // Negative starts are kept only in FT mode.
  if (aValue < 0 && !fFTMode) aValue = 0;
  fMarkerTimeCount = aValue;
  // The trend position, timeline and graph follow first; the owner is told last.
  if (Rate() > 0) fHrView->SetPositionMs(int64_t{aValue} * 1000 / Rate());
  UpdateTimeline();
  fGraphPanel->update();
  if (OnSetMarkerTimeCount) OnSetMarkerTimeCount(this, aValue);
}

void TnvSignalEditor::MoveBy(int64_t aDelta) {
  int64_t target = int64_t{fMarkerTimeCount} + aDelta;
  // Forward moves stop where the last screen ends with the record.
  const int64_t lastScreen =
      std::max<int64_t>(0, int64_t{GetRangeTimeCount()} - GetLineLengthInTimeCount());
  // A forward move stops at the last full screen but never pulls back a marker already past it:
  // length 10,000, screen 2,500, marker 7,000 and +2,500 give 7,500. Backward moves stop at 0
  // unless in FT mode.
  if (aDelta > 0) target = std::min(target, std::max<int64_t>(lastScreen, fMarkerTimeCount));
  if (!fFTMode) target = std::max<int64_t>(target, 0);
  // Clamped into int32 range for the marker.
  SetMarkerTimeCount(static_cast<int32_t>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)));
}

void TnvSignalEditor::HandleArrow(TArrowStyle aStyle) {
  switch (aStyle) {
    case asPrevPage:
      // Pages move a whole screen, seconds move Rate samples.
      MoveBy(-GetLineLengthInTimeCount());
      break;
    case asNextPage:
      MoveBy(GetLineLengthInTimeCount());
      break;
    case asPrevSec:
      MoveBy(-Rate());
      break;
    case asNextSec:
      MoveBy(Rate());
      break;
    case asNone:
      break;
  }
}

void TnvSignalEditor::keyPressEvent(QKeyEvent* aEvent) {
  switch (aEvent->key()) {
    case Qt::Key_Left:
      HandleArrow(asPrevSec);
      break;
    case Qt::Key_Right:
      HandleArrow(asNextSec);
      break;
    case Qt::Key_PageUp:
      HandleArrow(asPrevPage);
      break;
    case Qt::Key_PageDown:
      HandleArrow(asNextPage);
      break;
    case Qt::Key_Home:
      // Home moves back by the marker to 0; End asks for the whole length, which MoveBy stops at
      // the last screen.
      MoveBy(-int64_t{fMarkerTimeCount});
      break;
    case Qt::Key_End:
      MoveBy(GetRangeTimeCount());
      break;
    default:
      // Other keys go on to QWidget.
      QWidget::keyPressEvent(aEvent);
  }
}

int32_t TnvSignalEditor::GetLineLengthInTimeCount() const {
  // The width in mm over 25 mm/s, times fLineTimeLength / 1000, gives the seconds on screen: 250
  // mm at fLineTimeLength 1000 is 10 s, 5,000 samples at 500 Hz; at 500 it is 2,500.
  return static_cast<int32_t>(RoundHalfEven(fGraphPanel->width() * double(Rate()) * cMmPerPixel *
                                            fLineTimeLength / 25 / 1000));
}

std::string TnvSignalEditor::TimeStrByTimeCount(int64_t aTimeCount, int aLevel) const {
  if (Rate() <= 0) return {};
  // aLevel above 0 adds milliseconds to the text.
  const TDateTime time = fStartTime + double(aTimeCount) / (double(Rate()) * 86400);
  return FormatDateTime(aLevel > 0 ? "hh:nn:ss.zzz" : "hh:nn:ss", time);
}

int32_t TnvSignalEditor::GetSecondAlignedTimeCount() const {
  const int32_t rate = Rate();
  if (rate <= 0) return fMarkerTimeCount;
  // Rounded down to a whole second of samples: 1,234 at 500 Hz gives 1,000, and -100 gives -500.
  return static_cast<int32_t>(std::floor(double(fMarkerTimeCount) / rate) * rate);
}

void TnvSignalEditor::SetLineTimeLength(int32_t aValue) {
  // Kept at least 1, so PaintParams always has a positive sweep.
  fLineTimeLength = std::max(aValue, 1);
  // The rulers measure the sweep as drawn: at 400 mm/s the length unit is a whole 62, not 62.5.
  fGraphPanel->fMeasures->SetSpeedScale(cTimeRulerScale * fLineTimeLength / 1000);
  if (OnLineLengthInTimeCountChange) {
    OnLineLengthInTimeCountChange(this, GetLineLengthInTimeCount());
  }
  UpdateTimeline();
  fGraphPanel->update();
}

void TnvSignalEditor::SetChannelScale(int aChannel, double aScale) {
  // Channels outside the count are ignored, and the getters give 1.0 for them.
  if (aChannel < 0 || aChannel >= fEcgChannelCount) return;
  fViewScaleArray[aChannel] = aScale;
  fGraphPanel->update();
}

double TnvSignalEditor::GetChannelScale(int aChannel) const {
  return aChannel >= 0 && aChannel < fEcgChannelCount ? fViewScaleArray[aChannel] : 1.0;
}

void TnvSignalEditor::SetChannelGain(int aChannel, double aGain) {
  if (aChannel < 0 || aChannel >= fEcgChannelCount) return;
  fVoltageScaleArray[aChannel] = aGain;
  fGraphPanel->update();
}

double TnvSignalEditor::GetChannelGain(int aChannel) const {
  return aChannel >= 0 && aChannel < fEcgChannelCount ? fVoltageScaleArray[aChannel] : 1.0;
}

double TnvSignalEditor::PixelsPerUnit(int aChannel) const {
  // The channel's gain and scale, the millivolt size and the view scale multiplied give its pixels
  // per mV.
  return GetChannelGain(aChannel) * GetChannelScale(aChannel) * cPixelsPerMillivolt * fViewScale;
}

void TnvSignalEditor::SetFilterStatus(uint8_t aStatus) {
  fSignalButtonPanel->SetFilterStatus(aStatus);
}

uint8_t TnvSignalEditor::GetFilterStatus() const {
  return fSignalButtonPanel->GetFilterStatus();
}

void TnvSignalEditor::SetFilterSupport(bool aOn) {
  fSignalButtonPanel->SetFilterSupport(aOn);
}

bool TnvSignalEditor::GetFilterSupport() const {
  return fSignalButtonPanel->GetFilterSupport();
}

void TnvSignalEditor::SetFlip(bool aOn) {
  fFlip = aOn;
  fSignalButtonPanel->SetFlip(aOn);
  fGraphPanel->update();
}

void TnvSignalEditor::SetFlipEnabled(bool aEnabled) {
  fSignalButtonPanel->SetFlipEnabled(aEnabled);
}

void TnvSignalEditor::SetFlipVisible(bool aVisible) {
  fSignalButtonPanel->SetFlipVisible(aVisible);
}

void TnvSignalEditor::SetElCntrl(bool aOn) {
  fElCntrl = aOn;
  fSignalButtonPanel->SetElCntrl(aOn);
  fGraphPanel->update();
}

void TnvSignalEditor::SetShowHrView(bool aShow) {
  fShowHrView = aShow;
  // The toggle picture and the layout follow; the trend is given beats only while shown.
  fHrView->setVisible(aShow);
  fGraphPanel->fHidePanel->SetImageIndex(aShow ? 1 : 0);
  ArrangeChildren();
  UpdateTrend();
}

void TnvSignalEditor::HideHrView() {
  // Toggles the trend.
  SetShowHrView(!fShowHrView);
}

void TnvSignalEditor::SetShowBeatMarkers(bool aShow) {
  fShowBeatMarkers = aShow;
  fGraphPanel->update();
}

void TnvSignalEditor::SetShowIsoline(bool aShow) {
  fShowIsoline = aShow;
  fGraphPanel->update();
}

void TnvSignalEditor::SetSecondAlignedMode(TksSignalMode aMode) {
  fSecondAlignedMode = aMode;
}

void TnvSignalEditor::SetCalculation(bool aOn) {
  fCalculation = aOn;
  // Switching calculation either way starts a fresh rate window.
  fTicCount = 0;
  fTicStart.restart();
}

void TnvSignalEditor::SetFTMode(bool aOn) {
  fFTMode = aOn;
}

void TnvSignalEditor::SetEcgChannelCount(int aCount) {
  fEcgChannelCount = std::max(aCount, 0);
  // Existing gains and scales stay; added channels get 1.0.
  fVoltageScaleArray.resize(static_cast<size_t>(fEcgChannelCount), 1.0);
  fViewScaleArray.resize(static_cast<size_t>(fEcgChannelCount), 1.0);
  fGraphPanel->update();
}

void TnvSignalEditor::DeleteMeasures() {
  fGraphPanel->fMeasures->Clear();
}

void TnvSignalEditor::UpdateView() {
  // A plain view update also clears the rulers.
  DeleteMeasures();
  fHrView->update();
  fGraphPanel->update();
}

void TnvSignalEditor::FullUpdateView() {
  const TViewPalette& palette = EcgPaperPalette();
  TksChannelsLabels* labels = fGraphPanel->fLabels;
  // The palette is read again, so label colours and grid follow a changed palette.
  labels->SetColor(palette.LabelFace);
  labels->SetFontColor(palette.LabelText);
  labels->SetRectColor(palette.LabelRect);
  fGraphPanel->InvalidateGrid();
  UpdateView();
}

Tks12Channels TnvSignalEditor::ShownChannels() const {
  return fGraphPanel->fLabels->SelChannels();
}

void TnvSignalEditor::SelectPageChannels() {
  Tks12Channels channels;
  if (fProc) {
    const TSignalInfo& info = fProc->Info();
    const TModeLbPanel& mode = *fSignalButtonPanel->ModeCtr();
    // Channel i is lead i of a monopolar record and channel value 12 + i of a bipolar one.
    const bool monopolar = info.LeadSystem == esMonopolar;
    const int base = monopolar ? chI : ch1;
    const int limit = monopolar ? chV6 : ch5;
    // Pages split the record's channels: 12 channels at 6 per page put channels 6..11 on page 1,
    // and none goes past limit.
    const int perPage = mode.VisibleChannelCount();
    const int from = mode.PageIndex() * perPage;
    const int to = std::min(from + perPage, info.ChannelCount);
    for (int i = from; i < to && base + i <= limit; ++i) channels.set(base + i);
    // Resp is added on every page.
    if (info.Resp) channels.set(chResp);
  }
  // Without a reader no channel is shown.
  fGraphPanel->fLabels->SetSelChannels(channels);
  fGraphPanel->update();
}

TSpanRequest TnvSignalEditor::ShownRequest(const TSignalPaintParams& aParams) const {
  TSpanRequest request;
  request.Start = aParams.FirstSample;
  request.Length = aParams.SampleCount;
  const Tks12Channels shown = ShownChannels();
  for (int channel = 0; channel < cChannelValueCount; ++channel) {
    if (!shown.test(channel)) continue;
    // Resp is asked for by flag, ECG channels by signal channel, in channel order.
    if (channel == chResp) {
      request.Resp = true;
    } else {
      request.EcgChannels.push_back(SignalChannelOf(channel));
    }
  }
  return request;
}

void TnvSignalEditor::HandleRead() {
  // The repaint asks the reader again for the shown span; the trend takes the beats read so far.
  fGraphPanel->update();
  UpdateTrend();
}

void TnvSignalEditor::UpdateTimeline() {
  fSignalControl->SetRecord(GetRangeTimeCount(), Rate(), fStartTime);
  fSignalControl->SetView(fMarkerTimeCount, GetLineLengthInTimeCount());
}

void TnvSignalEditor::UpdateTrend() {
  // A hidden trend is given no beats.
  if (!fShowHrView) return;
  fHrView->SetBeats(fProc ? fProc->AllBeats() : nullptr);
}

void TnvSignalEditor::CountRepaint() {
  if (!fCalculation) return;
  ++fTicCount;
  const int64_t elapsed = fTicStart.elapsed();
  if (elapsed < cRateIntervalMs) return;
  // 150 paints in 5,000 ms give 30 fps; a new window then starts.
  ffps = fTicCount * 1000.0 / elapsed;
  fTicCount = 0;
  fTicStart.restart();
}

QImage TnvSignalEditor::DrawSignalBitmap() {
  // The fps text goes on a grab of the panel, not on screen.
  QImage image = fGraphPanel->grab().toImage();
  QPainter painter(&image);
  painter.setPen(EcgPaperPalette().Text);
  painter.drawText(QPoint(4, 14), QString("%1 fps").arg(ffps, 0, 'f', 1));
  return image;
}

void TnvSignalEditor::resizeEvent(QResizeEvent*) {
  ArrangeChildren();
}

void TnvSignalEditor::ArrangeChildren() {
  int top = 0;
  if (fShowHrView) {
    // The trend takes the top quarter, then the timeline and button panel at their own heights;
    // the graph gets the rest, never negative.
    const int trendHeight = height() / 4;
    fHrView->setGeometry(0, 0, width(), trendHeight);
    top = trendHeight;
  }
  fSignalControl->setGeometry(0, top, width(), fSignalControl->height());
  top += fSignalControl->height();
  fSignalButtonPanel->setGeometry(0, top, width(), fSignalButtonPanel->height());
  top += fSignalButtonPanel->height();
  fGraphPanel->setGeometry(0, top, width(), std::max(height() - top, 0));
}
