#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <functional>

// Owner-drawn buttons and labels of the signal view: flat faces with rounded corners blended
// over the ECG with a constant alpha, labels that can be dragged, and resizable rulers.

// A flat button that can act as a toggle. With a group index other than 0 a click toggles it;
// buttons of one parent with the same group index release each other, and with AllowAllUp a
// down button goes up again when clicked.
class TyBaseLbBtn : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TyBaseLbBtn(QWidget* aParent = nullptr);

  int SourceAlpha() const { return fSourceAlpha; }
  void SetSourceAlpha(int aAlpha);
  int Round() const { return fRound; }
  void SetRound(int aRound);
  QColor RectColor() const { return fRectColor; }
  void SetRectColor(const QColor& aColor);
  QColor DownColor() const { return fDownColor; }
  void SetDownColor(const QColor& aColor);
  QColor FaceColor() const { return fFaceColor; }
  void SetFaceColor(const QColor& aColor);
  QColor FontColor() const { return fFontColor; }
  void SetFontColor(const QColor& aColor);
  bool Clickable() const { return fClickable; }
  void SetClickable(bool aClickable);

  bool Down() const { return FDown; }
  // Sets the state without raising a click.
  void SetDown(bool aDown);
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int aGroupIndex) { FGroupIndex = aGroupIndex; }
  bool AllowAllUp() const { return fAllowAllUp; }
  void SetAllowAllUp(bool aAllowAllUp) { fAllowAllUp = aAllowAllUp; }
  bool Entered() const { return fEnter; }

  std::function<void(TyBaseLbBtn*)> FOnMouseEnter;
  std::function<void(TyBaseLbBtn*)> FOnMouseLeave;

 protected:
  void enterEvent(QEnterEvent* aEvent) override;
  void leaveEvent(QEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void nextCheckState() override {}

  // The rectangle of the face inside the widget.
  QRectF FaceRect() const;

 private:
  void Toggle();

  int fSourceAlpha = 170;
  bool fEnter = false;
  int fRound = 0;
  QColor fRectColor = Qt::black;
  QColor fDownColor = QColor(0x20, 0x50, 0xA0);
  QColor fFaceColor = QColor(0xC0, 0xC0, 0xC0);
  QColor fFontColor = Qt::black;
  bool fClickable = true;
  bool FDown = false;
  int FGroupIndex = 0;
  bool fAllowAllUp = true;
};

// Paints the face: a rounded rectangle with the caption (or the icon, when one is set) centred,
// outlined in the down colour when down, the whole blended at the source alpha.
class TyLbBtn : public TyBaseLbBtn {
  Q_OBJECT
 public:
  explicit TyLbBtn(QWidget* aParent = nullptr);

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  // Draws the face and caption at full opacity; the caller sets the blending.
  virtual void PaintFace(QPainter& aPainter);
};

// A button with a picture instead of a caption, and a second picture while pressed or down; fully
// opaque while the mouse is over it.
class TyBmpLbBtn : public TyLbBtn {
  Q_OBJECT
 public:
  explicit TyBmpLbBtn(QWidget* aParent = nullptr);

  void SetGlyph(const QPixmap& aGlyph);
  void SetGlyphDown(const QPixmap& aGlyph);

 protected:
  void paintEvent(QPaintEvent* aEvent) override;

 private:
  QPixmap fGlyph;
  QPixmap fGlyphDown;
};

enum TFreedomMode { fsAll, fsHorizontally, fsVertically };

// A label the user can drag within its parent while moving is on and it is not locked.
class TyBaseMoveLabel : public TyLbBtn {
  Q_OBJECT
 public:
  explicit TyBaseMoveLabel(QWidget* aParent = nullptr);

  bool Moving() const { return fMoving; }
  void SetMoving(bool aMoving) { fMoving = aMoving; }
  bool Locked() const { return fLocked; }
  void SetLocked(bool aLocked) { fLocked = aLocked; }
  TFreedomMode Freedom() const { return fFreedom; }
  void SetFreedom(TFreedomMode aFreedom) { fFreedom = aFreedom; }
  bool TopAlign() const { return fTopAlign; }
  void SetTopAlign(bool aTopAlign) { fTopAlign = aTopAlign; }

  // Raised with the label after the user moved it.
  std::function<void(TyBaseMoveLabel*)> fOnChangeTop;

 protected:
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;

  QPoint fMP;  // mouse at the drag's start (global)
  int fPT = 0;
  int fPL = 0;
  bool fDragging = false;

 private:
  TFreedomMode fFreedom = fsAll;
  bool fLocked = false;
  bool fMoving = true;
  bool fTopAlign = false;
};

// A movable label whose Top is the line its lower edge rests on (a channel's baseline).
class TyMoveLabel : public TyBaseMoveLabel {
  Q_OBJECT
 public:
  explicit TyMoveLabel(QWidget* aParent = nullptr);

  int Top() const { return y() + height(); }
  void SetTop(int aLine) { move(x(), aLine - height()); }
};

enum TResizeMode { rmButtom, rmTop, rmLeft, rmRight, rmMove };
enum TyResizeStyle { rsVertically, rsHorizontally, rsAll };

// A ruler: a line between two flanges with a caption, lying horizontally or vertically. The user
// drags its ends to change its length (past the other end it turns over), drags elsewhere to move
// it, and the sideways part of an end's drag widens the flanges. The widget's geometry follows
// the ruler and its caption; the ruler itself is described by its start point and length.
class TyResizeMoveLabel : public TyBaseMoveLabel {
  Q_OBJECT
 public:
  explicit TyResizeMoveLabel(TyResizeStyle aStyle, QWidget* aParent = nullptr);

  TyResizeStyle ResizeStyle() const { return fResizeStyle; }
  bool IsVertical() const { return fResizeStyle == rsVertically; }
  // The start of the line (its left or top end) in the parent's coordinates.
  QPoint Origin() const { return fOrigin; }
  void SetOrigin(const QPoint& aOrigin);
  int RulerLength() const { return fRulerLength; }
  void SetRulerLength(int aLength);
  int FlangeLength() const { return fFlangeLength; }
  void SetFlangeLength(int aLength);
  QColor Color() const { return fColor; }
  void SetColor(const QColor& aColor);
  QString Caption() const { return fCaption; }

  // The grab zone under a point given along the ruler (pixels from its start).
  TResizeMode ZoneAt(int aAlong) const;
  // A drag of the given zone from a point (in the parent's coordinates): to the point, and done.
  // The owner forwards the mouse here when a ruler is made by a click elsewhere.
  void BeginDrag(TResizeMode aMode, const QPoint& aParentPos);
  void DragTo(const QPoint& aParentPos);
  void EndDrag();

 protected:
  // The caption for the current length.
  virtual QString CaptionOfLength(int aLength) const;
  void UpdateCaption();

  void paintEvent(QPaintEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseMoveEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;

 private:
  int Along(const QPoint& aParentPos) const;
  int Across(const QPoint& aParentPos) const;
  void UpdateGeometry();
  int DrawnFlange() const;
  QRect CaptionRect() const;

  TResizeMode fResizeMode = rmMove;
  int fPH = 0;   // length at the drag's start
  int fPW = 0;   // start of the line along the ruler at the drag's start
  int fPFL = 0;  // flange length at the drag's start
  int fPRL = 0;  // across position at the drag's start
  QPoint fPOrigin;
  TyResizeStyle fResizeStyle;
  int fMinWidth = 2;
  int fMinHeight = 2;
  int fFlangeLength = 0;
  int fRulerLength = 2;
  QString fCaption;
  int fMinFlangeLength = 10;
  QPoint fOrigin;
  QColor fColor = Qt::blue;
  bool fResizing = false;
};
