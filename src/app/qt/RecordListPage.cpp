/*
 * Builds the record list page: a flat four-column tree (patient, date, duration, status, as the
 * main window fills it) with a delete button under it. A double click on a row emits
 * recordActivated, which the main window treats as Next.
 */
#include "app/qt/RecordListPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TRecordListPage::TRecordListPage(QWidget* aParent)
    : QWidget(aParent), InvsList(new QTreeWidget), DelInvBtn(new QPushButton) {
  setObjectName("MultiFile");
  auto* title = new QLabel;
  title->setObjectName("MultiFileLabel");
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);

  InvsList->setObjectName("InvsList");
  InvsList->setColumnCount(4);
  InvsList->setRootIsDecorated(false);
  // Extended selection lets the delete button act on several rows at once.
  InvsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  InvsList->setAlternatingRowColors(true);
  QHeaderView* header = InvsList->header();
  // The last section must not stretch as well, or the status column would take width from the
  // patient column, which is the only stretching one.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < 4; ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  connect(InvsList, &QTreeWidget::itemDoubleClicked, this, &TRecordListPage::recordActivated);

  DelInvBtn->setObjectName("DelInvBtn");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(DelInvBtn);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(InvsList, 1);
  layout->addLayout(buttons);
}

int TRecordListPage::FocusedRecord() const {
  QTreeWidgetItem* item = InvsList->currentItem();
  // Rows are only top-level items, so the top-level index is the row's position; with no current
  // item the result is -1.
  return item ? InvsList->indexOfTopLevelItem(item) : -1;
}
