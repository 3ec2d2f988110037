/*
 * Drives the signal viewer's controls through their buttons, menus and setters, then checks
 * captions, checked items, announced values and layout. The fixture loads the English resources
 * and gives each test an 800 by 400 parent window, and each test builds its control on that
 * window. Where a control announces changes, the test records them through the control's fOn
 * callback and compares the sequence. The tests cover the amplitude and speed panels, the lead-set
 * selector and its pages, the toolbar's filter, measure and flip buttons, the measuring rulers and
 * their menu, and where the channel labels are placed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <vector>

#include "localization/LangResources.h"
#include "localization/LanguageChoice.h"
#include "preview/NV2SignalViewButtonPanel.h"
#include "preview/ksSigControls.h"

namespace {

class ViewerControls : public testing::Test {
 protected:
  void SetUp() override {
    // Every caption compared below is English text, so the test stops here if the resources fail
    // to load.
    ASSERT_TRUE(LoadLanguage(cLangEnglishResource));
    window.resize(800, 400);
  }
  // Parent of every control under test; tests that check visibility or positions show it first.
  QWidget window;
};

TEST_F(ViewerControls, AmplitudeStepsReach160And2Point5AndNoFurther) {
  // The panel starts at index 2, labelled 10 mm/mV; each click of the increase button moves one
  // index up.
  TksAmpPanel panel(&window);
  std::vector<double> announced;
  panel.fOnChange = [&](QObject*, double aIndex) { announced.push_back(aIndex); };
  EXPECT_EQ(panel.Label()->text(), "10 mm/mV");
  EXPECT_EQ(panel.CheckedItem(), 2);

  const struct {
    const char* caption;
    int checkedItem;
  } up[] = {{"20 mm/mV", 3}, {"40 mm/mV", 4}, {"80 mm/mV", -1}, {"160 mm/mV", -1}};
  for (const auto& step : up) {
    SCOPED_TRACE(step.caption);
    panel.IncBt()->click();
    EXPECT_EQ(panel.Label()->text(), step.caption);
    EXPECT_EQ(panel.CheckedItem(), step.checkedItem);
  }
  // A fifth click at 160 mm/mV changes nothing and announces nothing, so the announced indexes
  // stop at 5.
  panel.IncBt()->click();
  EXPECT_EQ(panel.Label()->text(), "160 mm/mV");
  EXPECT_EQ(announced, (std::vector<double>{2, 3, 4, 5}));
  // At the top index the panel's value is 16 while its label reads 160 mm/mV.
  EXPECT_DOUBLE_EQ(panel.GetValue(), 16);

  // SetValue jumps straight to index 1 (5 mm/mV), so two decreases land on index 0 and a third is
  // refused.
  panel.SetValue(1);
  panel.DecBt()->click();
  panel.DecBt()->click();
  EXPECT_EQ(panel.Label()->text(), "2.5 mm/mV");
  EXPECT_EQ(panel.CheckedItem(), 0);
  panel.DecBt()->click();
  EXPECT_EQ(panel.Label()->text(), "2.5 mm/mV");
  // At the bottom step the scale value is -1 while the label stays at 2.5 mm/mV.
  EXPECT_DOUBLE_EQ(panel.ScaleValue(), -1);
}

TEST_F(ViewerControls, SpeedListItemsAndTrackBarSetTheIndex) {
  TksSpeedPanel panel(&window);
  std::vector<double> announced;
  panel.fOnSpeedChange = [&](QObject*, double aIndex) { announced.push_back(aIndex); };
  QStringList items;
  for (QAction* item : panel.Popup()->actions()) items << item->text();
  // The popup lists five speeds, slowest first.
  EXPECT_EQ(items, QStringList({"6.25 mm/s", "12.5 mm/s", "25 mm/s", "50 mm/s", "100 mm/s"}));

  // Triggering list item 3 selects 50 mm/s but announces 2, so the announced value is the panel's
  // own index, not the list position.
  panel.Popup()->actions()[3]->trigger();
  EXPECT_EQ(panel.Label()->text(), "50 mm/s");
  EXPECT_EQ(panel.CheckedItem(), 3);
  // A track-bar position between two indexes gives a scale between them and no checked item.
  panel.TrackTo(25);
  EXPECT_DOUBLE_EQ(panel.ScaleValue(), 0.5);
  EXPECT_EQ(panel.CheckedItem(), -1);
  // 17.68 mm/s lies between the 12.5 and 25 mm/s items, matching the fractional scale 0.5.
  EXPECT_EQ(panel.Label()->text(), "17.68 mm/s");
  EXPECT_EQ(announced, (std::vector<double>{2, 0.5}));
}

TEST_F(ViewerControls, LeadSetSelectorOffersWhatTheChannelCountAllows) {
  const struct {
    int channels;
    TEcgViewMode asked;
    std::vector<TEcgViewMode> offered;
    TEcgViewMode mode;
    const char* caption;
    int perPage;
    int pages;
  } cases[] = {
      {12, evmAll, {evmAll, evmSix, evmThree, evmOne}, evmAll, "12 channels", 12, 1},
      {12, evmThree, {evmAll, evmSix, evmThree, evmOne}, evmThree, "3 channels", 3, 4},
      {7, evmAll, {evmSix, evmThree, evmOne}, evmSix, "6 (7) channels", 7, 1},
      {3, evmAll, {evmThree, evmOne}, evmThree, "3 channels", 3, 1},
      {3, evmOne, {evmThree, evmOne}, evmOne, "1 channel", 1, 3},
      {1, evmAll, {evmOne}, evmOne, "1 channel", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, asked " << c.asked);
    // A fresh selector per case, so no mode or page is carried over from the previous case.
    TModeLbPanel selector(&window);
    selector.SetChannelCount(c.channels);
    selector.SetMode(c.asked);
    std::vector<TEcgViewMode> offered;
    // Modes are offered only when their menu item is visible; a mode asked for but not offered
    // falls back to the widest one that is, e.g. evmAll with 7 channels gives evmSix.
    for (TEcgViewMode mode : {evmAll, evmSix, evmThree, evmOne}) {
      if (selector.ModeItem(mode)->isVisible()) offered.push_back(mode);
    }
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(selector.Mode(), c.mode);
    EXPECT_EQ(selector.Label()->text(), c.caption);
    EXPECT_TRUE(selector.ModeItem(c.mode)->isChecked());
    EXPECT_EQ(selector.VisibleChannelCount(), c.perPage);
    EXPECT_EQ(selector.ViewPages(), c.pages);
    // The page buttons are enabled only when there is more than one page to step through.
    EXPECT_EQ(selector.IncBt()->isEnabled(), c.pages > 1);
    EXPECT_EQ(selector.DecBt()->isEnabled(), c.pages > 1);
  }
}

TEST_F(ViewerControls, PagesWrapBothWays) {
  TModeLbPanel selector(&window);
  selector.SetChannelCount(12);
  int pageChanges = 0;
  selector.fOnPageChange = [&](TModeLbPanel*) { ++pageChanges; };
  // Popup item 2 is the 3-channel mode, which splits 12 channels into 4 pages.
  selector.Popup()->actions()[2]->trigger();  // "3 channels"
  ASSERT_EQ(selector.ViewPages(), 4);
  std::vector<int> pages;
  for (int i = 0; i < 4; ++i) {
    selector.IncBt()->click();
    pages.push_back(selector.PageIndex());
  }
  // Increasing from the last page, 3, wraps to page 0.
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 0}));
  selector.DecBt()->click();
  EXPECT_EQ(selector.PageIndex(), 3);
  // Four increases and one decrease, each announced once, including both wraps.
  EXPECT_EQ(pageChanges, 5);
  // A new choice starts again at the first page.
  selector.ChooseMode(evmSix);
  EXPECT_EQ(selector.PageIndex(), 0);
  // With 12 channels the six mode gives 2 pages.
  EXPECT_EQ(selector.ViewPages(), 2);
}

TEST_F(ViewerControls, FilterStatusSetsTheButtonsAndIsAnnounced) {
  TSignalViewButtonPanel panel(&window);
  std::vector<int> announced;
  panel.fOnFilterChange = [&](QObject*, uint8_t aStatus) { announced.push_back(aStatus); };
  // Both bits are set in one call, so only one announcement follows: 9, both bits together.
  panel.SetFilterStatus(TSignalViewButtonPanel::cFilterAds | TSignalViewButtonPanel::cFilter75);
  EXPECT_TRUE(panel.FilterButton(TSignalViewButtonPanel::cFilterAds)->Down());
  EXPECT_TRUE(panel.FilterButton(TSignalViewButtonPanel::cFilter75)->Down());
  panel.SetFilterStatus(0);
  // Status 0 releases all four filter buttons, bits 1, 2, 4 and 8.
  for (uint8_t bit : {1, 2, 4, 8}) EXPECT_FALSE(panel.FilterButton(bit)->Down()) << int(bit);
  EXPECT_EQ(panel.GetFilterStatus(), 0);
  EXPECT_EQ(announced, (std::vector<int>{9, 0}));

  // Clicking a button from status 0 presses just that filter, and the whole new status is
  // announced.
  panel.FilterButton(TSignalViewButtonPanel::cFilter50)->click();
  EXPECT_EQ(announced.back(), TSignalViewButtonPanel::cFilter50);
}

TEST_F(ViewerControls, FilterSupportOffHidesTheFiltersAndKeepsTheToolbarTogether) {
  TSignalViewButtonPanel panel(&window);
  // The window must be shown for isVisible to report true and for the toolbar to have its laid-out
  // positions.
  window.show();
  // Position of the flip button while the filters still take up room, compared after they are
  // hidden.
  const int flipLeftWithFilters = panel.FlipCntrlButton()->x();
  panel.SetFilterSupport(false);
  EXPECT_FALSE(panel.FiltersLable()->isVisible());
  for (uint8_t bit : {1, 2, 4, 8}) EXPECT_FALSE(panel.FilterButton(bit)->isVisible());
  EXPECT_FALSE(panel.ElCntrlButton()->isVisible());
  EXPECT_TRUE(panel.FlipCntrlButton()->isVisible());
  EXPECT_FALSE(panel.FlipCntrlButton()->isEnabled());
  // Hiding the filters moves the flip button left into the space they freed.
  EXPECT_LT(panel.FlipCntrlButton()->x(), flipLeftWithFilters);
  // Nothing overlaps: each control starts after the one before it.
  const std::vector<QWidget*> order = {panel.ModeCtr(),           panel.ChannelBtn()->DecBt(),
                                       panel.SpeedCtr()->Label(), panel.AmpMeasBtn(),
                                       panel.TimeMeasBtn(),       panel.ClearMeasBtn(),
                                       panel.FlipCntrlButton()};
  for (size_t i = 1; i < order.size(); ++i) {
    // Each control's left edge must be at least the previous control's right edge.
    EXPECT_GE(order[i]->x(), order[i - 1]->geometry().right()) << i;
  }
}

TEST_F(ViewerControls, MeasureButtonsGiveTheMeasureModeAndReleaseEachOther) {
  TSignalViewButtonPanel panel(&window);
  std::vector<int> modes;
  panel.fOnMeasureModeChange = [&](QObject*, int aMode) { modes.push_back(aMode); };
  panel.TimeMeasBtn()->click();
  panel.AmpMeasBtn()->click();
  panel.AmpMeasBtn()->click();
  // Time gives 2 and amplitude gives 3; clicking the pressed amplitude button again releases it
  // and announces 0.
  EXPECT_EQ(modes, (std::vector<int>{2, 3, 0}));
  EXPECT_FALSE(panel.TimeMeasBtn()->Down());

  int flips = 0;
  panel.fOnFlip = [&](QObject*) { ++flips; };
  panel.SetFlip(true);
  // Setting the flip state from code does not call fOnFlip.
  EXPECT_EQ(flips, 0);
  panel.SetFlipEnabled(true);
  // The button must be enabled first; its click turns the flip from true to false and calls
  // fOnFlip once.
  panel.FlipCntrlButton()->click();
  EXPECT_FALSE(panel.Flip());
  EXPECT_EQ(flips, 1);
}

TEST_F(ViewerControls, RulersReadTheirLengthAtTheViewScale) {
  TksMeasureList list(&window);
  TksMeasureObject* time = list.AddMeasure(50, 100, Qt::blue, mmTime);
  time->DragTo(QPoint(150, 100));
  time->EndDrag();
  // The ruler spans from its start at x 50 to the drag end at x 150, so 100 pixels.
  EXPECT_EQ(time->RulerLength(), 100);
  // A 100-pixel time ruler reads 1120 at the starting speed scale.
  EXPECT_EQ(time->Caption(), "1120");

  TksMeasureObject* amp = list.AddMeasure(300, 50, Qt::blue, mmAmp);
  amp->DragTo(QPoint(300, 150));
  amp->EndDrag();
  EXPECT_EQ(amp->Caption(), "2.8");

  // Twice the amplitude scale: the same pixels measure half as much, still in millivolts; the
  // time ruler keeps its reading.
  list.SetAmpScale(14);
  EXPECT_EQ(amp->RulerLength(), 100);
  EXPECT_EQ(amp->Caption(), "1.4");
  EXPECT_EQ(time->Caption(), "1120");
  // Raising the speed scale from its starting value to 5.6 halves the time reading, from 1120 to
  // 560.
  list.SetSpeedScale(5.6);
  EXPECT_EQ(time->Caption(), "560");
}

TEST_F(ViewerControls, ARulerDraggedPastItsOtherEndTurnsOver) {
  TksMeasureList list(&window);
  TksMeasureObject* ruler = list.AddMeasure(200, 100, Qt::blue, mmTime);
  ruler->DragTo(QPoint(300, 100));
  ruler->EndDrag();
  // Its far end dragged 150 pixels to the left of its start.
  ruler->BeginDrag(rmRight, QPoint(300, 100));
  ruler->DragTo(QPoint(50, 108));
  ruler->EndDrag();
  // The ends swap: the origin moves to 50, and its y stays 100 although the drag ended at y 108.
  EXPECT_EQ(ruler->Origin(), QPoint(50, 100));
  EXPECT_EQ(ruler->RulerLength(), 150);
  // 150 pixels reads 1680, i.e. 11.2 per pixel, as 100 pixels read 1120 above.
  EXPECT_EQ(ruler->Caption(), "1680");
  EXPECT_EQ(ruler->FlangeLength(), 16);
  // The near end too.
  ruler->BeginDrag(rmLeft, QPoint(50, 100));
  ruler->DragTo(QPoint(260, 100));
  // The ruler is already turned over before EndDrag: DragTo updates it on each move.
  EXPECT_EQ(ruler->Origin(), QPoint(200, 100));
  EXPECT_EQ(ruler->RulerLength(), 60);
  // Zones are measured from the origin along the 60-pixel ruler: near the far end is rmRight, near
  // the start is rmLeft, and the middle is rmMove.
  EXPECT_EQ(ruler->ZoneAt(58), rmRight);
  EXPECT_EQ(ruler->ZoneAt(1), rmLeft);
  EXPECT_EQ(ruler->ZoneAt(30), rmMove);
}

TEST_F(ViewerControls, RulerMenuDeletesOneOrAll) {
  TksMeasureList list(&window);
  // Rulers are ended at once without dragging; only their count and order matter here.
  for (int x : {10, 100, 200}) list.AddMeasure(x, 50, Qt::blue, mmTime)->EndDrag();
  TksMeasureObject* second = list.GetItems(1);
  // The menu opens on ruler 0; its first action deletes only that ruler, so the former second
  // ruler moves to index 0.
  list.OpenMenuOn(0, QPoint());
  list.PopupMenu()->actions()[0]->trigger();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItems(0), second);
  EXPECT_EQ(list.PopupMenu()->actions()[0]->text(), "Delete a measuring marker");
  // The second action deletes every ruler left.
  list.PopupMenu()->actions()[1]->trigger();
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ViewerControls, ChannelLabelsSpreadTheBaselines) {
  TksChannelsLabels labels(&window);
  labels.SetClientRect(QRect(0, 0, 600, 400));
  Tks12Channels bipolar;
  for (int c : {ch1, ch2, ch3, chResp}) bipolar.set(c);
  // Three numbered channels plus respiration, with every other label hidden.
  labels.SetSelChannels(bipolar);
  // Three channels at 1/5, 2/5, 3/5 of the height; respiration at 9/10.
  EXPECT_EQ(labels.GetLabels(ch1)->Top(), 80);
  EXPECT_EQ(labels.GetLabels(ch2)->Top(), 160);
  EXPECT_EQ(labels.GetLabels(ch3)->Top(), 240);
  EXPECT_EQ(labels.GetLabels(chResp)->Top(), 360);
  // isVisibleTo is used because the window is never shown here, so isVisible would be false for
  // every label.
  EXPECT_FALSE(labels.GetLabels(chI)->isVisibleTo(&window));
  EXPECT_EQ(labels.GetLabels(ch1)->text(), "Ch1");

  Tks12Channels seven;
  for (int c = chI; c <= chV1; ++c) seven.set(c);
  labels.SetSelChannels(seven);
  // With the seven channels chI to chV1, chV1 is captioned "Vx"; with all twelve channels it is
  // captioned "V1".
  EXPECT_EQ(labels.GetLabels(chV1)->text(), "Vx");
  labels.SelAllChannels();
  EXPECT_EQ(labels.GetLabels(chV1)->text(), "V1");
  // The last of the twelve channels sits at 12/13 of the height, 369 pixels in integer arithmetic.
  EXPECT_EQ(labels.GetLabels(chV6)->Top(), 400 * 12 / 13);
}

}  // namespace
