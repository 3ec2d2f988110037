#pragma once

#include <QWidget>

#include "readers/InvestigationInfo.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class TDurationBar;
class TModesPanel;

// The record tab of the Info page: what the record's state allows (a status page), the planned
// and recorded duration, how the recording ended and which signals it holds.
class TRecordTab : public QWidget {
  Q_OBJECT
 public:
  // The pages of the status notebook.
  enum TStatusPage { spInvPatEx, spInvPat, spInvNoPat, spNoInvPat, spPcCorr, spEmpty };

  explicit TRecordTab(QWidget* aParent = nullptr);

  void ShowStatusPage(TStatusPage aPage);
  TStatusPage StatusPage() const;
  // The duration bar, its texts and how the recording ended.
  void ShowDuration(const TInvInfo& D);
  // The signals panel and its group's caption.
  void ShowModes(const TInvInfo& D);

 signals:
  // The user asks to see the patient card (the button on the page of a record without a name).
  void patientCardRequested();

 private:
  QStackedWidget* fStatus;
  TDurationBar* fDuration;
  QLabel* fSelTime;
  QLabel* fRecordedTime;
  QLabel* fFinishStatus;
  QGroupBox* fStatusGroup;
  TModesPanel* fModes;
};
