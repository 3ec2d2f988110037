/*
 * Shows one pixmap centred in the widget: the list entry at the current index when that index is
 * in range, otherwise the separate bitmap, and nothing when that is null. A left-button release
 * inside the panel calls OnClick.
 */
#include "preview/ImgPanel.h"

#include <QMouseEvent>
#include <QPainter>

TPanelEx::TPanelEx(QWidget* aParent) : QWidget(aParent) {
  setCursor(Qt::PointingHandCursor);
}

void TPanelEx::SetImageList(std::vector<QPixmap> aImages) {
  fImageList = std::move(aImages);
  update();
}

void TPanelEx::SetImageIndex(int aIndex) {
  fImageIndex = aIndex;
  update();
}

void TPanelEx::SetBitmap(const QPixmap& aBitmap) {
  fBitmap = aBitmap;
  update();
}

const QPixmap* TPanelEx::Picture() const {
  // An index of -1 or one past the list falls back to the bitmap.
  if (fImageIndex >= 0 && fImageIndex < static_cast<int>(fImageList.size())) {
    return &fImageList[fImageIndex];
  }
  return fBitmap.isNull() ? nullptr : &fBitmap;
}

void TPanelEx::paintEvent(QPaintEvent*) {
  const QPixmap* picture = Picture();
  if (!picture) return;
  QPainter painter(this);
  // The logical size, so a high-DPI pixmap centres by its displayed size.
  const QSize size = picture->deviceIndependentSize().toSize();
  painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, *picture);
}

void TPanelEx::mouseReleaseEvent(QMouseEvent* aEvent) {
  // Releasing outside the panel cancels the click.
  if (aEvent->button() == Qt::LeftButton && rect().contains(aEvent->position().toPoint()) &&
      OnClick) {
    OnClick(this);
  }
}
