#pragma once

#include <cstdint>

#include "signal/DeviceRecords.h"

// Record types (first payload byte), command codes, mode numbers and the file-information record
// of the recorder protocol. All numbers are little-endian; the record is packed to its byte layout
// on the wire. The records a recorder reports about itself are in signal/DeviceRecords.h.

constexpr uint8_t cTypeCommand = 0x1A;
constexpr uint8_t cRecInfoRecType = 0xA5;
constexpr uint8_t cTypeBatteryInfo = 0xA6;
constexpr uint8_t cTypeEvent = 0xA8;
constexpr uint8_t cTypeFileInfo = 0xAB;
constexpr uint8_t cTypeData = 0xAE;
constexpr uint8_t cTypeOperationMode = 0xAF;
constexpr uint8_t cTypeResCodeRs = 0xB3;
constexpr uint8_t cTypeRecordingState = 0xC0;
constexpr uint8_t cTypeEcgParams = 0xC1;
constexpr uint8_t cTypeFileSystemInfo = 0xC5;
constexpr uint8_t cTypeGetFilePortion = 0xC6;
constexpr uint8_t cTypeHolterParams = 0xCA;
constexpr uint8_t cTypeGetHolterFileList = 0xCB;

constexpr uint16_t cCmdGetRecordingState = 0x50;
constexpr uint16_t cCmdGetEcgParams = 0x51;
constexpr uint16_t cCmdGetFileSystemInfo = 0x55;
constexpr uint16_t cCmdGetHolterParams = 0x5B;
constexpr uint16_t cCmdStopRecording = 0x5C;
constexpr uint16_t cCmdGetRecInfo = 0x69;
constexpr uint16_t cCmdGetBatteryInfo = 0x6A;
constexpr uint16_t cCmdGetOperationMode = 0x6C;

constexpr uint8_t cResCodeOk = 0x11;

// The operation mode in which a recorder keeps a Holter investigation.
constexpr int32_t cHolterOperationMode = 5;

// Numbered jobs of the communicator's queue.
constexpr int32_t cModeGetRecInfo = 2;
constexpr int32_t cModeGetFile = 17;
constexpr int32_t cModeGetFilePortion = 18;
constexpr int32_t cModeGetHolterFileList = 19;
constexpr int32_t cModeStopRecording = 26;
constexpr int32_t cModeSetOperationMode = 28;

#pragma pack(push, 1)

// The file-information record that answers a file-list request.
struct TFileInfoRec {
  char rName[32];
  uint32_t rSize;
  TDateTimeRec rTime;
};

#pragma pack(pop)

static_assert(sizeof(TFileInfoRec) == 43);

// Model capabilities by numeric model code.
bool ModelSupportsHolter(uint16_t model);
bool ModelSupportsSaveParams(uint16_t model);
bool ModelSupportsCompressEcg(uint16_t model);
