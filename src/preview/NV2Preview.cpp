/*
 * Builds the preview dialog: a panel holding one signal editor, both laid out without margins so
 * the editor fills the window, and loads a record into it with filters off and the trend hidden.
 */
#include "preview/NV2Preview.h"

#include <QVBoxLayout>

#include "preview/NV2SigView.h"

namespace {

// The window's client size before it is maximised.
constexpr int cClientWidth = 698;
constexpr int cClientHeight = 536;

}  // namespace

TPreviewForm::TPreviewForm(QWidget* aParent) : QDialog(aParent) {
  setObjectName("PreviewForm");
  setWindowTitle(QString::fromUtf8("Предварительный просмотр"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  resize(cClientWidth, cClientHeight);
  fSignalViewPanel = new QWidget(this);
  fSignalViewPanel->setObjectName("SignalViewPanel");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fSignalViewPanel);
  fSignalEd = new TnvSignalEditor(fSignalViewPanel);
  fSignalEd->setObjectName("SignalEd");
  auto* panelLayout = new QVBoxLayout(fSignalViewPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(fSignalEd);
  // Focus goes to the editor so the arrow and page keys scroll the signal at once.
  fSignalEd->setFocus();
}

void TPreviewForm::ShowSignal(TEcgSignal* aSignal, TDateTime aStartTime) {
  fSignalEd->SetFilterSupport(false);
  fSignalEd->SetFilterStatus(0);
  // SetEcgProcessor also moves the view to the first sample.
  fSignalEd->SetEcgProcessor(aSignal);
  fSignalEd->SetStartTime(aStartTime);
  fSignalEd->SetShowHrView(false);
}
