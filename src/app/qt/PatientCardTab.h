#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/unPatientsList.h"
#include "readers/InvestigationInfo.h"

class QComboBox;
class QLineEdit;
class QToolButton;
class QTreeWidget;

// The patient card tab of the Info page: the patient data of the selected record, shown and never
// edited, and beside it the patient list with a search by the beginning of the name. A card still
// to be filled shows in the window colour, a finished one in the button colour.
class TPatientCardTab : public QWidget {
  Q_OBJECT
 public:
  using TLog = std::function<void(const std::string&)>;

  explicit TPatientCardTab(TLog aLog, QWidget* aParent = nullptr);
  ~TPatientCardTab() override;

  // Shows D's card; aNeedFill marks it as still to be filled (window colour, patient list offered).
  void FillPatientCard(const TInvInfo& D, bool aNeedFill);
  // Shows or hides the patient list; the card's text fields narrow to make room for it.
  void ToggleArchive();
  bool ArchiveVisible() const { return fArchiveVisible; }
  // Puts the keyboard focus on the name field.
  void FocusName();
  // The patient list when one was made (a card to be filled makes it).
  TPatientList* Patients() const { return fPatients.get(); }

 private:
  void FillPatientsList();
  void ShowPatient(const TPatient& aPatient);
  void SearchPatients();

  TLog fLog;
  std::unique_ptr<TPatientList> fPatients;
  bool fArchiveVisible = true;
  QLineEdit* fName;
  QLineEdit* fBirth;
  QComboBox* fGender;
  QLineEdit* fHeight;
  QLineEdit* fWeight;
  QLineEdit* fAddress;
  QLineEdit* fNotes;
  QLineEdit* fDoctor;
  QLineEdit* fClinic;
  QLineEdit* fStartDate;
  QLineEdit* fStartTime;
  QTreeWidget* fPatientsList;
  QToolButton* fShowArchive;
};
