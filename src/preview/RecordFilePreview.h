#pragma once

#include <string>

// Shows the ECG of a record file in a modal preview window. The window appears at once; the file
// is opened on a worker and shown when it is open. Returns 0 when the user closed the window,
// 1 when the file could not be opened (after telling the user why).
int PreviewRecordFile(const std::string& aFileName);
