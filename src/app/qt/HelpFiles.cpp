/*
 * Finds the HTML help file to show and builds the address of one help section in it. HelpFileFor
 * falls back from the requested file to the Russian one, then to the caller's current file.
 */
#include "app/qt/HelpFiles.h"

#include <filesystem>

#include "platform/SystemInfo.h"

namespace {

constexpr const char* cRussianHelp = "NVReader_Help_RU.html";

// The help file of that name beside the program or where it is installed; empty when neither.
std::string FindHelpFile(const std::string& aFileName) {
  if (aFileName.empty()) return {};
  const std::filesystem::path program = ApplicationFolder();
  // The folder beside the program is tried first, then share/nvreader/language under the program
  // folder's parent.
  for (const std::filesystem::path& folder :
       {program / "language", program.parent_path() / "share" / "nvreader" / "language"}) {
    // The error_code overload keeps is_regular_file from throwing, so an unreadable path simply
    // counts as missing.
    std::error_code error;
    const std::filesystem::path file = folder / aFileName;
    if (std::filesystem::is_regular_file(file, error)) return file.string();
  }
  return {};
}

}  // namespace

std::string HelpFileFor(const std::string& aFileName, const std::string& aCurrent) {
  if (std::string file = FindHelpFile(aFileName); !file.empty()) return file;
  if (std::string file = FindHelpFile(cRussianHelp); !file.empty()) return file;
  return aCurrent;
}

QUrl HelpTopicUrl(const std::string& aHelpFile, int aContext) {
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(aHelpFile));
  url.setFragment(QString("topic%1").arg(aContext));
  return url;
}
