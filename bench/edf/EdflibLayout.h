#pragma once

#include <edflib.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "edf/EdfPlusRecordFile.h"

// Gives an EDF+ file that EDFlib writes the layout the export writes: data records of aDuration
// seconds, ECG signals of aSamplesPerRecord samples a record with the export's labels, digital
// and physical ranges, and annotation signals enough for aBusiestBeats beats in one data record
// (EDFlib keeps one annotation per annotation signal and data record).
inline void SetExportLayout(int aHandle, int aChannels, int aDuration, int aSamplesPerRecord,
                            double aUnitsPerMillivolt, TEcgLeadSystem aLeads,
                            int64_t aBusiestBeats) {
  const TEdfPlusRecordFile::TDigitalRange range =
      TEdfPlusRecordFile::DigitalRangeAtScale(aUnitsPerMillivolt);
  edf_set_datarecord_duration(aHandle, aDuration * 100000);
  edf_set_number_of_annotation_signals(
      aHandle, static_cast<int>(std::clamp<int64_t>(aBusiestBeats + 1, 1, 64)));
  for (int c = 0; c < aChannels; ++c) {
    edf_set_samplefrequency(aHandle, c, aSamplesPerRecord);
    edf_set_digital_maximum(aHandle, c, range.Max);
    edf_set_digital_minimum(aHandle, c, range.Min);
    edf_set_physical_maximum(aHandle, c, range.Max * 1000.0 / aUnitsPerMillivolt);
    edf_set_physical_minimum(aHandle, c, range.Min * 1000.0 / aUnitsPerMillivolt);
    edf_set_physical_dimension(aHandle, c, "uV");
    edf_set_label(aHandle, c, ("ECG " + EcgLeadName(aLeads, c)).c_str());
  }
}
