/*
 * Builds the patient card tab: a form of read-only fields for a record's patient, doctor, clinic
 * and start time, a toggle button, and a patient list. FillPatientCard colours and fills the
 * fields. When the card needs filling, it also creates the patients from MakeSamplePatients on
 * first use and lists them. Edits to the name field re-run the search, and selecting a row copies
 * that patient into the fields. ToggleArchive shows or hides the list and narrows or widens the
 * main fields to match.
 */
#include "app/qt/PatientCardTab.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

#include "app/ReaderSettings.h"
#include "localization/yConsts.h"
#include "platform/DateTime.h"

namespace {

// Widths used by ToggleArchive: narrow while the patient list is shown, wide while it is hidden.
constexpr int cNarrowField = 220;
constexpr int cWideField = 440;
// This system's texts of the patient list button.
constexpr int cShowArchiveHintId = 5120;
constexpr int cHideArchiveHintId = 5121;

QString ToQt(const std::string& aText) {
  return QString::fromStdString(aText);
}

QLineEdit* Field(const char* aName) {
  auto* field = new QLineEdit;
  field->setObjectName(aName);
  return field;
}

QLabel* Caption(const char* aName, QWidget* aBuddy) {
  auto* label = new QLabel;
  label->setObjectName(aName);
  label->setBuddy(aBuddy);
  return label;
}

// Zero counts as no value, so an unset height or weight leaves its field empty.
QString NumberOrEmpty(int32_t aValue) {
  return aValue != 0 ? QString::number(aValue) : QString();
}

QString ShortDate(TDateTime aValue) {
  return ToQt(FormatDateTime("ddddd", aValue));
}

// A field with a unit after it.
QWidget* WithUnit(QLineEdit* aField, const char* aUnitName) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  // The fixed 60-pixel width is set on the field passed in, so the height and weight fields get it
  // by being wrapped.
  aField->setFixedWidth(60);
  auto* unit = new QLabel;
  unit->setObjectName(aUnitName);
  layout->addWidget(aField);
  layout->addWidget(unit);
  layout->addStretch();
  return box;
}

// Two fields on one row of the form, the second with its caption.
QWidget* Pair(QWidget* aFirst, QLabel* aSecondCaption, QWidget* aSecond) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(aFirst);
  layout->addSpacing(12);
  layout->addWidget(aSecondCaption);
  layout->addWidget(aSecond);
  layout->addStretch();
  return box;
}

}  // namespace

TPatientCardTab::TPatientCardTab(TLog aLog, QWidget* aParent)
    : QWidget(aParent),
      fLog(std::move(aLog)),
      fName(Field("PatientNameEdit")),
      fBirth(Field("BirthDateEdit")),
      fGender(new QComboBox),
      fHeight(Field("HeightEdit")),
      fWeight(Field("WeightEdit")),
      fAddress(Field("AddressEdit")),
      fNotes(Field("NotesEdit")),
      fDoctor(Field("DoctorEdit")),
      fClinic(Field("HospitalEdit")),
      fStartDate(Field("DateInvEdit")),
      fStartTime(Field("TimeInvEdit")),
      fPatientsList(new QTreeWidget),
      fShowArchive(new QToolButton) {
  setObjectName("PC_Sheet");
  fGender->setObjectName("GenderCB");
  fGender->addItems({"male", "female"});
  fBirth->setFixedWidth(110);
  fStartDate->setFixedWidth(110);
  fStartTime->setFixedWidth(90);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setVerticalSpacing(5);
  form->addRow(Caption("PatientNameLabel", fName), fName);
  form->addRow(Caption("BirthDateLabel", fBirth),
               Pair(fBirth, Caption("GenderLabel", fGender), fGender));
  form->addRow(Caption("HeightLabel", fHeight),
               Pair(WithUnit(fHeight, "HeightUnitLabel"), Caption("WeightLabel", fWeight),
                    WithUnit(fWeight, "WeightUnitLabel")));
  form->addRow(Caption("AddressLabel", fAddress), fAddress);
  form->addRow(Caption("NotesLabel", fNotes), fNotes);
  form->addRow(Caption("DoctorLabel", fDoctor), fDoctor);
  form->addRow(Caption("HospitalLabel", fClinic), fClinic);
  form->addRow(Caption("DateInvLabel", fStartDate),
               Pair(fStartDate, Caption("TimeInvLabel", fStartTime), fStartTime));

  fPatientsList->setObjectName("PatientsListView");
  fPatientsList->setColumnCount(2);
  fPatientsList->setRootIsDecorated(false);
  fPatientsList->header()->setStretchLastSection(false);
  // The name column takes the remaining width, and the birth date column fits its contents.
  fPatientsList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  fPatientsList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  // Selecting a row copies the patient at the same index of the search results. The range check
  // guards against a row count and result count that disagree, and a null item means no row is
  // current.
  connect(fPatientsList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item == nullptr || fPatients == nullptr) return;
    const int index = fPatientsList->indexOfTopLevelItem(item);
    if (index >= 0 && index < fPatients->FoundCount()) ShowPatient(fPatients->Found(index));
  });
  // textEdited fires only for user edits, not for setText, so filling the card or showing a
  // patient does not start a search.
  connect(fName, &QLineEdit::textEdited, this, [this] { SearchPatients(); });

  fShowArchive->setObjectName("btnShowArchive");
  fShowArchive->setAutoRaise(true);
  connect(fShowArchive, &QToolButton::clicked, this, [this] { ToggleArchive(); });
  auto* side = new QVBoxLayout;
  side->addWidget(fShowArchive);
  side->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(side);
  layout->addWidget(fPatientsList, 1);
  layout->addStretch(0);
  // The card's fields are always disabled, yet they are what the user reads: disabled text keeps
  // the normal text colour, and only the field backgrounds tell that nothing can be typed.
  QPalette colours = palette();
  colours.setColor(QPalette::Disabled, QPalette::Text,
                   colours.color(QPalette::Active, QPalette::Text));
  colours.setColor(QPalette::Disabled, QPalette::ButtonText,
                   colours.color(QPalette::Active, QPalette::ButtonText));
  setPalette(colours);
  // Called once so the button icon, tooltip, list visibility and field widths all match
  // fArchiveVisible after it flips.
  ToggleArchive();
}

TPatientCardTab::~TPatientCardTab() = default;

void TPatientCardTab::FillPatientCard(const TInvInfo& D, bool aNeedFill) {
  fLog("master: fill patient card");
  QPalette colours = palette();
  // Base colour when the card is to be filled, button colour otherwise. It is copied into all
  // three colour groups because the fields end up disabled and would otherwise take the Disabled
  // base colour.
  const QColor colour =
      colours.color(QPalette::Active, aNeedFill ? QPalette::Base : QPalette::Button);
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    colours.setColor(group, QPalette::Base, colour);
  // fDoctor, fClinic and the two start fields are not in this list, so they keep the tab's
  // palette.
  for (QWidget* field : std::initializer_list<QWidget*>{fPatientsList, fName, fGender, fHeight,
                                                        fWeight, fAddress, fNotes, fBirth})
    field->setPalette(colours);

  if (aNeedFill) {
    // The patients are made once, on the first fill that needs them, and are kept for later fills
    // and searches.
    if (!fPatients) {
      fPatients = MakeSamplePatients();
      fLog("master: make test patients: " + std::to_string(fPatients->Count()));
    }
    fPatientsList->setEnabled(true);
    FillPatientsList();
  } else {
    fPatientsList->clear();
    fPatientsList->setEnabled(false);
  }

  fName->setText(ToQt(D.PatientName));
  fGender->setCurrentIndex(D.PatientGender == gFemale ? 1 : 0);
  fHeight->setText(NumberOrEmpty(D.PatientHeight));
  fWeight->setText(NumberOrEmpty(D.PatientWeight));
  fAddress->setText(ToQt(D.PatientAddress));
  fNotes->setText(ToQt(D.PatientNote));
  // The clinic and doctor names from the settings take precedence; the record's own values are
  // only the fallback.
  fClinic->setText(ToQt(ClinicSetting("Hospital", D.Organization)));
  fDoctor->setText(ToQt(ClinicSetting("User", D.Doctor)));
  // A nameless record being filled leaves the birth date empty rather than formatting the record's
  // date value.
  fBirth->setText(aNeedFill && D.PatientName.empty() ? QString() : ShortDate(D.PatientBirthDate));
  fStartDate->setText(ShortDate(D.StartRecordTime));
  fStartTime->setText(ToQt(FormatDateTime("hh:nn:ss", D.StartRecordTime)));
  // Every field is disabled, including those a list selection rewrites; the constructor's palette
  // keeps their text in the normal colour.
  for (QWidget* field :
       std::initializer_list<QWidget*>{fName, fBirth, fGender, fHeight, fWeight, fAddress, fNotes,
                                       fDoctor, fClinic, fStartDate, fStartTime})
    field->setEnabled(false);
}

void TPatientCardTab::FillPatientsList() {
  fPatientsList->clear();
  if (!fPatients) return;
  // At most cMaxShownPatients rows are listed, however many patients match.
  const int32_t shown = std::min(fPatients->FoundCount(), cMaxShownPatients);
  // Because the format is set inside the loop, an empty result list leaves the date format
  // untouched, and even the first row's birth date is formatted day first.
  for (int32_t i = 0; i < shown; ++i) {
    // From the first patient list on, dates are written day first: file and folder names too.
    SetShortDateFormat("DD.MM.YYYY");
    SetDateSeparator('.');
    const TPatient& patient = fPatients->Found(i);
    auto* row = new QTreeWidgetItem(fPatientsList);
    row->setText(0, ToQt(patient.fName));
    row->setText(1, ShortDate(patient.fBirth));
  }
}

void TPatientCardTab::ShowPatient(const TPatient& aPatient) {
  fName->setText(ToQt(aPatient.fName));
  fBirth->setText(ShortDate(aPatient.fBirth));
  fGender->setCurrentIndex(aPatient.fSex ? 1 : 0);
  // A zero height or weight keeps the field's previous text, unlike FillPatientCard, which clears
  // it through NumberOrEmpty.
  if (aPatient.fHeight != 0) fHeight->setText(QString::number(aPatient.fHeight));
  if (aPatient.fWeight != 0) fWeight->setText(QString::number(aPatient.fWeight));
  fAddress->setText(ToQt(aPatient.fAddress));
  fNotes->setText(ToQt(aPatient.fComments));
}

void TPatientCardTab::SearchPatients() {
  if (!fPatients) return;
  // The whole name field is the search text; FillPatientsList then rebuilds the rows from the new
  // results.
  fPatients->SetSearchString(fName->text().toStdString());
  FillPatientsList();
}

void TPatientCardTab::ToggleArchive() {
  fArchiveVisible = !fArchiveVisible;
  fShowArchive->setIcon(
      style()->standardIcon(fArchiveVisible ? QStyle::SP_ArrowLeft : QStyle::SP_ArrowRight));
  fShowArchive->setToolTip(ToQt(ResStr(fArchiveVisible ? cHideArchiveHintId : cShowArchiveHintId)));
  fPatientsList->setVisible(fArchiveVisible);
  // With the list visible the five text fields are 220 pixels wide; hiding it widens them to 440,
  // taking the room the list left.
  const int width = fArchiveVisible ? cNarrowField : cWideField;
  for (QLineEdit* field : {fName, fAddress, fNotes, fClinic, fDoctor}) field->setFixedWidth(width);
}

void TPatientCardTab::FocusName() {
  fName->setFocus();
}
