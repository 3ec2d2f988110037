#pragma once

#include <QDialog>

#include "platform/DateTime.h"

class TEcgSignal;
class TnvSignalEditor;

// The preview window: the signal view of one record, filling the window. Esc closes it.
class TPreviewForm : public QDialog {
  Q_OBJECT
 public:
  explicit TPreviewForm(QWidget* aParent = nullptr);

  QWidget* SignalViewPanel() const { return fSignalViewPanel; }
  TnvSignalEditor* SignalEd() const { return fSignalEd; }

  // Shows a signal (not owned; it must outlive the window) as recorded: without filters, from the
  // start, the trend hidden.
  void ShowSignal(TEcgSignal* aSignal, TDateTime aStartTime);

 private:
  QWidget* fSignalViewPanel;
  TnvSignalEditor* fSignalEd;
};
