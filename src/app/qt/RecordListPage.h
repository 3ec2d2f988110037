#pragma once

#include <QWidget>

class QPushButton;
class QTreeWidget;

// The records of the chosen device: patient, start, duration and whether the record was read.
class TRecordListPage : public QWidget {
  Q_OBJECT
 public:
  explicit TRecordListPage(QWidget* aParent = nullptr);

  // The focused row, -1 when none.
  int FocusedRecord() const;

  QTreeWidget* const InvsList;
  QPushButton* const DelInvBtn;

 signals:
  void recordActivated();
};
