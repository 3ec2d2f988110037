#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "container/DaziRecordFile.h"

// Opens a record file for reading as the reader controls do; raises with a message naming the
// file when it cannot be opened or holds no record header.
std::unique_ptr<TDaziRecordFile> OpenRecordFile(const std::string& aFileName,
                                                TCliContext& aContext);

// An inclusive range of milliseconds given by --from and --length.
struct TEventRange {
  int32_t From = 0;
  int32_t Length = 0;
};
const std::vector<TCliOption>& EventRangeOptions();
TEventRange ParseEventRange(const TCliArgs& aArgs);

void AppendInteger(std::string& aOut, int64_t aValue);
