#pragma once

#include <QWidget>
#include <array>

#include "readers/InvestigationInfo.h"

class QLabel;

// Which signals a record holds: one row per signal with a coloured mark, its name and its state.
class TModesPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TModesPanel(QWidget* aParent = nullptr);
  void ShowModes(const TInvInfo& D);

 private:
  struct TRow {
    QLabel* Mark;
    QLabel* Name;
    QLabel* Value;
  };
  std::array<TRow, 5> fRows;
};
