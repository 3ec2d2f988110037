/*
 * Base recorder behaviour that reports nothing: empty texts, zero capacity, no preview, an
 * inactive port and requests that do nothing. Only the log level and log event are stored, and
 * assigning the event calls UpdateLogEvent afterwards.
 */
#include "signal/DataProcessor.h"

std::string TDataProcessor::GetRecorderModel() {
  return {};
}
std::string TDataProcessor::GetRecorderSerialNo() {
  return {};
}
int64_t TDataProcessor::GetFlashCapacity() {
  return 0;
}
void TDataProcessor::UpdateLogEvent() {}
void TDataProcessor::SetLogLevel(int32_t Value) {
  fLogLevel = Value;
}
void TDataProcessor::GetRecorderInfo() {}
std::unique_ptr<TStream> TDataProcessor::GetRecordPreview(const TFileInfo&) {
  return nullptr;
}
void TDataProcessor::GetRecordFile(const TFileInfo&, const std::string&) {}
void TDataProcessor::OpenPort() {}
void TDataProcessor::ClosePort() {}
bool TDataProcessor::PortActive() {
  return false;
}
std::string TDataProcessor::PortAddress() {
  return {};
}

void TDataProcessor::SetOnLogEvent(TnvLogEvent Value) {
  fOnLogEvent = std::move(Value);
  UpdateLogEvent();
}
