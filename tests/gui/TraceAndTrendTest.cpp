/*
 * Tests the drawing computations behind the signal view without any widget. BuildTrace turns
 * samples into polyline runs under a given geometry, and BuildHrTrend and HrTimeMarks build the
 * heart-rate curve and its clock labels. Trace wraps a value vector and an optional bad-contact
 * mask into TTraceSamples and returns the runs. The expected points show the mapping: x is the
 * sample index times PixelsPerSample, and y is Baseline minus the value times PixelsPerUnit, or
 * plus it when Flip is set.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/DateTime.h"
#include "preview/EcgTrace.h"
#include "preview/HrView.h"
#include "preview/SignalPaint.h"

namespace {

std::vector<TTraceRun> Trace(const std::vector<int32_t>& aValues, const TTraceGeometry& aGeometry,
                             const std::vector<bool>* aBad = nullptr) {
  TTraceSamples samples;
  // Points into aValues, which stays alive until BuildTrace returns.
  samples.Values = aValues.data();
  samples.Count = static_cast<int32_t>(aValues.size());
  samples.Bad = aBad;
  std::vector<TTraceRun> runs;
  BuildTrace(samples, aGeometry, runs);
  return runs;
}

TEST(EcgTrace, GapSamplesBreakTheLine) {
  TTraceGeometry geometry;
  geometry.Baseline = 100;
  geometry.PixelsPerSample = 2;
  geometry.PixelsPerUnit = 0.5;
  // Both gap values break the line. x keeps counting through them, so the second run starts at
  // sample 4, x = 8, and 10 × 0.5 below 100 gives 95.
  const auto runs = Trace({0, 10, cGapValue, cGapValue2, 20, 20, -20}, geometry);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Points, QPolygonF({{0, 100}, {2, 95}}));
  EXPECT_EQ(runs[1].Points, QPolygonF({{8, 90}, {10, 90}, {12, 110}}));

  geometry.Flip = true;
  // With Flip the values go downward: 100 + 10 × 0.5 = 105.
  EXPECT_EQ(Trace({10, 20}, geometry)[0].Points, QPolygonF({{0, 105}, {2, 110}}));
  // A single sample between gaps has no line to draw.
  EXPECT_TRUE(Trace({cGapValue, 5, cGapValue}, geometry).empty());
}

TEST(EcgTrace, SamplesOfOnePixelColumnKeepTheirExtremes) {
  TTraceGeometry geometry;
  geometry.PixelsPerSample = 0.25;
  geometry.PixelsPerUnit = 1;
  // Three samples a column: the first, lowest, highest and last point of each stay, in the order
  // they came, without repeats.
  const auto runs = Trace({0, -7, 5, 1, 2, 2, 2, 2, 3}, geometry);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Points,
            QPolygonF({{0, 0}, {0, 7}, {0, -5}, {1, -1}, {1, -2}, {2, -2}, {2, -3}}));
}

TEST(EcgTrace, CalibrationPulseReplacesItsSamples) {
  TTraceGeometry geometry;
  geometry.Baseline = 50;
  geometry.PixelsPerSample = 1;
  geometry.PixelsPerUnit = 1;
  geometry.PulseStart = 2;
  geometry.PulseLength = 6;
  geometry.PulseHeight = 35.714;
  // Samples 2 to 7 lie under the pulse and are replaced by a step. The line stays at the baseline
  // from x 2 to 4, stands 35.714 up from 4 to 6, and is back at the baseline from 6 to 8.
  const auto runs = Trace({4, 4, 9, 9, 9, 9, 9, 9, 4, 4}, geometry);
  ASSERT_EQ(runs.size(), 3u);
  // The value 4 outside the pulse lies at 50 − 4 = 46.
  EXPECT_EQ(runs[0].Points, QPolygonF({{0, 46}, {1, 46}}));
  EXPECT_EQ(runs[1].Points,
            QPolygonF({{2, 50}, {4, 50}, {4, 50 - 35.714}, {6, 50 - 35.714}, {6, 50}, {8, 50}}));
  EXPECT_EQ(runs[2].Points, QPolygonF({{8, 46}, {9, 46}}));
}

TEST(EcgTrace, BadContactGetsItsOwnJoinedRuns) {
  TTraceGeometry geometry;
  geometry.PixelsPerSample = 1;
  geometry.PixelsPerUnit = 1;
  const std::vector<bool> bad = {false, false, true, true, false};
  // Without MarkBadContact the bad stretch keeps its values. It forms its own run, which shares
  // its end points with the runs beside it: samples 1 to 3 here.
  const auto grey = Trace({1, 2, 3, 4, 5}, geometry, &bad);
  ASSERT_EQ(grey.size(), 3u);
  EXPECT_FALSE(grey[0].BadContact);
  EXPECT_TRUE(grey[1].BadContact);
  EXPECT_EQ(grey[1].Points, QPolygonF({{1, -2}, {2, -3}, {3, -4}}));
  EXPECT_EQ(grey[2].Points, QPolygonF({{3, -4}, {4, -5}}));

  // With electrode control the bad stretch is drawn at 0.
  geometry.MarkBadContact = true;
  const auto marked = Trace({1, 2, 3, 4, 5}, geometry, &bad);
  ASSERT_EQ(marked.size(), 3u);
  // The bad samples 2 and 3 go to 0, while the joining point at x 1 keeps its value.
  EXPECT_EQ(marked[1].Points, QPolygonF({{1, -2}, {2, 0}, {3, 0}}));
}

TEST(HrTrend, AxesAndCurve) {
  // 90 minutes 30 s: the axis spans 91 whole minutes.
  const int64_t recordMs = 90 * 60000 + 30000;
  // 90.5 minutes rounds up to 91 whole minutes, and with no beats there is no curve.
  EXPECT_EQ(BuildHrTrend({}, recordMs, 500).SpanMs, 91 * 60000);
  EXPECT_TRUE(BuildHrTrend({}, recordMs, 500).Runs.empty());
  // Rates below 30 do not count: no curve and no scale.
  const THrTrend slow = BuildHrTrend({{1000, 20}, {2000, 29}}, recordMs, 500);
  EXPECT_TRUE(slow.Runs.empty());
  EXPECT_EQ(slow.TopRate, 0);
  // Close rates: the top is their mean plus 25; spread rates: the largest plus 5 %.
  EXPECT_DOUBLE_EQ(BuildHrTrend({{1000, 60}, {2000, 80}}, recordMs, 500).TopRate, 95);
  EXPECT_DOUBLE_EQ(BuildHrTrend({{1000, 60}, {2000, 160}, {3000, 10}}, recordMs, 500).TopRate, 168);
}

TEST(HrTrend, BinsOfTwoPixelsOnceTheyHoldMoreThanTwoSeconds) {
  // 10 minutes on 100 pixels: 12 s bins.
  const TBeatDynArray beats = {{1000, 60}, {5000, 80}, {13000, 100}, {40000, 70}};
  // 600 000 ms over 100 pixels is 6 s a pixel, so a bin of two pixels holds 12 s. The bin centred
  // on 6000 averages 60 and 80 to 70, and the one at 18000 holds 100. The empty bins from 24 s to
  // 36 s break the curve, and 70 lands in the bin centred on 42000.
  const THrTrend binned = BuildHrTrend(beats, 600000, 100);
  ASSERT_EQ(binned.Runs.size(), 2u);
  EXPECT_EQ(binned.Runs[0], QPolygonF({{6000, 70}, {18000, 100}}));
  EXPECT_EQ(binned.Runs[1], QPolygonF({{42000, 70}}));
  // 10 minutes on 1000 pixels: 1.2 s bins, so beat by beat.
  const THrTrend each = BuildHrTrend(beats, 600000, 1000);
  ASSERT_EQ(each.Runs.size(), 2u);
  EXPECT_EQ(each.Runs[0], QPolygonF({{1000, 60}, {5000, 80}, {13000, 100}}));
}

TEST(HrTrend, TimeMarksStandAtTheClockTimesTheyRead) {
  const struct {
    const char* name;
    TDateTime start;
    std::vector<std::pair<int64_t, const char*>> marks;
  } cases[] = {
      {"started on a whole minute", EncodeDateTime(2024, 3, 5, 10, 20, 0, 0),
       {{0, "10:20"}, {60000, "10:21"}, {120000, "10:22"}, {180000, "10:23"}}},
      {"started half a minute in", EncodeDateTime(2024, 3, 5, 10, 20, 30, 0),
       {{30000, "10:21"}, {90000, "10:22"}, {150000, "10:23"}}},
      {"started with milliseconds, over midnight", EncodeDateTime(2024, 3, 5, 23, 58, 59, 250),
       {{750, "23:59"}, {60750, "00:00"}, {120750, "00:01"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Marks fall on whole minutes of the clock: a start at 10:20:30 puts the first at 30000 ms,
    // and a start at 23:58:59.250 puts it at 750 ms.
    const std::vector<THrTimeMark> marks = HrTimeMarks(c.start, 3 * 60000, 10);
    ASSERT_EQ(marks.size(), c.marks.size());
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_EQ(marks[i].Ms, c.marks[i].first) << i;
      EXPECT_EQ(marks[i].Text, c.marks[i].second) << i;
    }
  }

  // A week in steps of six hours: at 12:00, 18:00, 00:00 and 06:00 of the clock.
  const std::vector<THrTimeMark> week =
      HrTimeMarks(EncodeDateTime(2024, 3, 5, 10, 20, 30, 0), int64_t{7 * 24 * 60} * 60000, 28);
  ASSERT_EQ(week.size(), 28u);
  // From 10:20:30 to 12:00:00 is 1 h 39 min 30 s.
  const int64_t toNoon = (60 + 39) * 60000 + 30000;
  const char* const clock[] = {"12:00", "18:00", "00:00", "06:00"};
  for (size_t i = 0; i < week.size(); ++i) {
    EXPECT_EQ(week[i].Ms, toNoon + int64_t(i) * 6 * 3600000) << i;
    // The labels repeat every four marks, once a day.
    EXPECT_EQ(week[i].Text, clock[i % 4]) << i;
  }
}

}  // namespace
