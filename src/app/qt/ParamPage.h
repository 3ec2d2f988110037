#pragma once

#include <QWidget>

#include "app/OutputFolders.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

// What a reading saves and where: the record file and/or EDF+ with the patient card, the
// subfolder by patient name or date. The filter and pacemaker options stay hidden: this system's
// readings have none.
class TParamPage : public QWidget {
  Q_OBJECT
 public:
  explicit TParamPage(QWidget* aParent = nullptr);

  // Shows a folder mode: the box ticked for a subfolder, the list on "name" or "date".
  void ShowFolderMode(TSaveFolderMode aMode);
  TSaveFolderMode FolderMode() const;
  // The folder into which the records go.
  void ShowRecordsFolder(const std::string& aFolder);

  QCheckBox* const SaveOriginalInvFileCB;
  QCheckBox* const EdfCheckBox;
  QCheckBox* const FolderModeCheckBox;
  QComboBox* const FolderModeComboBox;
  QGroupBox* const FilterGroupBox;
  QGroupBox* const PacemakerGroupBox;
  QCheckBox* const FilterAdsCB;
  QCheckBox* const FilterHfCB;
  QCheckBox* const Filter50CB;
  QCheckBox* const PacemakerCB;
  QCheckBox* const BitRateCB;
  QComboBox* const BitRateComboBox;

 private:
  QLabel* fRecordsFolder;
};
