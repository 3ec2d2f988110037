#pragma once

#include <QPixmap>
#include <array>
#include <functional>
#include <set>

#include "preview/ksSigControls.h"

// The viewer's variants of the scale panels and its arrow buttons.

// The amplitude panel of the viewer: the label with the increase and decrease buttons to its
// right; the measuring button, the track bar and the calibration picture stay hidden.
class TNV2AmpPanel : public TksAmpPanel {
  Q_OBJECT
 public:
  explicit TNV2AmpPanel(QWidget* aParent);

  std::set<uint8_t> fChannels;
  TyLbBtn* AmpMeasBtn() const { return fAmpMeasBtn; }

 protected:
  void Arrange() override;
  std::vector<QWidget*> Controls() const override;

 private:
  TyLbBtn* fAmpMeasBtn = nullptr;
};

// The sweep-speed panel of the viewer: the label with the decrease and increase buttons to its
// right; the time measuring button stays hidden.
class Tnv2SpeedPanel : public TksSpeedPanel {
  Q_OBJECT
 public:
  explicit Tnv2SpeedPanel(QWidget* aParent);

  TyLbBtn* TimeMeasBtn() const { return fTimeMeasBtn; }

 protected:
  void Arrange() override;

 private:
  TyLbBtn* fTimeMeasBtn;
};

enum TArrowStyle { asNone, asPrevPage, asPrevSec, asNextSec, asNextPage };

// An arrow button: the size of its picture, a darker picture while pressed. Held down, it clicks
// again every 50 ms.
class TnvBmpLbBtn : public TyBmpLbBtn {
  Q_OBJECT
 public:
  TnvBmpLbBtn(TArrowStyle aStyle, QWidget* aParent);

  TArrowStyle ArrowStyle() const { return fArrowStyle; }

 private:
  TArrowStyle fArrowStyle;
};

using TnvBmpLbBtnClickEvent = std::function<void(QObject* aSender, TArrowStyle aStyle)>;
using TnvBmpLbBtnMouseEvent =
    std::function<void(QObject* aSender, TArrowStyle aStyle, Qt::MouseButton aButton,
                       Qt::KeyboardModifiers aShift, const QPoint& aPos)>;

// The four arrow buttons in a row: a screen back, a second back, a second forward, a screen
// forward.
class TnvBmpBtnContainer : public TksBaseControlContainer {
  Q_OBJECT
 public:
  explicit TnvBmpBtnContainer(QWidget* aParent);

  void SetBounds(int aLeft, int aTop, int aWidth, int aHeight) override;
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  TnvBmpLbBtn* Button(TArrowStyle aStyle) const;
  // Repaints a button only when its state changes.
  void SetBtnDown(TArrowStyle aStyle, bool aDown);
  void SetAllBtnDown(bool aDown);

  TnvBmpLbBtnClickEvent fOnBtnClick;
  TnvBmpLbBtnClickEvent fOnBtnDblClick;
  TnvBmpLbBtnMouseEvent fOnBtnMouseUp;
  TnvBmpLbBtnMouseEvent fOnBtnMouseDown;

 protected:
  std::vector<QWidget*> Controls() const override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  void Arrange();

  int fWidth = 0;
  int fHeight = 0;
  TnvBmpLbBtn* fPrevPage;
  TnvBmpLbBtn* fPrevSec;
  TnvBmpLbBtn* fNextSec;
  TnvBmpLbBtn* fNextPage;
  int fBtnSeparator = 0;
};
