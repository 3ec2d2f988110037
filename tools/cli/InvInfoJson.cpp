/*
 * Turns the record descriptor and its enumeration and date fields into JSON values for the
 * commands' output. DateTimeJson gives null for a zero date-time and ISO text otherwise, and
 * LeadSystemName and GenderName give the words used both here and in the info command's summary.
 * InvInfoToJson builds one object with a member for each descriptor field, named after the field
 * and added in a fixed order, so every run prints the same keys in the same order.
 */
#include "InvInfoJson.h"

TJsonValue DateTimeJson(TDateTime aValue) {
  // A zero date-time is treated as unset and becomes JSON null rather than a date.
  if (aValue == 0) return nullptr;
  return DateTimeToIso(aValue);
}

const char* LeadSystemName(TEcgLeadSystem aValue) {
  // Only esMonopolar gives "monopolar"; every other value of the enumeration prints as "bipolar".
  return aValue == esMonopolar ? "monopolar" : "bipolar";
}

const char* GenderName(TGender aValue) {
  // As with the lead system, only gFemale is tested, so any other value prints as "male".
  return aValue == gFemale ? "female" : "male";
}

TJsonValue InvInfoToJson(const TInvInfo& aInfo) {
  // TJsonValue::Add appends members in call order, so this chain fixes the key order of the
  // "descriptor" object that info prints with --json or --all.
  TJsonValue json = TJsonValue::Object();
  json.Add("FileName", aInfo.FileName)
      .Add("FileSize", aInfo.FileSize)
      .Add("HasError", aInfo.HasError)
      .Add("EcgMeasFreq", aInfo.EcgMeasFreq)
      .Add("EcgChannelCount", aInfo.EcgChannelCount)
      .Add("OneMillivoltValue", aInfo.OneMillivoltValue)
      .Add("EcgLeadSystem", LeadSystemName(aInfo.EcgLeadSystem))
      .Add("EcgLength", aInfo.EcgLength)
      .Add("StartRecordTime", DateTimeJson(aInfo.StartRecordTime))
      .Add("RecorderModel", aInfo.RecorderModel)
      .Add("RecorderSerialNo", aInfo.RecorderSerialNo)
      .Add("PatientName", aInfo.PatientName)
      .Add("PatientBirthDate", DateTimeJson(aInfo.PatientBirthDate))
      .Add("PatientGender", GenderName(aInfo.PatientGender))
      .Add("PatientHeight", aInfo.PatientHeight)
      .Add("PatientWeight", aInfo.PatientWeight)
      .Add("PatientNote", aInfo.PatientNote)
      .Add("PatientIdCode", aInfo.PatientIdCode)
      .Add("PatientAddress", aInfo.PatientAddress)
      .Add("PatientPhone", aInfo.PatientPhone)
      .Add("PatientEmail", aInfo.PatientEmail)
      .Add("Doctor", aInfo.Doctor)
      .Add("Organization", aInfo.Organization)
      .Add("OrganizationAddress", aInfo.OrganizationAddress)
      .Add("OrganizationPhone", aInfo.OrganizationPhone)
      .Add("OrganizationEmail", aInfo.OrganizationEmail)
      .Add("RecordId", aInfo.RecordId)
      .Add("CableCode", aInfo.CableCode)
      .Add("StopStatus", aInfo.StopStatus)
      .Add("SpecifiedDuration", aInfo.SpecifiedDuration)
      .Add("StartCode", aInfo.StartCode)
      .Add("hasECG", aInfo.hasECG)
      .Add("hasSpO2", aInfo.hasSpO2)
      .Add("hasBP", aInfo.hasBP)
      .Add("hasSpiro", aInfo.hasSpiro)
      .Add("hasPM", aInfo.hasPM)
      .Add("hasECGFunction", aInfo.hasECGFunction)
      .Add("hasSpO2Function", aInfo.hasSpO2Function)
      .Add("hasBPFunction", aInfo.hasBPFunction)
      .Add("hasSpiroFunction", aInfo.hasSpiroFunction)
      .Add("hasPMFunction", aInfo.hasPMFunction)
      .Add("hasAAFunction", aInfo.hasAAFunction)
      .Add("hasDicFunction", aInfo.hasDicFunction)
      .Add("RecoderMemory", aInfo.RecoderMemory)
      .Add("ImgResourceName", aInfo.ImgResourceName);
  return json;
}
