// nvreader: the windowed program. It starts the Qt application in the interface language the user
// chose last (or the system's).
//
//   nvreader --preview FILE.bse   shows the ECG of a record file in the preview window

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "localization/LanguageChoice.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/qt/QtMainDispatcher.h"
#include "preview/RecordFilePreview.h"

namespace {

constexpr const char* cSettingsKey = "SOFTWARE\\Brennic\\NVReader";

std::optional<int> StoredLangCode() {
  TRegistry registry;
  if (!registry.OpenKeyReadOnly(cSettingsKey) || !registry.ValueExists("LangCode")) {
    return std::nullopt;
  }
  return registry.ReadInteger("LangCode", 0);
}

// The interface language the user chose last, or the system's.
void LoadStartLanguage() {
  const int code = StartLangCode(StoredLangCode(), SystemPrimaryLanguageId());
  LoadLanguage(LanguageOfCode(code).ResourceName);
}

int Usage() {
  std::fprintf(stderr, "usage: nvreader --preview FILE.bse\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TQtMainDispatcher dispatcher;
  LoadStartLanguage();

  const QStringList args = QApplication::arguments();
  if (args.size() == 3 && args[1] == "--preview") {
    return PreviewRecordFile(args[2].toStdString());
  }
  return Usage();
}
