#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/OutputFolders.h"

// The wizard's settings in the user's registry. A missing key, a missing value or a value of
// another type reads as the default. The writers create missing keys and answer false when the
// settings file cannot be written (the setting then keeps its old value).

inline constexpr const char* cReaderSettingsKey = "SOFTWARE\\Brennic\\NVReader";
inline constexpr const char* cReaderFiltersKey = "SOFTWARE\\Brennic\\Norvik\\V200\\ReaderEx";
inline constexpr const char* cClinicSettingsKey = "SOFTWARE\\Brennic\\Norvik\\V200";

// The connection type last chosen.
enum TDevMode : int32_t { dmUsb = 0, dmBle = 1 };

int32_t ReadDevMode();
bool WriteDevMode(int32_t aMode);

// The interface language chosen last; none when the user never chose one.
std::optional<int> ReadLangCode();
bool WriteLangCode(int aCode);

// What a reading saves, where, and the filter options of the Param page.
struct TTransferSetup {
  bool SaveBse = true;
  bool SaveEdf = false;
  TSaveFolderMode FolderMode = fmRoot;
  bool FilterAds = true;
  bool FilterHf = true;
  bool Filter50 = true;
};

TTransferSetup ReadTransferSetup();
bool WriteTransferSetup(const TTransferSetup& aSetup);

// A clinic-wide text under cClinicSettingsKey ("Hospital" for the clinic, "User" for the doctor):
// the current user's value, else the machine's, else aFallback (empty values count as missing).
std::string ClinicSetting(const std::string& aValueName, const std::string& aFallback);
