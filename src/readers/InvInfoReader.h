#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "container/DaziRecordFile.h"
#include "readers/InvestigationInfo.h"

// Filling record descriptors from record files, shared by the reader controls
// and the command-line program.

// Opens a record file by name as a listing does: read-only, other processes may
// read it but not write it. Raises when the file cannot be opened or is not a
// record file.
std::unique_ptr<TDaziRecordFile> OpenRecordFileForReading(const std::string& aFileName);

// What every reader control fills from an open record file: presence flags,
// signal and recording fields, the length in whole seconds, the record id (a
// new nonzero one for id 0) and the patient fields. Raises on failure, leaving
// the fields filled so far.
void ReadCommonInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo);

// RecorderModel, RecorderSerialNo, ImgResourceName and RecoderMemory from the
// model and serial number stored in the record file.
void ReadRecorderInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo);

// The descriptor as the USB reader control fills it: the common part, then the
// recorder fields. A failure sets HasError, keeps the fields filled so far and
// returns false with the message in aError (when given).
bool ReadInvInfo(TDaziRecordFile& aFile, TInvInfo& aInfo, std::string* aError = nullptr);

// The descriptor of a record file in an archive folder: FileName, then
// ReadInvInfo over the opened file; any failure, opening included, sets
// HasError.
TInvInfo ReadInvInfoOfFile(const std::string& aFileName, std::string* aError = nullptr);

// The model with every "." replaced by "_".
std::string ImgResourceNameOf(const std::string& aModel);
// Recorder memory in MB: 256 for the model "RX-170" (any case), 128 for every
// other.
int64_t RecorderMemoryOfModel(const std::string& aModel);
// An identifier for a record that has none: the local date and time as seconds
// since 1970-01-01 00:00 (taken as if it were UTC) plus a pseudo-random number
// from 0 to 2147483646.
uint64_t NewRecordId();
