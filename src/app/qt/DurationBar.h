#pragma once

#include <QWidget>

// The planned and the recorded duration of a record on one scale of minutes: a track whose
// highlighted stretch is the recorded time, a thumb at the planned duration, and hour marks
// (0, 24, ... 168) under it. Shows only; the user cannot move it.
class TDurationBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int cMaxMinutes = 10000;

  explicit TDurationBar(QWidget* aParent = nullptr);
  // Minutes, limited to the scale.
  void SetPosition(int aMinutes);
  void SetSelection(int aStartMinutes, int aEndMinutes);
  int Position() const { return fPosition; }
  int SelEnd() const { return fSelEnd; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal XOf(int aMinutes, const QRectF& aTrack) const;

  int fPosition = 0;
  int fSelStart = 0;
  int fSelEnd = 0;
};
