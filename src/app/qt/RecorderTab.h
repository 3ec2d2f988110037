#pragma once

#include <QWidget>

#include "readers/InvestigationInfo.h"

class QLabel;

// The recorder tab of the Info page: the recorder that made the record, from the record and the
// catalogue of recorder models, with its picture.
class TRecorderTab : public QWidget {
  Q_OBJECT
 public:
  explicit TRecorderTab(QWidget* aParent = nullptr);
  void FillRecorderPage(const TInvInfo& D);

 private:
  QLabel* fPicture;
  QLabel* fModel;
  QLabel* fNumber;
  QLabel* fManufacturer;
  QLabel* fOptions;
  QLabel* fIndication;
  QLabel* fMemory;
  QLabel* fInterface;
};
