#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

// The message dialog of the wizard: every question and notice goes through MessageDlgEx, with its
// title and button captions from the language table.

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

// In the order the buttons stand on the dialog.
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
using TMsgDlgButtons = std::vector<TMsgDlgBtn>;

// Modal results; closing the dialog by its frame (or Esc) gives mrCancel.
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6,
              mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;

class TMessageForm : public QDialog {
  Q_OBJECT
 public:
  // aButtons in any order; they stand in the order of TMsgDlgBtn. aCaptions, when given, replace
  // the captions of the buttons in that order.
  TMessageForm(QWidget* aParent, const std::string& aMessage, TMsgDlgType aType,
               TMsgDlgButtons aButtons, const std::string& aTitle,
               const std::vector<std::string>& aCaptions);

  TMsgDlgType DlgType() const { return fType; }
  QString MessageText() const;
  // The buttons as they stand, left to right, with their results.
  std::vector<std::pair<QPushButton*, int>> Buttons() const { return fButtons; }
  // The result of the button with this caption (accelerator marks ignored), mrNone when none.
  int ResultOf(const QString& aCaption) const;

 private:
  TMsgDlgType fType;
  QLabel* fMessage;
  std::vector<std::pair<QPushButton*, int>> fButtons;
};

// Shows the dialog modally and returns the modal result of the button pressed.
int MessageDlgEx(QWidget* aParent, const std::string& aMessage, TMsgDlgType aType,
                 TMsgDlgButtons aButtons, const std::string& aTitle = {},
                 const std::vector<std::string>& aCaptions = {});

// For tests: answers each dialog instead of the user (the dialog is built, not shown). Empty
// restores the modal dialog.
using TMessageDlgAnswer = std::function<int(TMessageForm& aDialog)>;
void SetMessageDlgAnswer(TMessageDlgAnswer aAnswer);
