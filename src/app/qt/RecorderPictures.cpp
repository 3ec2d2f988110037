/*
 * Draws the recorder pictures and the program icon with QPainter instead of loading image files. A
 * fixed table of seven looks gives each model name a body colour, a panel colour, a width, a USB
 * port flag and a lead count. FindLook matches a name exactly, with case, against that table.
 * HasRecorderPicture and RecorderPicture both go through it. RecorderPicture paints one look onto
 * a transparent pixmap that is 200 pixels high and as wide as the look. AppIcon paints the same
 * tile at several sizes into one QIcon.
 */
#include "app/qt/RecorderPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>

namespace {

// How one model looks.
struct TRecorderLook {
  const char* Name;
  QColor Body;
  QColor Face;  // the front panel around the indicator
  int Width;
  bool UsbPort;
  int Leads;  // electrode wires leaving the cable
};

// A function-local static is built once on first use. Each Name is the picture name that callers
// pass in. This table is the only place that decides which models have a picture.
const std::array<TRecorderLook, 7>& Looks() {
  static const std::array<TRecorderLook, 7> looks = {{
      {"RX-134", QColor(236, 239, 243), QColor(64, 110, 170), 200, false, 3},
      {"RX-135", QColor(236, 239, 243), QColor(46, 139, 120), 200, false, 5},
      {"RX_14", QColor(225, 230, 236), QColor(50, 96, 160), 229, true, 5},
      {"RX_16", QColor(70, 78, 92), QColor(0, 150, 200), 200, false, 3},
      {"RX_16_1", QColor(70, 78, 92), QColor(220, 120, 30), 200, false, 5},
      {"RX_17", QColor(40, 92, 160), QColor(230, 236, 244), 200, true, 5},
      {"PULSARX", QColor(150, 156, 164), QColor(190, 40, 50), 200, false, 3},
  }};
  return looks;
}

// This is a linear search over the seven entries. A name that is not in the table, including an
// empty one, gives nullptr.
const TRecorderLook* FindLook(const std::string& aName) {
  for (const TRecorderLook& look : Looks())
    if (aName == look.Name) return &look;
  return nullptr;
}

// One electrode wire from the cable's end to a snap at the top of the picture.
void DrawLead(QPainter& p, QPointF aFrom, QPointF aTo, const QColor& aColor) {
  QPainterPath wire(aFrom);
  // Both control points lie vertically above the start and below the snap, so each wire leaves the
  // cable going up and reaches its snap from below.
  wire.cubicTo(aFrom + QPointF(0, -22), aTo + QPointF(0, 26), aTo);
  p.setPen(QPen(aColor.darker(130), 3.2, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(wire);
  p.setPen(QPen(QColor(90, 90, 90), 1.2));
  p.setBrush(QColor(245, 245, 245));
  p.drawEllipse(aTo, 6.5, 6.5);
  p.setBrush(aColor);
  p.drawEllipse(aTo, 3, 3);
}

void DrawRecorder(QPainter& p, const TRecorderLook& look) {
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = look.Width;
  // The body is 124 wide on a 200 canvas and grows by the extra canvas width, staying centred. At
  // w = 200 it spans x 38 to 162. At w = 229 it spans x 38 to 191, centred on 114.5.
  const QRectF body(w / 2 - 62 - (w - 200) / 2, 70, 124 + (w - 200), 104);

  // Shadow on the desk.
  QRadialGradient shadow(QPointF(w / 2, 186), body.width() * 0.6);
  shadow.setColorAt(0, QColor(0, 0, 0, 70));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(shadow);
  p.drawEllipse(QPointF(w / 2, 184), body.width() * 0.62, 12);

  // Cable and electrode leads.
  const QPointF socket(w / 2, body.top());
  const QPointF split(w / 2, 40);
  p.setPen(QPen(QColor(60, 60, 64), 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(socket, split);
  static const QColor leadColors[] = {QColor(220, 50, 47), QColor(240, 200, 40),
                                      QColor(60, 160, 70), QColor(40, 110, 210),
                                      QColor(40, 40, 40)};
  // Five leads are packed closer than three so that they fit the canvas. Offsets from the centre
  // are (i - (Leads - 1) / 2) * spread: five leads give -68, -34, 0, 34 and 68, and three leads
  // give -46, 0 and 46.
  const qreal spread = look.Leads == 5 ? 34 : 46;
  for (int i = 0; i < look.Leads; ++i) {
    // leadColors has five entries, so i % 5 keeps the index in range for any lead count.
    const qreal x = w / 2 + (i - (look.Leads - 1) / 2.0) * spread;
    DrawLead(p, split, QPointF(x, 14), leadColors[i % 5]);
  }
  p.setPen(QPen(QColor(40, 40, 44), 1));
  p.setBrush(QColor(80, 80, 86));
  p.drawRoundedRect(QRectF(socket.x() - 13, socket.y() - 9, 26, 12), 3, 3);

  // Body with a soft top light.
  QLinearGradient shade(body.topLeft(), body.bottomLeft());
  shade.setColorAt(0, look.Body.lighter(112));
  shade.setColorAt(1, look.Body.darker(112));
  p.setPen(QPen(look.Body.darker(160), 1.5));
  p.setBrush(shade);
  p.drawRoundedRect(body, 20, 20);

  // Front panel with the indicator and the button.
  const QRectF face = body.adjusted(16, 16, -16, -38);
  p.setPen(QPen(look.Face.darker(140), 1));
  p.setBrush(look.Face);
  p.drawRoundedRect(face, 9, 9);
  QRadialGradient led(QPointF(face.right() - 16, face.center().y()), 9);
  led.setColorAt(0, QColor(170, 255, 170));
  led.setColorAt(0.5, QColor(40, 200, 70));
  led.setColorAt(1, QColor(40, 200, 70, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(led);
  p.drawEllipse(QPointF(face.right() - 16, face.center().y()), 9, 9);

  // A heartbeat trace on the panel.
  const qreal y = face.center().y();
  const qreal x0 = face.left() + 10;
  QPainterPath trace(QPointF(x0, y));
  // The trace's 12 steps end 36 pixels before the panel's right edge, clear of the indicator,
  // which reaches to 25 pixels from that edge. At w = 200 each step is (92 - 46) / 12, about 3.8
  // pixels.
  const qreal step = (face.width() - 46) / 12;
  const qreal beat[] = {0, 0, -3, 0, 0, 14, -22, 6, 0, 0, -4, 0, 0};
  // The path already starts at beat[0], so the loop begins at 1. The offsets are scaled by 0.8,
  // and negative values point up.
  for (int i = 1; i < 13; ++i) trace.lineTo(x0 + i * step, y + beat[i] * 0.8);
  // The trace contrasts with the panel: it is dark blue on a light panel (lightness above 128) and
  // white on a dark one.
  p.setPen(QPen(look.Face.lightness() > 128 ? QColor(30, 60, 110) : QColor(255, 255, 255), 2,
                Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(trace);

  const QPointF button(body.center().x(), body.bottom() - 19);
  p.setPen(QPen(look.Body.darker(170), 1.2));
  p.setBrush(look.Body.darker(115));
  p.drawEllipse(button, 8, 8);

  if (look.UsbPort) {
    const QRectF port(body.right() - 4, body.center().y() - 9, 8, 18);
    p.setPen(QPen(QColor(50, 50, 50), 1));
    p.setBrush(QColor(30, 30, 34));
    p.drawRoundedRect(port, 2, 2);
  }
}

QPixmap DrawAppIcon(int aSize) {
  QPixmap pixmap(aSize, aSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // All icon drawing uses a 64-unit grid, and the scale maps it onto any pixmap size. For example,
  // at size 16 one unit is a quarter of a pixel.
  p.scale(aSize / 64.0, aSize / 64.0);
  QLinearGradient tile(0, 0, 0, 64);
  tile.setColorAt(0, QColor(52, 120, 200));
  tile.setColorAt(1, QColor(30, 78, 150));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 13, 13);
  QPainterPath trace(QPointF(8, 36));
  for (const QPointF& point : {QPointF(20, 36), QPointF(25, 30), QPointF(29, 36), QPointF(33, 36),
                               QPointF(37, 14), QPointF(42, 50), QPointF(46, 36), QPointF(56, 36)})
    trace.lineTo(point);
  p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(trace);
  return pixmap;
}

}  // namespace

bool HasRecorderPicture(const std::string& aPictureName) {
  return FindLook(aPictureName) != nullptr;
}

QPixmap RecorderPicture(const std::string& aPictureName) {
  const TRecorderLook* look = FindLook(aPictureName);
  if (look == nullptr) return {};
  // The pixmap is filled transparent before painting so that the rounded corners and the shadow
  // blend into the page.
  QPixmap pixmap(look->Width, 200);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  DrawRecorder(painter, *look);
  return pixmap;
}

QIcon AppIcon() {
  QIcon icon;
  // Several sizes are added so that Qt can choose a sharp pixmap for each place the icon appears,
  // without scaling a single image.
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(DrawAppIcon(size));
  return icon;
}
