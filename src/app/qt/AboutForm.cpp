/*
 * Builds the About dialog: the application icon beside a column holding the product name, version
 * line, service text and clickable mail and web links, above an OK button that accepts the dialog.
 * Most labels are created empty with only an object name, and they stay empty until text is set on
 * them by that name, as ShowVersion does for VersionLabel with a language-table pattern and the
 * file version.
 */
#include "app/qt/AboutForm.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/qt/RecorderPictures.h"
#include "localization/yConsts.h"
#include "platform/StrUtils.h"
#include "platform/SystemInfo.h"

namespace {

constexpr const char* cSupportMail = "support@brennic.example";
constexpr const char* cWebsite = "https://brennic.example";

// Labels are made without a parent; adding them to a layout reparents them to the dialog, which
// then owns and deletes them.
QLabel* Label(const char* aName, const QString& aText = {}) {
  auto* label = new QLabel(aText);
  label->setObjectName(aName);
  return label;
}

// A label that opens its address in the desktop's mail client or browser.
QLabel* Link(const char* aName, const QString& aText, const QString& aUrl) {
  QLabel* label = Label(aName, QString("<a href=\"%1\">%2</a>").arg(aUrl, aText));
  label->setTextFormat(Qt::RichText);
  // TextBrowserInteraction lets the user click or keyboard-activate the anchor. With external
  // links not opened by the label itself, it only emits linkActivated, and the connected lambda
  // hands the address to QDesktopServices.
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  QObject::connect(label, &QLabel::linkActivated,
                   [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
  return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* aParent) : QDialog(aParent) {
  setObjectName("AboutForm");
  auto* icon = new QLabel;
  icon->setPixmap(AppIcon().pixmap(64, 64));
  icon->setAlignment(Qt::AlignTop);

  QLabel* name = Label("ProductNameLabel");
  QFont big = name->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.5);
  name->setFont(big);
  QLabel* service = Label("ServiceLabel");
  service->setWordWrap(true);

  auto* contacts = new QGridLayout;
  contacts->addWidget(Label("MailCaptionLabel"), 0, 0);
  // The mail address is shown as plain text but opened through a "mailto:" address, so the
  // desktop's mail client starts rather than a browser.
  contacts->addWidget(Link("MailLabel", cSupportMail, QString("mailto:") + cSupportMail), 0, 1);
  contacts->addWidget(Label("WebCaptionLabel"), 1, 0);
  contacts->addWidget(Link("WebLabel", cWebsite, cWebsite), 1, 1);
  contacts->setColumnStretch(1, 1);

  auto* ok = new QPushButton;
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);

  auto* text = new QVBoxLayout;
  text->addWidget(name);
  text->addWidget(Label("VersionLabel"));
  text->addSpacing(8);
  text->addWidget(service);
  text->addSpacing(8);
  text->addLayout(contacts);

  auto* body = new QHBoxLayout;
  body->addWidget(icon);
  body->addSpacing(12);
  // Stretch factor 1 gives the text column all extra width, so the icon keeps its 64-pixel size.
  body->addLayout(text, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addSpacing(12);
  layout->addLayout(buttons);
  setMinimumWidth(420);
}

// findChild returns null when no child is named VersionLabel, so the constructor's label must keep
// that object name.
void TAboutForm::ShowVersion() {
  findChild<QLabel*>("VersionLabel")
      ->setText(QString::fromStdString(FormatText(ResStr(47), {FileVersion()})));
}
