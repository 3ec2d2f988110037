/*
 * Builds the record tab: a stacked status notebook over a group that holds the duration bar and
 * its time texts, with the signals panel beside it. Status pages are added in the order of
 * TStatusPage, so ShowStatusPage and StatusPage convert between enum values and stack indexes
 * directly. ShowDuration and ShowModes are filled from the same TInvInfo; each call overwrites
 * what the last one showed.
 */
#include "app/qt/RecordTab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "app/NV2Recoders.h"
#include "app/qt/DurationBar.h"
#include "app/qt/ModesPanel.h"
#include "localization/yConsts.h"

namespace {

QString Text(int aId) {
  return QString::fromStdString(ResStr(aId));
}

// Zero-pads to at least two digits: 5 gives "05". A value of 100 or more keeps all its digits.
QString TwoDigits(int aValue) {
  return QString("%1").arg(aValue, 2, 10, QChar('0'));
}

// One page of the status notebook: an icon beside a message in large type.
QWidget* MakeStatusPage(const char* aName, QStyle::StandardPixmap aIcon,
                        QWidget* aExtra = nullptr) {
  // The message label is named after the page plus "Label", so each page's text can be found by
  // that name.
  auto* page = new QWidget;
  page->setObjectName(aName);
  auto* icon = new QLabel;
  icon->setPixmap(page->style()->standardIcon(aIcon).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* message = new QLabel;
  message->setObjectName(QString(aName) + "Label");
  message->setWordWrap(true);
  QFont font = message->font();
  // The message is drawn 15% larger than the default font, and bold.
  font.setPointSizeF(font.pointSizeF() * 1.15);
  font.setBold(true);
  message->setFont(font);
  auto* text = new QVBoxLayout;
  text->addWidget(message);
  if (aExtra) text->addWidget(aExtra, 0, Qt::AlignLeft);
  text->addStretch();
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(icon);
  layout->addSpacing(8);
  layout->addLayout(text, 1);
  return page;
}

}  // namespace

TRecordTab::TRecordTab(QWidget* aParent)
    : QWidget(aParent),
      fStatus(new QStackedWidget),
      fDuration(new TDurationBar),
      fSelTime(new QLabel),
      fRecordedTime(new QLabel),
      fFinishStatus(new QLabel),
      fStatusGroup(new QGroupBox),
      fModes(new TModesPanel) {
  setObjectName("InvSheet");
  fStatus->setObjectName("InvStatusNotebook");
  auto* writeCard = new QPushButton;
  writeCard->setObjectName("WritePCBtn");
  connect(writeCard, &QPushButton::clicked, this, &TRecordTab::patientCardRequested);
  // These additions must follow the TStatusPage order exactly. Index 0 is spInvPatEx and index 5
  // is spEmpty. Only the page for a record without a patient name carries the button that asks for
  // the patient card.
  fStatus->addWidget(MakeStatusPage("Inv_Pat_Ex", QStyle::SP_DialogApplyButton));
  fStatus->addWidget(MakeStatusPage("Inv_Pat", QStyle::SP_DialogApplyButton));
  fStatus->addWidget(MakeStatusPage("Inv_NoPat", QStyle::SP_MessageBoxInformation, writeCard));
  fStatus->addWidget(MakeStatusPage("NoInv_Pat", QStyle::SP_MessageBoxWarning));
  fStatus->addWidget(MakeStatusPage("PC_Corr", QStyle::SP_MessageBoxCritical));
  fStatus->addWidget(new QWidget);
  // This relies on the blank widget having been added sixth, at index spEmpty.
  fStatus->widget(spEmpty)->setObjectName("Empty");
  fStatus->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

  fSelTime->setObjectName("SelTimeLabel");
  fRecordedTime->setObjectName("RecordedTimeLabel");
  fFinishStatus->setObjectName("InvFinishStatusLabel");
  fFinishStatus->setWordWrap(true);
  auto* planned = new QLabel;
  planned->setObjectName("PlannedCaptionLabel");
  auto* recorded = new QLabel;
  recorded->setObjectName("RecordedCaptionLabel");
  auto* hours = new QLabel;
  hours->setObjectName("HoursCaptionLabel");

  auto* times = new QGridLayout;
  times->addWidget(planned, 0, 0);
  times->addWidget(fSelTime, 0, 1);
  times->addWidget(recorded, 1, 0);
  times->addWidget(fRecordedTime, 1, 1);
  times->setColumnStretch(1, 1);

  auto* durationBox = new QVBoxLayout;
  durationBox->addWidget(hours);
  durationBox->addWidget(fDuration);
  durationBox->addLayout(times);
  durationBox->addWidget(fFinishStatus);
  durationBox->addStretch();

  auto* signalsCaption = new QLabel;
  signalsCaption->setObjectName("SignalsCaptionLabel");
  auto* signalsBox = new QVBoxLayout;
  signalsBox->addWidget(signalsCaption);
  signalsBox->addWidget(fModes);
  signalsBox->addStretch();

  fStatusGroup->setObjectName("StatusGroupBox");
  auto* group = new QHBoxLayout(fStatusGroup);
  group->addLayout(durationBox, 3);
  group->addSpacing(16);
  group->addLayout(signalsBox, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fStatus);
  layout->addWidget(fStatusGroup, 1);
  // A new tab starts on the blank page until a record is shown.
  ShowStatusPage(spEmpty);
}

void TRecordTab::ShowStatusPage(TStatusPage aPage) {
  fStatus->setCurrentIndex(aPage);
}

TRecordTab::TStatusPage TRecordTab::StatusPage() const {
  // This cast is valid because every stack index was added in enum order; an empty stack would
  // give -1, which is no enum value.
  return static_cast<TStatusPage>(fStatus->currentIndex());
}

void TRecordTab::ShowDuration(const TInvInfo& D) {
  // Durations arrive in seconds, and the bar works in minutes. For example, 86400 s gives a
  // position of 1440 and a selection from 0 to EcgLength / 60.
  const int position = D.SpecifiedDuration / 60;
  fDuration->SetPosition(position);
  fDuration->SetSelection(0, D.EcgLength / 60);
  fFinishStatus->setText(Text(StopStatusTextId(D.StopStatus)));
  // The planned time is shown as hours:minutes of the position, then whole hours. For example,
  // 1440 minutes gives "24:00 / 24".
  fSelTime->setText(QString("%1:%2 / %3")
                        .arg(TwoDigits(position / 60), TwoDigits(position % 60))
                        .arg(D.SpecifiedDuration / 3600));
  const int seconds = D.EcgLength;
  // The recorded time is shown as hh:mm:ss. For example, 3725 s gives "01:02:05". The hours are
  // not wrapped, so 100 hours or more shows three digits.
  fRecordedTime->setText(
      QString("%1:%2:%3")
          .arg(TwoDigits(seconds / 3600), TwoDigits(seconds / 60 % 60), TwoDigits(seconds % 60)));
}

void TRecordTab::ShowModes(const TInvInfo& D) {
  fStatusGroup->setTitle(Text(2039));
  fModes->ShowModes(D);
}
