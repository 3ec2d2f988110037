#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <array>
#include <bitset>
#include <functional>
#include <vector>

#include "preview/yLbBtn.h"

class QActionGroup;
class QMenu;
class QSlider;

// The controls of a signal view that are groups: value panels for the amplitude and sweep-speed
// scales, the channel labels carrying the baselines, and the measuring rulers.

// Channel identities: the twelve leads of a monopolar record, the channels of a bipolar one, the
// electrodes, respiration and oxygen saturation.
enum Tks12Channel {
  chI,
  chII,
  chIII,
  chaVR,
  chaVL,
  chaVF,
  chV1,
  chV2,
  chV3,
  chV4,
  chV5,
  chV6,
  ch1,
  ch2,
  ch3,
  ch4,
  ch5,
  chR,
  chL,
  chC1,
  chC2,
  chC3,
  chC4,
  chC5,
  chC6,
  chResp,
  chSpO2
};
constexpr int cChannelValueCount = 27;
using Tks12Channels = std::bitset<cChannelValueCount>;

enum TksViewMode { vmAll, vmMaket, vmSix, vmOne, vmSelected, vmRawData };
enum TMeasureMode { mmTime, mmAmp };
enum TPopupPos { ppUp, ppDown };

// Scale indexes: a whole index k gives the factor 2^(k - 1), so 1 is the normal scale.
double ScaleFactorOfIndex(double aIndex);
// 1 + log2 of the factor; a factor of 0 (or less) gives 0.
double ScaleIndexOfFactor(double aFactor);

// Places a group of controls on a window and shows, hides or moves them together.
class TksBaseControlContainer : public QObject {
  Q_OBJECT
 public:
  explicit TksBaseControlContainer(QWidget* aParent);

  QWidget* Parent() const { return fParent; }
  bool Visible() const { return fVisible; }
  int Left() const { return fLeft; }
  int Top() const { return fTop; }

  virtual void SetVisible(bool aVisible);
  virtual void SetParent(QWidget* aParent);
  virtual void SetParentWindow(QWidget* aWindow) { fParentClass = aWindow; }
  virtual void SetBounds(int aLeft, int aTop, int aWidth, int aHeight);

  // Raised when the owner must repaint.
  std::function<void(TksBaseControlContainer*)> fNeedInvalidateEvnt;

 protected:
  // The widgets of the group, for showing, hiding and moving them to another parent.
  virtual std::vector<QWidget*> Controls() const = 0;

  QWidget* fParentClass = nullptr;
  bool fVisible = true;
  QPointer<QWidget> fParent;
  int fLeft = 0;
  int fTop = 0;
};

using TValChangeEvent = std::function<void(QObject* aSender, double aIndex)>;

// A value label with a pop-up list of scales and step buttons. The list holds the indexes -1 to 3
// (item k + 1); steps reach up to fMax. A change announces the new index, rewrites the caption
// and brings the list and the (hidden) track bar in line; a change under way ignores the others.
class TksBaseLbPanel : public TksBaseControlContainer {
  Q_OBJECT
 public:
  explicit TksBaseLbPanel(QWidget* aParent);

  // Applies a factor: the index becomes 1 + log2 of it.
  void SetValue(double aFactor);
  double GetValue() const { return ScaleFactorOfIndex(fScaleValue); }
  double ScaleValue() const { return fScaleValue; }
  void SetCaption(const QString& aCaption);
  void SetHint(const QString& aHint);
  void SetLeft(int aLeft);
  void SetTop(int aTop);
  void SetBounds(int aLeft, int aTop, int aWidth, int aHeight) override;

  // What the user does: a step button, a list item, the track bar.
  void StepUp();
  void StepDown();
  void ChooseItem(int aItem);
  void TrackTo(int aPosition);

  TyLbBtn* Label() const { return fLabel; }
  TyLbBtn* IncBt() const { return fIncBt; }
  TyLbBtn* DecBt() const { return fDecBt; }
  QMenu* Popup() const { return fPopup; }
  QSlider* TrackBar() const { return fTrackBar; }
  // The checked list item, or -1.
  int CheckedItem() const;
  // The width the group takes.
  virtual int Width() const;

  TPopupPos fPopupPos = ppUp;
  TValChangeEvent fOnChange;

 protected:
  static constexpr int cItemCount = 5;

  virtual void Arrange();
  virtual void AnnounceIndex(double aIndex);
  // Checks the list item of a whole index (or none), moves the track bar, then applies the index.
  virtual void ShowIndex(double aIndex);
  // The caption of a factor ("10 mm/mV").
  virtual QString ValueCaption(double aFactor) const = 0;
  // Fills the list's captions; called by the constructors of the concrete panels.
  void FillPopup();
  std::vector<QWidget*> Controls() const override;

  int fMax = 5;
  int fMin = -1;
  bool fLocked = false;
  double fScaleValue = 1;
  TyLbBtn* fLabel;
  TyLbBtn* fIncBt;
  TyLbBtn* fDecBt;
  QSlider* fTrackBar;
  QMenu* fPopup;
  QActionGroup* fPopupGroup;

 private:
  void ChangeIndex(double aIndex);
  void ApplyIndex(double aIndex);
  void OpenPopup();
};

// A calibration-pulse picture: a 1 mV step as wide as it is tall at the current scale.
class Tks1mVLbBtn : public TyLbBtn {
  Q_OBJECT
 public:
  explicit Tks1mVLbBtn(QWidget* aParent = nullptr);

 protected:
  void PaintFace(QPainter& aPainter) override;
};

// The amplitude scale: "%s mm/mV" with 10 × factor.
class TksAmpPanel : public TksBaseLbPanel {
  Q_OBJECT
 public:
  explicit TksAmpPanel(QWidget* aParent);

  virtual void SetHeight1mV(double aPixels);
  double Height1mV() const { return fHeight1mV; }
  void SetAmpColor(const QColor& aColor);
  Tks1mVLbBtn* Amp1mVBt() const { return fAmp1mVBt; }

  std::function<void(QObject* aSender)> fOn1mVClick;

 protected:
  QString ValueCaption(double aFactor) const override;
  void Arrange() override;
  std::vector<QWidget*> Controls() const override;

  double fHeight1mV = 0;
  Tks1mVLbBtn* fAmp1mVBt;
};

// The sweep speed: "%s mm/s" with 25 × factor.
class TksSpeedPanel : public TksBaseLbPanel {
  Q_OBJECT
 public:
  explicit TksSpeedPanel(QWidget* aParent);

  TValChangeEvent fOnSpeedChange;

 protected:
  QString ValueCaption(double aFactor) const override;
  void AnnounceIndex(double aIndex) override;
};

// One movable label per channel identity, spread over an area: each label's Top is its channel's
// baseline.
class TksChannelsLabels : public TksBaseControlContainer {
  Q_OBJECT
 public:
  explicit TksChannelsLabels(QWidget* aParent);

  TyMoveLabel* GetLabels(Tks12Channel aChannel) const { return fLabelsList[aChannel]; }
  Tks12Channels SelChannels() const { return fSelChannels; }
  void SetSelChannels(const Tks12Channels& aChannels);
  // The twelve leads I to V6.
  void SelAllChannels();
  QRect ClientRect() const { return fClientRect; }
  void SetClientRect(const QRect& aRect);
  void SetViewMode(TksViewMode aMode);
  void SetShowVoltageScale(bool aShow);
  void SetVisible(bool aVisible) override;
  void SetParent(QWidget* aParent) override;
  void SetColor(const QColor& aColor);
  void SetFontColor(const QColor& aColor);
  void SetRectColor(const QColor& aColor);
  void SetEnable(bool aEnable);
  void SetMoving(bool aMoving);

  // Raised with the label and its new baseline after the user moved it.
  std::function<void(TyMoveLabel* aLabel, int aLine)> fOnChangeTop;

 protected:
  std::vector<QWidget*> Controls() const override;

 private:
  void Arrange();

  std::array<TyMoveLabel*, cChannelValueCount> fLabelsList{};
  TksViewMode fViewMode = vmAll;
  Tks12Channels fSelChannels;
  QRect fClientRect;
  bool fShowVoltageScale = false;
};

// A measuring ruler: its caption is its length at the list's scale, in milliseconds for a time
// ruler and in millivolts for an amplitude ruler.
class TksMeasureObject : public TyResizeMoveLabel {
  Q_OBJECT
 public:
  TksMeasureObject(TMeasureMode aMode, QWidget* aParent);

  TMeasureMode Mode() const { return fMode; }
  double Scale() const { return fScale; }
  // Milliseconds or microvolts per pixel; the pixel length stays.
  void SetScale(double aScale);

 protected:
  QString CaptionOfLength(int aLength) const override;

 private:
  TMeasureMode fMode;
  double fScale = 1.0;
};

// The measuring rulers of a view, with their menu: delete this ruler, delete all.
class TksMeasureList : public TksBaseControlContainer {
  Q_OBJECT
 public:
  // The rulers are widgets of the parent, which owns them.
  explicit TksMeasureList(QWidget* aParent);

  // A ruler from (x, y), its length dragged out from there: the owner forwards the mouse to it.
  TksMeasureObject* AddMeasure(int aX, int aY, const QColor& aColor, TMeasureMode aMode);
  void Clear();
  int Count() const { return static_cast<int>(fMeasureList.size()); }
  TksMeasureObject* GetItems(int aIndex) const { return fMeasureList.at(aIndex); }
  double AmpScale() const { return fAmpScale; }
  void SetAmpScale(double aMicrovoltsPerPixel);
  double SpeedScale() const { return fSpeedScale; }
  void SetSpeedScale(double aMillisecondsPerPixel);
  QMenu* PopupMenu() const { return fPopupMenu; }
  // The ruler the menu was last opened on, or -1.
  int PopupMoInd() const { return fPopupMoInd; }
  void OpenMenuOn(int aIndex, const QPoint& aGlobalPos);

 protected:
  std::vector<QWidget*> Controls() const override;

 private:
  void DeleteMeasure(int aIndex);

  QMenu* fPopupMenu;
  std::vector<TksMeasureObject*> fMeasureList;
  double fAmpScale = 28;
  double fSpeedScale = 11.2;
  int fPopupMoInd = -1;
};
