/*
 * Builds the reading page: a bold, word-wrapped line for the current step, a progress bar and a
 * grid of caption and value pairs. The caption labels are made here and reached only through their
 * object names. The value widgets are public members that the main window fills while a reading
 * runs.
 */
#include "app/qt/ReadingPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TReadingPage::TReadingPage(QWidget* aParent)
    : QWidget(aParent),
      ReadGroupBox(new QGroupBox),
      ReadFunctionLabel(new QLabel),
      ProgressBar(new QProgressBar),
      BlockCountLabel(new QLabel),
      TimeLabel(new QLabel) {
  setObjectName("Reading");
  ReadGroupBox->setObjectName("ReadGroupBox");
  ReadFunctionLabel->setObjectName("ReadFunctionLabel");
  QFont bold = ReadFunctionLabel->font();
  bold.setBold(true);
  ReadFunctionLabel->setFont(bold);
  ReadFunctionLabel->setWordWrap(true);
  ProgressBar->setObjectName("ProgressBar");
  // The bar shows a percentage; the main window passes the reader's progress value straight to it.
  ProgressBar->setRange(0, 100);
  BlockCountLabel->setObjectName("BlockCountLabel");
  TimeLabel->setObjectName("TimeLabel");
  auto* blocksCaption = new QLabel;
  blocksCaption->setObjectName("BlockCountCaption");
  auto* timeCaption = new QLabel;
  timeCaption->setObjectName("TimeCaption");

  // Captions go in column 0 and values in column 1. Only the value column stretches, so the
  // captions keep their natural width.
  auto* figures = new QGridLayout;
  figures->addWidget(blocksCaption, 0, 0);
  figures->addWidget(BlockCountLabel, 0, 1);
  figures->addWidget(timeCaption, 1, 0);
  figures->addWidget(TimeLabel, 1, 1);
  figures->setColumnStretch(1, 1);
  // The block count of earlier recorders; readings of this system have none to show.
  blocksCaption->hide();
  BlockCountLabel->hide();

  auto* group = new QVBoxLayout(ReadGroupBox);
  group->addWidget(ReadFunctionLabel);
  group->addSpacing(6);
  group->addWidget(ProgressBar);
  group->addSpacing(6);
  group->addLayout(figures);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ReadGroupBox);
  layout->addStretch();
}
