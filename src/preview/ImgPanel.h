#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <vector>

// A strip showing one picture: the picture of the index from its image list, or its own bitmap
// when no list picture is chosen. A click raises OnClick.
class TPanelEx : public QWidget {
  Q_OBJECT
 public:
  explicit TPanelEx(QWidget* aParent = nullptr);

  void SetImageList(std::vector<QPixmap> aImages);
  int ImageIndex() const { return fImageIndex; }
  void SetImageIndex(int aIndex);
  void SetBitmap(const QPixmap& aBitmap);

  std::function<void(TPanelEx*)> OnClick;

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;

 private:
  const QPixmap* Picture() const;

  std::vector<QPixmap> fImageList;
  int fImageIndex = -1;
  QPixmap fBitmap;
};
