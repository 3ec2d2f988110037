/*
 * Builds the last page of a reading: a bold result line, two error counters side by side, a
 * selectable error message, and two radio buttons for the next step. The widgets are public
 * constant pointers, so callers set their texts and read the chosen option directly. The
 * constructor only names them and lays them out.
 */
#include "app/qt/FinishPage.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

// The labels and buttons are created without a parent and become children of the page when added
// to its layouts.
TFinishPage::TFinishPage(QWidget* aParent)
    : QWidget(aParent),
      ReadingCompletedLabel(new QLabel),
      ErrorBlocksCountLabel(new QLabel),
      TransferErrorLabel(new QLabel),
      ErrorMessageLabel(new QLabel),
      OpenInvRB(new QRadioButton),
      ContinueWorkRB(new QRadioButton) {
  setObjectName("Finish");
  ReadingCompletedLabel->setObjectName("ReadingCompletedLabel");
  QFont bold = ReadingCompletedLabel->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  ReadingCompletedLabel->setFont(bold);
  ReadingCompletedLabel->setWordWrap(true);
  ErrorBlocksCountLabel->setObjectName("ErrorBlocksCountLabel");
  TransferErrorLabel->setObjectName("TransferErrorLabel");
  ErrorMessageLabel->setObjectName("ErrorMessageLabel");
  ErrorMessageLabel->setWordWrap(true);
  // Mouse selection lets the user copy the error message.
  ErrorMessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  OpenInvRB->setObjectName("OpenInvRB");
  ContinueWorkRB->setObjectName("ContinueWorkRB");
  // The button group makes the two radio buttons mutually exclusive, and checking OpenInvRB means
  // one option is chosen from the start.
  auto* next = new QButtonGroup(this);
  next->addButton(OpenInvRB);
  next->addButton(ContinueWorkRB);
  OpenInvRB->setChecked(true);

  auto* errors = new QHBoxLayout;
  errors->addWidget(ErrorBlocksCountLabel);
  errors->addWidget(TransferErrorLabel);
  errors->addStretch();

  auto* choice = new QGroupBox;
  choice->setObjectName("NextStepGroupBox");
  auto* choiceLayout = new QVBoxLayout(choice);
  choiceLayout->addWidget(OpenInvRB);
  choiceLayout->addWidget(ContinueWorkRB);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ReadingCompletedLabel);
  layout->addSpacing(6);
  layout->addLayout(errors);
  layout->addWidget(ErrorMessageLabel);
  layout->addSpacing(12);
  layout->addWidget(choice);
  layout->addStretch();
}
