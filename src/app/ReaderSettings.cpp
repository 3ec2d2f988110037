/*
 * Reads and writes the reader's settings through TRegistry: the device mode, the language code,
 * the transfer setup spread over a settings key and a filters key, and clinic values looked up
 * under two roots. Reads fall back to defaults when a key cannot be opened. Writes go through
 * WriteValues, which reports failure as false rather than as an exception.
 */
#include "app/ReaderSettings.h"

#include <functional>

#include "platform/Registry.h"

namespace {

bool WriteValues(const char* aKey, const std::function<void(TRegistry&)>& aWrite) {
  try {
    TRegistry registry;
    // A key that cannot be opened gives false before anything is written.
    if (!registry.OpenKey(aKey, true)) return false;
    // A registry exception thrown by aWrite skips EndUpdate and comes back as false.
    registry.BeginUpdate();
    aWrite(registry);
    registry.EndUpdate();
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

std::string NonEmptyString(TRootKey aRoot, const std::string& aValueName) {
  TRegistry registry(aRoot);
  if (!registry.OpenKeyReadOnly(cClinicSettingsKey)) return {};
  return registry.ReadString(aValueName, "");
}

}  // namespace

int32_t ReadDevMode() {
  TRegistry registry;
  return registry.OpenKeyReadOnly(cReaderSettingsKey) ? registry.ReadInteger("DevMode", dmUsb)
                                                      : dmUsb;
}

bool WriteDevMode(int32_t aMode) {
  return WriteValues(cReaderSettingsKey, [&](TRegistry& r) { r.WriteInteger("DevMode", aMode); });
}

std::optional<int> ReadLangCode() {
  TRegistry registry;
  if (!registry.OpenKeyReadOnly(cReaderSettingsKey) || !registry.ValueExists("LangCode"))
    return std::nullopt;
  // The existence check tells a stored 0 apart from no stored code.
  return registry.ReadInteger("LangCode", 0);
}

bool WriteLangCode(int aCode) {
  return WriteValues(cReaderSettingsKey, [&](TRegistry& r) { r.WriteInteger("LangCode", aCode); });
}

TTransferSetup ReadTransferSetup() {
  TTransferSetup setup;
  TRegistry registry;
  if (registry.OpenKeyReadOnly(cReaderSettingsKey)) {
    setup.SaveBse = registry.ReadBool("SaveBse", setup.SaveBse);
    setup.SaveEdf = registry.ReadBool("SaveEdf", setup.SaveEdf);
    setup.FolderMode = SaveFolderModeOf(registry.ReadInteger("FolderMode", fmRoot));
    registry.CloseKey();
  }
  if (registry.OpenKeyReadOnly(cReaderFiltersKey)) {
    setup.FilterAds = registry.ReadBool("ADS", setup.FilterAds);
    setup.FilterHf = registry.ReadBool("HF", setup.FilterHf);
    setup.Filter50 = registry.ReadBool("F50", setup.Filter50);
  }
  return setup;
}

bool WriteTransferSetup(const TTransferSetup& aSetup) {
  // Both keys are written even when the first one fails, and the result is true only when both
  // succeeded.
  const bool filters = WriteValues(cReaderFiltersKey, [&](TRegistry& r) {
    r.WriteBool("ADS", aSetup.FilterAds);
    r.WriteBool("HF", aSetup.FilterHf);
    r.WriteBool("F50", aSetup.Filter50);
  });
  const bool files = WriteValues(cReaderSettingsKey, [&](TRegistry& r) {
    r.WriteBool("SaveBse", aSetup.SaveBse);
    r.WriteBool("SaveEdf", aSetup.SaveEdf);
    r.WriteInteger("FolderMode", aSetup.FolderMode);
  });
  return filters && files;
}

std::string ClinicSetting(const std::string& aValueName, const std::string& aFallback) {
  std::string value = aFallback;
  // The current user's value is read last, so a non-empty one overrides the machine's. Empty
  // values never replace the fallback.
  for (const TRootKey root : {TRootKey::HKEY_LOCAL_MACHINE, TRootKey::HKEY_CURRENT_USER}) {
    const std::string found = NonEmptyString(root, aValueName);
    if (!found.empty()) value = found;
  }
  return value;
}
