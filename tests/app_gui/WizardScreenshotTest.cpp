// Screenshots of every page and Info tab of the wizard in each language, for a person to look at:
// nothing cut off, overlapping or untranslated at the window's size.
#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>

#include "WizardFixture.h"
#include "app/ReaderSettings.h"
#include "readers/NV2ATCSeriesDefs.h"

namespace fs = std::filesystem;
using TPage = TReaderMasterForm::TPage;

namespace {

// One language to shoot: the code stored as the language setting, the subfolder for its pictures,
// and a patient name written in that language.
struct TLanguageCase {
  int Code;
  const char* Folder;
  const char* Patient;
};

class WizardScreenshotTest : public WizardTest,
                             public ::testing::WithParamInterface<TLanguageCase> {
 protected:
  // First pumps events for 150 ms; the condition never holds, so WaitFor simply runs out. It then
  // saves a grab of the whole window as a PNG in the language's folder under NV_SCREENSHOT_DIR. A
  // failed save is reported but the run goes on.
  void Shoot(const char* aName) {
    // Let the layouts settle on the texts just shown.
    WaitFor([] { return false; }, 150);
    const QString folder = QString(NV_SCREENSHOT_DIR) + "/" + GetParam().Folder;
    QDir().mkpath(folder);
    const QString file = folder + "/" + aName + ".png";
    EXPECT_TRUE(fWizard->grab().save(file)) << file.toStdString();
  }

  // Every visible caption of the window says something.
  void ExpectCaptions() {
    // Hidden labels, unnamed labels and labels showing a picture are skipped. Every other visible
    // label must have text that is not blank once trimmed.
    for (QLabel* label : fWizard->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(fWizard.get()) || label->objectName().isEmpty() ||
          !label->pixmap().isNull())
        continue;
      EXPECT_FALSE(label->text().trimmed().isEmpty()) << label->objectName().toStdString();
    }
    for (QAbstractButton* button : fWizard->findChildren<QAbstractButton*>()) {
      // Tool buttons are skipped. Other visible buttons need text that is not empty, and here the
      // text is not trimmed, unlike labels and group titles.
      if (!button->isVisibleTo(fWizard.get()) || qobject_cast<QToolButton*>(button)) continue;
      EXPECT_FALSE(button->text().isEmpty()) << button->objectName().toStdString();
    }
    for (QGroupBox* group : fWizard->findChildren<QGroupBox*>())
      if (group->isVisibleTo(fWizard.get()))
        EXPECT_FALSE(group->title().trimmed().isEmpty()) << group->objectName().toStdString();
  }
};

// Creates the parent folders first, so the card path may be new.
void WriteRecordFile(const fs::path& aFile, const TBytes& aBytes) {
  fs::create_directories(aFile.parent_path());
  std::ofstream(aFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(aBytes.data()),
             static_cast<std::streamsize>(aBytes.size()));
}

}  // namespace

TEST_P(WizardScreenshotTest, EveryPageInEveryLanguage) {
  const TLanguageCase& language = GetParam();
  ASSERT_TRUE(WriteLangCode(language.Code));
  // A recorder on the virtual bus serves one record in the chosen language, so the texts and the
  // name appear on the pages.
  PlugRecorder(MakeRecord(language.Patient, 7200, "RX-170", 4));
  const fs::path card = fRoot / "card";
  // The card folder holds two records, one of them without a patient name, and is registered as an
  // archive under an empty name.
  WriteRecordFile(card / "1.bse", MakeRecord(language.Patient, 86000, "RX-140", 6));
  WriteRecordFile(card / "2.bse", MakeRecord("", 3600, "RX-140", 9));
  nvArchiveDefList().AddItem("", card.string() + "/");
  OpenWizard();

  auto* devices = Find<QListWidget>("DeviceListView");
  // Two entries must appear in the device list before the first shot, and row 1 is chosen
  // afterwards.
  ASSERT_TRUE(WaitFor([&] { return devices->count() == 2; }));
  ExpectCaptions();
  Shoot("0-start");

  devices->setCurrentRow(1);
  ASSERT_TRUE(NextTo(TPage::pgMultiFile));
  ExpectCaptions();
  Shoot("1-records");

  // Selects the first record in the tree, then each of the three info tabs is shot in turn. The
  // patient tab is shot after btnShowArchive has been clicked.
  Find<QTreeWidget>("InvsList")->setCurrentItem(Find<QTreeWidget>("InvsList")->topLevelItem(0));
  ASSERT_TRUE(NextTo(TPage::pgInfo));
  auto* tabs = Find<QTabWidget>("InvInfoPageControl");
  tabs->setCurrentIndex(0);
  ExpectCaptions();
  Shoot("2-info-record");
  tabs->setCurrentIndex(1);
  Find<QToolButton>("btnShowArchive")->click();
  ExpectCaptions();
  Shoot("2-info-patient-card");
  tabs->setCurrentIndex(2);
  ExpectCaptions();
  Shoot("2-info-recorder");

  ASSERT_TRUE(NextTo(TPage::pgParam));
  ExpectCaptions();
  Shoot("3-param");
  ASSERT_TRUE(NextTo(TPage::pgReading));
  ExpectCaptions();
  Shoot("4-reading");
  ASSERT_TRUE(NextTo(TPage::pgFinish));
  ExpectCaptions();
  Shoot("5-finish");
  std::printf("Screenshots of the wizard: %s/%s\n", NV_SCREENSHOT_DIR, language.Folder);
}

// Each language runs as its own test instance, named after its folder, so the pictures land in en,
// ru and uk.
INSTANTIATE_TEST_SUITE_P(Languages, WizardScreenshotTest,
                         ::testing::Values(TLanguageCase{9, "en", "Anna Berg"},
                                           TLanguageCase{19, "ru", "Анна Бергман"},
                                           TLanguageCase{22, "uk", "Ганна Бергман"}),
                         [](const auto& info) { return std::string(info.param.Folder); });
