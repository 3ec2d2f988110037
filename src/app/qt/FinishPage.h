#pragma once

#include <QWidget>

class QLabel;
class QRadioButton;

// The end of a reading: whether it succeeded, the failures counted, and what comes next (open
// the folder of the record, or go on reading).
class TFinishPage : public QWidget {
  Q_OBJECT
 public:
  explicit TFinishPage(QWidget* aParent = nullptr);

  QLabel* const ReadingCompletedLabel;
  QLabel* const ErrorBlocksCountLabel;
  QLabel* const TransferErrorLabel;
  QLabel* const ErrorMessageLabel;
  QRadioButton* const OpenInvRB;
  QRadioButton* const ContinueWorkRB;
};
