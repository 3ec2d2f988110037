/*
 * Draws the toolbar and view button pictures with QPainter into transparent pixmaps. Each public
 * function passes a drawing lambda to Picture, which sizes the pixmap in physical pixels for the
 * device pixel ratio while the lambda draws in device-independent units. Triangle and Face supply
 * the shared arrow shapes and rounded faces, and ButtonPicture puts an icon made by the other
 * functions onto an up or down face.
 */
#include "preview/PreviewPictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

const QColor cInk(0x30, 0x30, 0x38);
const QColor cPressedInk(0x10, 0x3C, 0x90);

// A transparent picture of the given size in device-independent pixels, drawn by aDraw.
QPixmap Picture(const QSize& aSize, const std::function<void(QPainter&)>& aDraw) {
  // Without an application object the ratio falls back to 1. Example: at ratio 2 a 16 by 16
  // picture becomes a 32 by 32 pixmap, yet the painter still draws in 16 by 16 units because the
  // ratio is set on the pixmap.
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(aSize * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  aDraw(painter);
  return pixmap;
}

// Up and down triangles span the box's full width and half its height; left and right ones span
// the full height and half the width. Every other arrow type falls to the right-pointing default.
QPolygonF Triangle(Qt::ArrowType aDirection, const QRectF& aBox) {
  const QPointF c = aBox.center();
  const qreal h = aBox.height() / 2, w = aBox.width() / 2;
  switch (aDirection) {
    case Qt::UpArrow:
      return {{c.x() - w, c.y() + h / 2}, {c.x() + w, c.y() + h / 2}, {c.x(), c.y() - h / 2}};
    case Qt::DownArrow:
      return {{c.x() - w, c.y() - h / 2}, {c.x() + w, c.y() - h / 2}, {c.x(), c.y() + h / 2}};
    case Qt::LeftArrow:
      return {{c.x() + w / 2, c.y() - h}, {c.x() + w / 2, c.y() + h}, {c.x() - w / 2, c.y()}};
    default:
      return {{c.x() - w / 2, c.y() - h}, {c.x() - w / 2, c.y() + h}, {c.x() + w / 2, c.y()}};
  }
}

// A rounded button face.
void Face(QPainter& aPainter, const QSizeF& aSize, bool aPressed) {
  aPainter.setPen(QPen(aPressed ? cPressedInk : QColor(0x80, 0x80, 0x88), 1));
  aPainter.setBrush(aPressed ? QColor(0xC8, 0xD4, 0xEC) : QColor(0xF4, 0xF4, 0xF6));
  // Insetting by half a pixel and shrinking the size by one puts a 1 px pen on whole pixels inside
  // the picture, so the outline is crisp and not clipped.
  aPainter.drawRoundedRect(QRectF(QPointF(0.5, 0.5), aSize - QSizeF(1, 1)), 3, 3);
}

}  // namespace

QPixmap StepPicture(Qt::ArrowType aDirection, const QSize& aSize) {
  return Picture(aSize, [&](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(cInk);
    // The triangle's box is half the smaller side, centred: for a 16 by 16 page button it is 8 by
    // 8 from (4, 4), so a left arrow gets points (10, 4), (10, 12) and (6, 8).
    const qreal side = std::min(aSize.width(), aSize.height()) * 0.5;
    p.drawPolygon(Triangle(aDirection, QRectF(0, 0, side, side)
                                           .translated(QRectF(QPointF(), aSize).center() -
                                                       QPointF(side / 2, side / 2))));
  });
}

QPixmap ArrowPicture(bool aForward, bool aWholeScreen, bool aPressed) {
  const QSize size(26, 20);
  return Picture(size, [&](QPainter& p) {
    Face(p, size, aPressed);
    p.setPen(Qt::NoPen);
    p.setBrush(aPressed ? cPressedInk : cInk);
    const Qt::ArrowType direction = aForward ? Qt::RightArrow : Qt::LeftArrow;
    const QRectF box(0, 0, 12, 10);
    // The boxes are 12 wide: the single chevron at x 7 is centred at 13, the middle of the 26 px
    // face, while the pair at 4 and 10 is centred at 10 and 16 and overlaps.
    if (aWholeScreen) {
      p.drawPolygon(Triangle(direction, box.translated(4, 5)));
      p.drawPolygon(Triangle(direction, box.translated(10, 5)));
    } else {
      p.drawPolygon(Triangle(direction, box.translated(7, 5)));
    }
  });
}

QPixmap MeasurePicture(bool aAmplitude) {
  const QSize size(16, 16);
  return Picture(size, [&](QPainter& p) {
    p.setPen(QPen(cInk, 1.5));
    if (aAmplitude) {
      p.drawLine(QPointF(8, 2), QPointF(8, 14));
      p.drawLine(QPointF(4, 2), QPointF(12, 2));
      p.drawLine(QPointF(4, 14), QPointF(12, 14));
    } else {
      p.drawLine(QPointF(2, 8), QPointF(14, 8));
      p.drawLine(QPointF(2, 4), QPointF(2, 12));
      p.drawLine(QPointF(14, 4), QPointF(14, 12));
    }
  });
}

QPixmap ClearMeasuresPicture() {
  const QSize size(16, 16);
  return Picture(size, [&](QPainter& p) {
    p.setPen(QPen(QColor(0xB0, 0x20, 0x20), 2));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
  });
}

QPixmap PolarityPicture() {
  const QSize size(16, 16);
  return Picture(size, [&](QPainter& p) {
    p.setPen(QPen(cInk, 1.2));
    QPainterPath wave;
    wave.moveTo(1, 9);
    wave.lineTo(5, 9);
    wave.lineTo(7, 2);
    wave.lineTo(9, 14);
    wave.lineTo(11, 9);
    wave.lineTo(15, 9);
    p.drawPath(wave);
  });
}

QPixmap ElCntrlPicture() {
  const QSize size(16, 16);
  return Picture(size, [&](QPainter& p) {
    p.setPen(QPen(cInk, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 5, 5);
    p.setBrush(cInk);
    p.drawEllipse(QPointF(8, 8), 1.5, 1.5);
  });
}

QPixmap FilterPicture(const QString& aLabel) {
  const QSize size(16, 16);
  return Picture(size, [&](QPainter& p) {
    QFont font = p.font();
    // A 7 px font lets labels such as ".05" fit inside the 16 px button.
    font.setPixelSize(7);
    p.setFont(font);
    p.setPen(cInk);
    p.drawText(QRect(QPoint(), size), Qt::AlignCenter, aLabel);
  });
}

QPixmap ButtonPicture(const QPixmap& aIcon, const QSize& aSize, bool aDown) {
  return Picture(aSize, [&](QPainter& p) {
    Face(p, aSize, aDown);
    // Centring uses the icon's device-independent size, so a high-density icon is not placed as if
    // it were larger: a 16 by 16 icon on a 22 by 19 face lands at (3, 1.5).
    const QSizeF icon = aIcon.deviceIndependentSize();
    p.drawPixmap(QPointF((aSize.width() - icon.width()) / 2, (aSize.height() - icon.height()) / 2),
                 aIcon);
  });
}

QPixmap TrendTogglePicture(bool aTrendShown) {
  const QSize size(36, 12);
  return Picture(size, [&](QPainter& p) {
    p.setPen(QPen(QColor(0x80, 0x80, 0x88), 1));
    p.setBrush(QColor(0xF4, 0xF4, 0xF6, 0xE0));
    // The rectangle is 4 px taller than the pixmap, so its bottom edge and corners fall outside
    // and only the top is rounded.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() + 4), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(cInk);
    // The trend is above the view: the chevron points up to open it and down to close it.
    p.drawPolygon(Triangle(aTrendShown ? Qt::DownArrow : Qt::UpArrow, QRectF(12, 1, 12, 10)));
  });
}
