#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QProgressBar;

// The reading in progress: what is being done, how far it is and how long it has taken.
class TReadingPage : public QWidget {
  Q_OBJECT
 public:
  explicit TReadingPage(QWidget* aParent = nullptr);

  QGroupBox* const ReadGroupBox;
  QLabel* const ReadFunctionLabel;
  QProgressBar* const ProgressBar;
  QLabel* const BlockCountLabel;
  QLabel* const TimeLabel;
};
