/*
 * Tests the signal editor against TTestSignal, an in-memory signal whose length, channels, leads,
 * samples and beats each test sets before Show attaches it and waits for the first read. Helpers
 * send synthetic mouse and wheel events straight to the graph panel, and take a channel's baseline
 * from the top of its label, so assertions can be made in pixels. The cases cover channel pages
 * for each lead system, navigation limits, how much a repaint reads, read errors, the calibration
 * pulse, the grid, gaps, rulers, rescaling of speed, time ticks and the heart-rate trend.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "PreviewTestSupport.h"
#include "localization/LangResources.h"
#include "localization/LanguageChoice.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "preview/EcgGrid.h"
#include "preview/HrView.h"
#include "preview/ImgPanel.h"
#include "preview/NV2SigView.h"
#include "preview/SignalReader.h"

namespace {

// At 0.28 mm a pixel and 25 mm/s, the 1000 pixels across cover 11.2 s.
const QSize cViewSize(1000, 500);

class SignalView : public testing::Test {
 protected:
  // Loaded for every test, since texts such as "50 mm/s" are compared in English.
  void SetUp() override { ASSERT_TRUE(LoadLanguage(cLangEnglishResource)); }

  // The editor over the signal, shown and read.
  void Show(const QSize& aSize = cViewSize) {
    // A fresh editor for each call. signal and other are declared before it, so they are destroyed
    // after it.
    editor = std::make_unique<TnvSignalEditor>();
    editor->SetEcgProcessor(&signal);
    ASSERT_TRUE(ShowAndWaitForSignal(*editor, aSize));
  }

  // The top of the channel's label stands in for its baseline in the pixel checks.
  int Baseline(Tks12Channel aChannel) const {
    return editor->GraphPanel()->Labels()->GetLabels(aChannel)->Top();
  }

  void SendMouse(QEvent::Type aType, Qt::MouseButton aButton, Qt::MouseButtons aButtons,
                 const QPoint& aPos) {
    QWidget* target = editor->GraphPanel();
    // sendEvent delivers the event synchronously. aButton is the button that changed and aButtons
    // the buttons held.
    QMouseEvent event(aType, aPos, target->mapToGlobal(aPos), aButton, aButtons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }

  void Wheel(int aAngle) {
    QWidget* target = editor->GraphPanel();
    const QPoint pos(100, 100);
    // An angle of 120 is one notch: positive moves the view back, negative moves it forward. The
    // pixel delta is left empty.
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, aAngle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }

  TTestSignal signal;  // these outlive the editor
  TTestSignal other;
  std::unique_ptr<TnvSignalEditor> editor;
};

// Lists the set bits of a channel set in index order, for comparison with expected vectors.
std::vector<int> Channels(const Tks12Channels& aSet) {
  std::vector<int> channels;
  for (int c = 0; c < cChannelValueCount; ++c) {
    if (aSet.test(c)) channels.push_back(c);
  }
  return channels;
}

TEST_F(SignalView, PagesSelectTheChannelsOfTheLeadSystem) {
  signal.Length = 2500;
  signal.Channels = 3;
  signal.Leads = esBipolar;
  Show();
  TModeLbPanel* mode = editor->ButtonPanel()->ModeCtr();
  // Three bipolar channels start in the three-channel mode.
  EXPECT_EQ(mode->Mode(), evmThree);
  EXPECT_EQ(Channels(editor->ShownChannels()), (std::vector<int>{ch1, ch2, ch3}));
  mode->ChooseMode(evmOne);
  // One channel a page gives three pages for three channels.
  EXPECT_EQ(mode->ViewPages(), 3);
  EXPECT_EQ(Channels(editor->ShownChannels()), (std::vector<int>{ch1}));
  mode->NextPage();
  EXPECT_EQ(Channels(editor->ShownChannels()), (std::vector<int>{ch2}));

  // A monopolar record with respiration: the twelve leads, three a page, and respiration always.
  other.Length = 2500;
  other.Channels = 12;
  other.Leads = esMonopolar;
  other.Resp = true;
  // Switching the signal keeps the mode.
  editor->SetEcgProcessor(&other);
  EXPECT_EQ(mode->Mode(), evmOne) << "the mode chosen last stays";
  mode->ChooseMode(evmThree);
  // Two pages on from the first gives the third group of three leads, with respiration added as on
  // every page.
  mode->NextPage();
  mode->NextPage();
  EXPECT_EQ(Channels(editor->ShownChannels()), (std::vector<int>{chV1, chV2, chV3, chResp}));
  mode->ChooseMode(evmAll);
  // Twelve leads and respiration.
  EXPECT_EQ(editor->ShownChannels().count(), 13u);
  ASSERT_TRUE(WaitForSignal(*editor));
}

TEST_F(SignalView, NavigationNeverGoesBeforeTheStartNorPastTheLastScreen) {
  signal.Length = 250 * 60;
  Show();
  const int32_t screen = editor->GetLineLengthInTimeCount();
  // 1000 px at 0.28 mm a pixel and 25 mm/s: 11.2 s.
  EXPECT_EQ(screen, 2800);
  // A negative position clamps to 0, as do a previous-page click and a wheel step back at the
  // start.
  editor->SetMarkerTimeCount(-100);
  EXPECT_EQ(editor->MarkerTimeCount(), 0);
  editor->GraphPanel()->Arrows()->Button(asPrevPage)->click();
  EXPECT_EQ(editor->MarkerTimeCount(), 0);
  Wheel(120);
  EXPECT_EQ(editor->MarkerTimeCount(), 0);

  Wheel(-120);
  // One wheel step forward moves half a screen, 1400 samples.
  EXPECT_EQ(editor->MarkerTimeCount(), screen / 2);
  editor->GraphPanel()->Arrows()->Button(asNextSec)->click();
  // Next second adds 250 samples.
  EXPECT_EQ(editor->MarkerTimeCount(), screen / 2 + 250);
  editor->GraphPanel()->Arrows()->Button(asNextPage)->click();
  EXPECT_EQ(editor->MarkerTimeCount(), screen / 2 + 250 + screen);
  // Dragging with the middle button moves the view by the dragged pixels.
  const int32_t before = editor->MarkerTimeCount();
  SendMouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, QPoint(500, 200));
  SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::MiddleButton, QPoint(400, 200));
  SendMouse(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton, QPoint(400, 200));
  // Dragging 100 pixels to the left moves forward 100 × 0.28 mm / 25 mm/s = 1.12 s, which is 280
  // samples.
  EXPECT_EQ(editor->MarkerTimeCount(), before + 280);
  for (int i = 0; i < 10; ++i) editor->GraphPanel()->Arrows()->Button(asNextPage)->click();
  // Ten more pages would pass the end, so the position stops where the last screen ends with the
  // record: 15000 − 2800 = 12200.
  EXPECT_EQ(editor->MarkerTimeCount(), signal.Length - screen);
  // 12200 rounded down to whole seconds of 250 samples gives 12000.
  EXPECT_EQ(editor->GetSecondAlignedTimeCount(), (signal.Length - screen) / 250 * 250);
  // The bitmap drawn off screen has the size of the panel.
  EXPECT_EQ(editor->DrawSignalBitmap().size(), editor->GraphPanel()->size());
}

// A 24-hour signal shown at its middle.
TEST_F(SignalView, ARepaintReadsOnlyAroundWhatItShows) {
  signal.Length = 250 * 3600 * 24;
  Show();
  editor->SetMarkerTimeCount(250 * 3600 * 12);
  ASSERT_TRUE(WaitForSignal(*editor));
  // The screen, and a screen on either side read ahead.
  EXPECT_LE(signal.LargestRead(), 3 * editor->GetLineLengthInTimeCount() + 1);
}

TEST_F(SignalView, ASignalThatCannotBeReadSaysWhyInsteadOfWaiting) {
  signal.Length = 250 * 60;
  // Every sample read throws, as a failing device would.
  signal.Sample = [](int32_t, int64_t) -> int32_t {
    throw EReadError("The recorder stopped answering");
  };
  Show();
  // Long past the delay after which a read still waited for is announced.
  QTest::qWait(3 * 300);
  // Forces a paint now, so the labels reflect the failed read.
  editor->GraphPanel()->repaint();
  EXPECT_TRUE(editor->GraphPanel()->ErrorLabel()->isVisible());
  EXPECT_EQ(editor->GraphPanel()->ErrorLabel()->text(), "The recorder stopped answering");
  EXPECT_FALSE(editor->GraphPanel()->ReadingLabel()->isVisible());
}

TEST_F(SignalView, CalibrationPulseIsOneMillivoltTall) {
  signal.Length = 2500;
  signal.Channels = 1;
  Show();
  const QImage image = GraphImage(*editor);
  const int baseline = Baseline(ch1);
  // The highest trace pixel over the pulse lies 1 mV (35.7 px) above the baseline.
  const int pulseLeft = editor->GraphPanel()->Labels()->GetLabels(ch1)->width();
  int top = baseline;
  // In each of 40 columns, the first trace pixel from the top is the highest one, and the least of
  // these is the pulse top.
  for (int x = pulseLeft; x < pulseLeft + 40; ++x) {
    for (int y = baseline - 60; y <= baseline; ++y) {
      if (IsTracePixel(image.pixel(x, y))) {
        top = std::min(top, y);
        break;
      }
    }
  }
  // 35.7 pixels may come out as either 35 or 36.
  EXPECT_TRUE(baseline - top == 35 || baseline - top == 36) << baseline - top;

  editor->ButtonPanel()->ChannelBtn()->IncBt()->click();
  ASSERT_TRUE(WaitForSignal(*editor));
  const QImage doubled = GraphImage(*editor);
  int doubledTop = baseline;
  for (int x = pulseLeft; x < pulseLeft + 40; ++x) {
    for (int y = baseline - 100; y <= baseline; ++y) {
      if (IsTracePixel(doubled.pixel(x, y))) {
        doubledTop = std::min(doubledTop, y);
        break;
      }
    }
  }
  // One step up on the amplitude scale doubles the pulse to about 71.4 pixels.
  EXPECT_NEAR(baseline - doubledTop, 71.4, 1.0);
}

TEST_F(SignalView, GridHasASolidLineEvery10Millimetres) {
  // An editor with no signal still draws the grid.
  TnvSignalEditor empty;
  empty.resize(cViewSize);
  empty.show();
  const QImage image = GraphImage(empty);
  const QRgb line = EcgPaperPalette().GridLine.rgb();
  // Share of a column's pixels that have exactly the grid-line colour.
  const auto lineShare = [&](int aX) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) count += image.pixel(aX, y) == line;
    return double(count) / image.height();
  };
  // Every millimetre across the width. Columns at each 10 mm must be mostly line, the others
  // mostly not.
  for (int mm = 0; mm * cPixelsPerMm < image.width() - 1; ++mm) {
    const int x = TEcgGrid::MmToPixel(mm);
    SCOPED_TRACE(testing::Message() << mm << " mm at x " << x);
    if (mm % 10 == 0) {
      EXPECT_GT(lineShare(x), 0.9);
    } else {
      EXPECT_LT(lineShare(x), 0.15);
    }
  }
  // Millimetres are rounded to the nearest pixel: 35.7 becomes 36, 71.4 becomes 71 and 357.1
  // becomes 357.
  EXPECT_EQ(TEcgGrid::MmToPixel(10), 36);
  EXPECT_EQ(TEcgGrid::MmToPixel(20), 71);
  EXPECT_EQ(TEcgGrid::MmToPixel(100), 357);
}

TEST_F(SignalView, GapsAndTheRecordsEndLeaveTheLineOpen) {
  // 1 mV sine with a stretch of gap samples from 4 s to 6 s; the record ends at 9 s.
  signal.Channels = 1;
  signal.Length = 250 * 9;
  signal.Sample = [](int32_t, int64_t t) {
    // Samples 1000 to 1499, the stretch from 4 s to 6 s, return the gap value.
    if (t >= 1000 && t < 1500) return cGapValue;
    // 200 units is 1 mV. The sine has a period of about 63 samples.
    return static_cast<int32_t>(200 * std::sin(t / 10.0));
  };
  Show();
  const QImage image = GraphImage(*editor);
  const int baseline = Baseline(ch1);
  const auto traced = [&](double aSeconds) {
    const int x = static_cast<int>(aSeconds * cPixelsPerSecond);
    // A column counts as traced if any trace pixel lies within 45 pixels of the baseline. The 1 mV
    // sine, about 36 pixels, stays inside that band.
    return TracePixelsInColumn(image, x, baseline - 45, baseline + 45) > 0;
  };
  EXPECT_TRUE(traced(3));
  EXPECT_FALSE(traced(4.5));
  EXPECT_FALSE(traced(5.5));
  EXPECT_TRUE(traced(7));
  EXPECT_TRUE(traced(8.8));
  // The record ends at 9 s, though the screen spans 11.2 s.
  EXPECT_FALSE(traced(9.5));
  EXPECT_FALSE(traced(10.5));
}

TEST_F(SignalView, MeasuringAndRescalingFollowTheScales) {
  signal.Length = 250 * 60;
  Show();
  editor->ButtonPanel()->TimeMeasBtn()->click();
  EXPECT_EQ(editor->MeasureMode(), TSignalViewButtonPanel::cMeasureTime);
  SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(200, 150));
  SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(300, 150));
  SendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(300, 150));
  TksMeasureList* measures = editor->GraphPanel()->Measures();
  ASSERT_EQ(measures->Count(), 1);
  // 100 pixels at 25 mm/s: 100 × 0.28 / 25 = 1.12 s, shown as 1120 ms.
  EXPECT_EQ(measures->GetItems(0)->Caption(), "1120");

  // Dragging the tick of second 2 to twice its distance from the left edge doubles the speed.
  const int bottom = editor->GraphPanel()->height() - 3;
  // The pixel of the tick at 2 s. Dragging it to twice its x doubles the pixels per second.
  const int tick = static_cast<int>(std::nearbyint(2 * cPixelsPerSecond));
  SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(tick, bottom));
  SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(2 * tick, bottom));
  SendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(2 * tick, bottom));
  EXPECT_EQ(editor->ButtonPanel()->SpeedCtr()->Label()->text(), "50 mm/s");
  EXPECT_EQ(editor->LineTimeLength(), 500);
  // The screen holds 1400 samples, half the 2800 it held at 25 mm/s.
  EXPECT_EQ(editor->GetLineLengthInTimeCount(), 1400);
  EXPECT_EQ(measures->Count(), 1) << "a press on the time scale adds no ruler";
  // The existing ruler keeps its pixels, so at double speed it reads half: 560 ms.
  EXPECT_EQ(measures->GetItems(0)->Caption(), "560");

  editor->ButtonPanel()->ClearMeasBtn()->click();
  EXPECT_EQ(measures->Count(), 0);
}

TEST_F(SignalView, TimeRulerReadsTheTimeDrawnAtEverySpeed) {
  signal.Length = 250 * 60;
  Show();
  editor->ButtonPanel()->TimeMeasBtn()->click();
  TksMeasureList* measures = editor->GraphPanel()->Measures();
  // Speed indices from −1 to 5, each checked against the same 100-pixel ruler.
  for (int index = -1; index <= 5; ++index) {
    SCOPED_TRACE(testing::Message() << "speed index " << index);
    editor->ButtonPanel()->SpeedCtr()->SetValue(ScaleFactorOfIndex(index));
    editor->DeleteMeasures();
    SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(200, 150));
    SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(300, 150));
    SendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(300, 150));
    ASSERT_EQ(measures->Count(), 1);
    // 100 pixels of the drawn line, in milliseconds.
    const TSignalPaintParams params = editor->GraphPanel()->PaintParams();
    // Pixels divided by pixels per sample give samples, and samples divided by the rate give
    // seconds. At 25 mm/s and 250 Hz a sample takes 0.357 pixels, so 100 pixels is 280 samples, or
    // 1120 ms.
    const double drawnMs = 100 / params.PixelsPerSample * 1000 / params.Rate;
    EXPECT_EQ(measures->GetItems(0)->Caption(), QString::number(std::lround(drawnMs)));
  }
}

TEST_F(SignalView, TimeScaleTicksStandAtWholeSecondsOfTheClock) {
  signal.Length = 250 * 60;
  Show();
  // The recording starts 600 ms into a second: the clock's whole seconds come 400 ms later.
  editor->SetStartTime(EncodeDateTime(2024, 3, 5, 10, 20, 30, 600));
  ASSERT_TRUE(WaitForSignal(*editor));
  const QImage image = GraphImage(*editor);
  const int y = image.height() - 2;  // below the labels, where only the ticks are
  for (int second = 1; second <= 8; ++second) {
    SCOPED_TRACE(testing::Message() << "second " << second);
    const auto x = [&](double aSeconds) {
      return static_cast<int>(std::nearbyint(aSeconds * cPixelsPerSecond));
    };
    // Ticks stand at 1.4 s, 2.4 s and so on after the start, and none stands at the whole seconds
    // counted from the start.
    EXPECT_TRUE(IsTracePixel(image.pixel(x(second + 0.4), y)));
    EXPECT_FALSE(IsTracePixel(image.pixel(x(second), y)));
  }
  // A press on such a tick takes it for rescaling: the speed doubles when it is dragged to twice
  // its distance from the left edge.
  const int tick = static_cast<int>(std::nearbyint(2.4 * cPixelsPerSecond));
  SendMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(tick, y));
  SendMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(2 * tick, y));
  SendMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(2 * tick, y));
  // LineTimeLength reaches the same 500 as after dragging the 2 s tick at a start on a whole
  // second.
  EXPECT_EQ(editor->LineTimeLength(), 500);
}

TEST_F(SignalView, TrendShowsAllBeatsAndMovesTheView) {
  signal.Length = 250 * 600;
  // One beat a second at 60, each 500 ms into its second, over the 10 minutes.
  for (int32_t ms = 500; ms < 600000; ms += 1000) signal.Beats.push_back({ms, 60});
  Show();
  EXPECT_FALSE(editor->HrView()->isVisible());
  // Calls the hide panel's click handler directly to bring up the trend.
  editor->GraphPanel()->HidePanel()->OnClick(editor->GraphPanel()->HidePanel());
  EXPECT_TRUE(editor->HrView()->isVisible());
  // The trend takes a quarter of the height: 125 of 500 pixels.
  EXPECT_EQ(editor->HrView()->height(), cViewSize.height() / 4);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->HrView()->Trend().Runs.empty(); }, 30000));
  // All rates are 60, so the top of the scale is the mean plus 25, which is 85.
  EXPECT_DOUBLE_EQ(editor->HrView()->Trend().TopRate, 85);

  // Choosing 300000 ms in the trend moves the view to 300 s, 75000 samples.
  editor->HrView()->OnSelectTime(editor->HrView(), 300000);
  EXPECT_EQ(editor->MarkerTimeCount(), 250 * 300);
  EXPECT_EQ(editor->HrView()->PositionMs(), 300000);
  editor->HideHrView();
  EXPECT_FALSE(editor->HrView()->isVisible());
}

TEST_F(SignalView, TrendOfARecordWithoutBeatsIsEmpty) {
  signal.Length = 250 * 60;
  Show();
  editor->SetShowHrView(true);
  // Waits until the reader has a beat list, even an empty one, before checking the trend.
  ASSERT_TRUE(QTest::qWaitFor([&] { return editor->Reader()->AllBeats() != nullptr; }, 30000));
  EXPECT_TRUE(editor->HrView()->Trend().Runs.empty());
  EXPECT_EQ(editor->HrView()->Trend().TopRate, 0);
}

TEST_F(SignalView, TrendCutShortByAFailedReadSaysWhy) {
  THrView view;
  view.resize(600, 150);
  view.SetRecordLength(3 * 3600000);
  TAllBeats all;
  for (int32_t ms = 500; ms < 3600000; ms += 1000) all.Beats.push_back({ms, 60});
  // The ink in the title row, right of its middle, where only the reason may stand.
  const auto inkBesideTitle = [&] {
    // Set to null and back, so the view takes the beats again after all.Error changes.
    view.SetBeats(nullptr);
    view.SetBeats(&all);
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < view.PlotRect().top(); ++y) {
      // Counts trace-coloured pixels in the right half of the rows above the plot.
      for (int x = view.width() / 2; x < view.width(); ++x) ink += IsTracePixel(image.pixel(x, y));
    }
    return ink;
  };
  EXPECT_EQ(inkBesideTitle(), 0);
  // The first hour was read, then a block failed: the curve stays, and the reason is told.
  all.Error = "Data block 7 cannot be read";
  EXPECT_GT(inkBesideTitle(), 0);
  // The failed read leaves the curve of the hour already read.
  EXPECT_FALSE(view.Trend().Runs.empty());
}

}  // namespace
