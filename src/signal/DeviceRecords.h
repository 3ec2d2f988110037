#pragma once

#include <cstdint>

// What a recorder reports about itself: identification, ECG and Holter parameters, the state of a
// recording, battery and memory. The protocol carries them and the data processor shows them, so
// they are declared here, below both. Packed to the byte layout on the wire, little-endian.

#pragma pack(push, 1)

struct TDateRec {
  uint8_t day;
  uint8_t month;
  uint16_t year;
};

struct TTimeRec {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};

struct TDateTimeRec {
  uint8_t day;
  uint8_t month;
  uint16_t year;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};

struct TRecInfoRec {
  char rName[32];
  uint16_t rModel;
  uint8_t rModification;
  uint32_t rSerial;
  uint16_t rFWVersion;
  uint8_t rProtocolVersion;
  TDateRec rManufDate;
  uint16_t rFwEcgModuleVersion;
  uint8_t rEcgModuleProtoVersion;
  uint8_t rManufacturer;
};

struct TEcgParamsRec {
  uint16_t rMeasFreq;
  uint8_t rCableType;
  uint32_t rFilterCode;
  uint32_t rRecordDuration;
  uint8_t rElectrodeControlEnable;
  uint8_t rReconstructionMethod;
};

struct THolterParamsRec {
  uint16_t rMeasFreq;
  uint8_t rCableType;
  uint32_t rFilterCode;
  uint32_t rInvDuration;
  uint8_t rElectrodeControlEnable;
};

struct TRecordingState {
  TDateTimeRec rStartTime;
  uint32_t rDuration;
  uint8_t rStartCode;
};

struct TBatteryRec {
  uint16_t rVoltage;
  uint8_t rCharged;
  uint8_t rBattaryStatus;
};

struct TFileSystemInfoRec {
  uint64_t rCapacity;
  uint64_t rFreeSpace;
  int32_t rFilesCount;
};

#pragma pack(pop)

static_assert(sizeof(TDateRec) == 4 && sizeof(TTimeRec) == 3 && sizeof(TDateTimeRec) == 7);
static_assert(sizeof(TRecInfoRec) == 50 && sizeof(TEcgParamsRec) == 13);
static_assert(sizeof(THolterParamsRec) == 12 && sizeof(TRecordingState) == 12);
static_assert(sizeof(TBatteryRec) == 4 && sizeof(TFileSystemInfoRec) == 20);
