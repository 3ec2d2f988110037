#pragma once

#include <QFrame>
#include <QWidget>
#include <functional>

#include "preview/NV2SigControls.h"

class QActionGroup;
class QLabel;
class QMenu;

enum TEcgViewMode { evmOne, evmThree, evmSix, evmAll };

// The lead-set selector: how many channels a page shows ("12 channels", "6 (7) channels",
// "3 channels", "1 channel", as the record's channel count allows) and buttons to the previous
// and next page, which wrap around.
class TModeLbPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TModeLbPanel(QWidget* aParent);

  void SetChannelCount(int aCount);
  int ChannelCount() const { return fChannelCount; }
  // Falls back to what the channel count allows.
  void SetMode(TEcgViewMode aMode);
  TEcgViewMode Mode() const { return fMode; }
  int ViewPages() const { return fViewPages; }
  int PageIndex() const { return fPageIndex; }
  int VisibleChannelCount() const { return fVisibleChannelCount; }

  // What the user does: a list item, the page buttons.
  void ChooseMode(TEcgViewMode aMode);
  void NextPage();
  void PrevPage();

  TyLbBtn* Label() const { return fLabel; }
  TyLbBtn* IncBt() const { return fIncBt; }
  TyLbBtn* DecBt() const { return fDecBt; }
  QMenu* Popup() const { return fPopup; }
  QAction* ModeItem(TEcgViewMode aMode) const;

  std::function<void(TModeLbPanel*)> fOnModeChange;
  std::function<void(TModeLbPanel*)> fOnPageChange;

 private:
  void ComputePages();
  void OpenPopup();

  QMenu* fPopup;
  QActionGroup* fPopupGroup;
  QAction* fAllItem;
  QAction* fSixItem;
  QAction* fThreeItem;
  QAction* fOneItem;
  TyLbBtn* fLabel;
  TyLbBtn* fIncBt;
  TyLbBtn* fDecBt;
  TEcgViewMode fMode = evmAll;
  int fChannelCount = 0;
  int fViewPages = 1;
  int fPageIndex = 0;
  int fVisibleChannelCount = 0;
};

using TFilterChangeEvent = std::function<void(QObject* aSender, uint8_t aStatus)>;
using TMeasureModeChangeEvent = std::function<void(QObject* aSender, int aMode)>;

// The toolbar above the ECG: lead-set selector, amplitude and speed panels, the measure buttons,
// the filter buttons with their label, electrode control and polarity. Hidden controls take no
// room, so the others stay together.
class TSignalViewButtonPanel : public QFrame {
  Q_OBJECT
 public:
  // Filter status bits: a set bit means the button is down.
  static constexpr uint8_t cFilterAds = 1, cFilter005 = 2, cFilter50 = 4, cFilter75 = 8;
  // Measure modes.
  static constexpr int cMeasureNone = 0, cMeasureTime = 2, cMeasureAmp = 3;

  explicit TSignalViewButtonPanel(QWidget* aParent);

  TModeLbPanel* ModeCtr() const { return fModeCtr; }
  TNV2AmpPanel* ChannelBtn() const { return fChannelBtn; }
  Tnv2SpeedPanel* SpeedCtr() const { return fSpeedCtr; }
  TyBmpLbBtn* AmpMeasBtn() const { return fAmpMeasBtn; }
  TyBmpLbBtn* TimeMeasBtn() const { return fTimeMeasBtn; }
  TyBmpLbBtn* ClearMeasBtn() const { return fClearMeasBtn; }
  QLabel* FiltersLable() const { return fFiltersLable; }
  TyBmpLbBtn* FilterButton(uint8_t aBit) const;
  TyBmpLbBtn* ElCntrlButton() const { return fElCntrlButton; }
  TyBmpLbBtn* FlipCntrlButton() const { return fFlipCntrlButton; }

  // Sets the filter buttons from the bits, then raises the filter event with the status read back.
  void SetFilterStatus(uint8_t aStatus);
  uint8_t GetFilterStatus() const;
  void SetFilterSupport(bool aOn);
  bool GetFilterSupport() const { return fFilterSupport; }
  void SetElCntrl(bool aOn);
  bool ElCntrl() const { return fElCntrl; }
  void SetFlip(bool aOn);
  bool Flip() const { return fFlip; }
  void SetFlipEnabled(bool aEnabled);
  void SetFlipVisible(bool aVisible);
  int MeasureMode() const;

  TValChangeEvent fOnAmpChange;
  TValChangeEvent fOnSpeedChange;
  TFilterChangeEvent fOnFilterChange;
  TMeasureModeChangeEvent fOnMeasureModeChange;
  std::function<void(QObject*)> fOnClearMeas;
  std::function<void(QObject*)> fOnElCntrl;
  std::function<void(QObject*)> fOnFlip;

 private:
  TyBmpLbBtn* AddButton(const QPixmap& aIcon, const QSize& aSize, int aGroupIndex, int aHint);
  void Arrange();

  TModeLbPanel* fModeCtr;
  TNV2AmpPanel* fChannelBtn;
  Tnv2SpeedPanel* fSpeedCtr;
  TyBmpLbBtn* fAmpMeasBtn;
  TyBmpLbBtn* fTimeMeasBtn;
  TyBmpLbBtn* fClearMeasBtn;
  QLabel* fFiltersLable;
  TyBmpLbBtn* fFilterADSButton;
  TyBmpLbBtn* fFilter005Button;
  TyBmpLbBtn* fFilter50Button;
  TyBmpLbBtn* fFilter75Button;
  TyBmpLbBtn* fElCntrlButton;
  TyBmpLbBtn* fFlipCntrlButton;
  bool fFilterSupport = true;
  bool fElCntrl = false;
  bool fFlip = false;
};
