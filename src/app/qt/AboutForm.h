#pragma once

#include <QDialog>

// The About window: the program's name and version and how to reach the maker.
class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* aParent = nullptr);
  // The version line from the language table's pattern; call after localizing.
  void ShowVersion();
};
