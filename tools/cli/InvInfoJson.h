#pragma once

#include "Json.h"
#include "platform/DateTime.h"
#include "readers/InvestigationInfo.h"
#include "signal/EcgSignal.h"

// Output forms shared by the commands: date-times as local "YYYY-MM-DDTHH:MM:SS.zzz" or null
// for a zero date-time, enumeration values as lower-case words.
TJsonValue DateTimeJson(TDateTime aValue);
const char* LeadSystemName(TEcgLeadSystem aValue);
const char* GenderName(TGender aValue);

// The record descriptor as a JSON object, fields in declaration order under their own names.
TJsonValue InvInfoToJson(const TInvInfo& aInfo);
