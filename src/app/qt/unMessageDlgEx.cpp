/*
 * Builds the wizard's modal message dialog from a type, a set of button kinds and an optional
 * title and captions, and runs it through MessageDlgEx. The title, icon and default captions are
 * looked up by type and by button kind, and each button closes the dialog with its kind's modal
 * result. A process-wide answer function, set by SetMessageDlgAnswer, takes the place of exec so
 * that a caller can answer the built dialog without showing it.
 */
#include "app/qt/unMessageDlgEx.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "localization/yConsts.h"

namespace {

// One answer shared by every MessageDlgEx call; while it is empty the dialog runs modally.
TMessageDlgAnswer& Answer() {
  static TMessageDlgAnswer answer;
  return answer;
}

// Language table ids of the title used when the caller passes none; a value outside the enum falls
// back to the information title.
int TitleId(TMsgDlgType aType) {
  switch (aType) {
    case mtWarning:
      return 3000;
    case mtError:
      return 3001;
    case mtInformation:
      return 3003;
    case mtConfirmation:
      return 3004;
  }
  return 3003;
}

QStyle::StandardPixmap IconOf(TMsgDlgType aType) {
  switch (aType) {
    case mtWarning:
      return QStyle::SP_MessageBoxWarning;
    case mtError:
      return QStyle::SP_MessageBoxCritical;
    case mtInformation:
      return QStyle::SP_MessageBoxInformation;
    case mtConfirmation:
      return QStyle::SP_MessageBoxQuestion;
  }
  return QStyle::SP_MessageBoxInformation;
}

struct TButtonKind {
  int CaptionId;
  int Result;
};

// The rows stand in TMsgDlgBtn order and are indexed by the enum value, so a new button kind needs
// its row at the same place; mbHelp gives mrNone.
TButtonKind KindOf(TMsgDlgBtn aButton) {
  static const TButtonKind kinds[] = {
      {3005, mrYes},     {3006, mrNo},       {3007, mrOk},     {3008, mrCancel},
      {3012, mrAbort},   {3013, mrRetry},    {3014, mrIgnore}, {3015, mrAll},
      {3016, mrNoToAll}, {3017, mrYesToAll}, {3009, mrNone},   {2840, mrClose},
  };
  return kinds[aButton];
}

// Makes "&Yes" and "Yes" compare equal in ResultOf.
QString WithoutAccelerator(QString aCaption) {
  return aCaption.remove('&');
}

}  // namespace

TMessageForm::TMessageForm(QWidget* aParent, const std::string& aMessage, TMsgDlgType aType,
                           TMsgDlgButtons aButtons, const std::string& aTitle,
                           const std::vector<std::string>& aCaptions)
    : QDialog(aParent), fType(aType), fMessage(new QLabel(QString::fromStdString(aMessage))) {
  setObjectName("MessageForm");
  setWindowTitle(QString::fromStdString(aTitle.empty() ? ResStr(TitleId(aType)) : aTitle));
  setWindowModality(Qt::ApplicationModal);

  auto* icon = new QLabel;
  icon->setObjectName("Image");
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(IconOf(aType), nullptr, this).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  fMessage->setObjectName("Message");
  fMessage->setWordWrap(true);
  fMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fMessage->setMinimumWidth(280);
  fMessage->setMaximumWidth(520);

  auto* text = new QHBoxLayout;
  text->addWidget(icon);
  text->addSpacing(12);
  text->addWidget(fMessage, 1);

  // Sorting and dropping duplicates puts the buttons in TMsgDlgBtn order whatever order the caller
  // used, and aCaptions then pair with that order: {mbCancel, mbYes, mbYes} becomes {mbYes,
  // mbCancel}, and captions {"Save"} rename only the Yes button.
  std::sort(aButtons.begin(), aButtons.end());
  aButtons.erase(std::unique(aButtons.begin(), aButtons.end()), aButtons.end());
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (size_t i = 0; i < aButtons.size(); ++i) {
    const TButtonKind kind = KindOf(aButtons[i]);
    const std::string caption = i < aCaptions.size() ? aCaptions[i] : ResStr(kind.CaptionId);
    auto* button = new QPushButton(QString::fromStdString(caption));
    button->setAutoDefault(true);
    // The result is captured by value for each button, so done() ends exec() with that kind's
    // modal result.
    connect(button, &QPushButton::clicked, this, [this, result = kind.Result] { done(result); });
    buttons->addWidget(button);
    fButtons.emplace_back(button, kind.Result);
  }
  // The leftmost button is the one Enter presses.
  if (!fButtons.empty()) fButtons.front().first->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(text);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  // The dialog takes the size its layout asks for and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TMessageForm::MessageText() const {
  return fMessage->text();
}

// Returns the first button whose caption matches, so two buttons sharing a caption give the
// leftmost one's result.
int TMessageForm::ResultOf(const QString& aCaption) const {
  for (const auto& [button, result] : fButtons)
    if (WithoutAccelerator(button->text()) == WithoutAccelerator(aCaption)) return result;
  return mrNone;
}

int MessageDlgEx(QWidget* aParent, const std::string& aMessage, TMsgDlgType aType,
                 TMsgDlgButtons aButtons, const std::string& aTitle,
                 const std::vector<std::string>& aCaptions) {
  TMessageForm dialog(aParent, aMessage, aType, std::move(aButtons), aTitle, aCaptions);
  // With an answer set, the dialog is built but never shown, and the answer's value is returned as
  // it is, without the Rejected mapping below.
  if (Answer()) return Answer()(dialog);
  const int result = dialog.exec();
  // Rejecting (frame, Esc) is the Cancel result.
  return result == QDialog::Rejected ? mrCancel : result;
}

void SetMessageDlgAnswer(TMessageDlgAnswer aAnswer) {
  Answer() = std::move(aAnswer);
}
