/*
 * Tests for the EDF document class. They cover a fresh header's fixed fields and size, how the
 * signal count resizes the header, which setters refuse values and with what status code,
 * two-digit dates and times, and reading back a file made by the EDF+ writer. WriteTwoSignalFile
 * produces real writer output in a memory stream, and Load feeds those bytes back through
 * ReadFromStream. The damaged-input cases cut that same output short or overwrite it at known
 * header offsets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "edf/EDF.h"
#include "edf/EDFplus.h"
#include "platform/Stream.h"

namespace {

// A two-signal document with one data record written to a memory stream.
std::string WriteTwoSignalFile() {
  TMemoryStream stream;
  TEDFplusDocEx doc(stream, true);
  // Two signals of 4 samples each in a 1-second record. Digital range ±2000 maps to physical
  // ±4000, so each raw unit is worth 2 physical units.
  doc.SetiNumOfSignals(2);
  doc.SetiDurationOfData(1);
  for (int s = 0; s < 2; ++s) {
    doc.SetSignalLabel(s, s == 0 ? "ECG Ch1" : "ECG Ch2");
    doc.SetiNumOfSamples(s, 4);
    doc.SetidigMin(s, -2000);
    doc.SetidigMax(s, 2000);
    doc.SetePhysMin(s, -4000);
    doc.SetePhysMax(s, 4000);
  }
  doc.SetiNumOfDataRecs(1);
  // Writes the 768-byte header (256 fixed bytes plus 256 per signal) before any record is
  // appended.
  doc.UpdateHeader();
  // The raw record is indexed by record and then signal, and each vector must hold the 4 samples
  // set above.
  doc.RawDataRecord()[0][0] = {-2000, 0, 1, 2000};
  doc.RawDataRecord()[0][1] = {5, 6, 7, -8};
  doc.AppendDataRecord();
  // The stream holds 768 header bytes plus 2 signals × 4 samples × 2 bytes, which is 784, matching
  // TotalSize in the read test.
  return {reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())};
}

void Load(TEDFDoc& doc, const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Rewinds so that reading starts at the version field rather than at the end of what was just
  // written.
  stream.SetPosition(0);
  doc.ReadFromStream(stream);
}

TEST(EdfDoc, NewDocumentHeader) {
  TEDFDoc doc;
  const std::string& header = doc.header();
  // A new document has no signals, so only the fixed 256-byte part exists.
  ASSERT_EQ(header.size(), 256u);
  EXPECT_EQ(header.substr(0, 8), "0       ");
  EXPECT_EQ(header.substr(168, 8), "01.01.85");
  EXPECT_EQ(header.substr(176, 8), "00.00.00");
  EXPECT_EQ(header.substr(184, 8), "256     ");
  // The data record count starts as -1, the same text the "zero data records" case below leaves
  // behind.
  EXPECT_EQ(header.substr(236, 8), "-1      ");
  EXPECT_EQ(doc.iNumOfBytes(), 256);
  EXPECT_EQ(doc.StatusCode(), 0);
}

TEST(EdfDoc, SignalCountSizesTheHeader) {
  TEDFDoc doc;
  doc.SetiNumOfSignals(2);
  // 256 + 2 × 256 = 768, and the byte-count field mirrors that number as text.
  EXPECT_EQ(doc.header().size(), 768u);
  EXPECT_EQ(doc.NumOfBytes(), "768");
  doc.SetSignalLabel(1, "ABCDEFGHIJKLMNOPQRST");
  // The label field is 16 bytes, so the 20-character label is cut. Signal 1's label follows signal
  // 0's, at offset 256 + 16.
  EXPECT_EQ(doc.SignalLabel(1), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(doc.header().substr(256 + 16, 16), "ABCDEFGHIJKLMNOP");
  doc.SetePhysMin(0, -1999.51171875);
  // Physical values go into an 8-character field, so -1999.51171875 keeps only "-1999.51".
  EXPECT_EQ(doc.PhysMin(0), "-1999.51");
  // Fewer signals leave a header of exactly that many signal slots.
  doc.SetiNumOfSignals(1);
  EXPECT_EQ(doc.header().size(), 512u);
  EXPECT_EQ(doc.iNumOfBytes(), 512);
}

TEST(EdfDoc, SettersRefuseBadValuesWithAStatus) {
  struct Case {
    const char* name;
    std::function<void(TEDFDoc&)> action;
    int status;
    std::function<bool(TEDFDoc&)> check;
  };
  // Each case runs on a fresh two-signal document and then checks both the status left behind and
  // what the field holds. For example, 100000000 has 9 digits, one more than the 8-character
  // field, so the setter gives status 10 and the field reads "NAN".
  const Case cases[] = {
      {"zero data records", [](TEDFDoc& d) { d.SetiNumOfDataRecs(0); }, 0,
       [](TEDFDoc& d) { return d.NumOfDataRecs() == "-1"; }},
      {"too many data records", [](TEDFDoc& d) { d.SetiNumOfDataRecs(100000000); }, 10,
       [](TEDFDoc& d) { return d.NumOfDataRecs() == "NAN"; }},
      {"too many signals", [](TEDFDoc& d) { d.SetiNumOfSignals(10000); }, 10,
       [](TEDFDoc& d) { return d.NumOfSignals() == "NAN"; }},
      {"signal index past the count", [](TEDFDoc& d) { d.SetSignalLabel(2, "x"); }, 10,
       [](TEDFDoc& d) { return d.header().size() == 768; }},
      {"physical value out of range", [](TEDFDoc& d) { d.SetePhysMax(0, 1e9); }, 10,
       [](TEDFDoc& d) { return d.PhysMax(0) == "NAN"; }},
      {"digital maximum not above minimum",
       [](TEDFDoc& d) {
         d.SetidigMin(0, 100);
         d.SetidigMax(0, 100);
       },
       3, [](TEDFDoc& d) { return d.digMax(0).empty(); }},
      {"start date not 8 characters", [](TEDFDoc& d) { d.SetStartDate("1.1.85"); }, 9,
       [](TEDFDoc& d) { return d.StartDate().empty(); }},
      {"start time not 8 characters", [](TEDFDoc& d) { d.SetStartTime("10.00"); }, 9,
       [](TEDFDoc& d) { return d.StartTime().empty(); }},
      {"number that is not one",
       [](TEDFDoc& d) {
         // The text is stored as given; status 12 appears only once it is read back as a number.
         d.SetDurationOfData("abc");
         d.iDurationOfData();
       },
       12, [](TEDFDoc&) { return true; }},
  };
  for (const Case& c : cases) {
    TEDFDoc doc;
    doc.SetiNumOfSignals(2);
    c.action(doc);
    EXPECT_EQ(doc.StatusCode(), c.status) << c.name;
    EXPECT_TRUE(c.check(doc)) << c.name;
  }
}

TEST(EdfDoc, DatesAndTimesUseTwoDigitYears) {
  TEDFDoc doc;
  // Years are kept as two digits. As the asserts below show, 85 reads as 1985 and 84 as 2084, and
  // an unreadable day gives date 0 with status 12.
  doc.SetdStartDate(EncodeDate(2024, 3, 7));
  doc.SetdStartTime(EncodeTime(9, 5, 59, 0));
  EXPECT_EQ(doc.StartDate(), "07.03.24");
  EXPECT_EQ(doc.StartTime(), "09.05.59");
  EXPECT_EQ(doc.dStartDate(), EncodeDate(2024, 3, 7));
  EXPECT_DOUBLE_EQ(doc.dStartTime(), EncodeTime(9, 5, 59, 0));
  doc.SetStartDate("31.12.85");
  EXPECT_EQ(doc.dStartDate(), EncodeDate(1985, 12, 31));
  doc.SetStartDate("01.01.84");
  EXPECT_EQ(doc.dStartDate(), EncodeDate(2084, 1, 1));
  doc.SetStartDate("xx.01.84");
  EXPECT_EQ(doc.dStartDate(), 0);
  EXPECT_EQ(doc.StatusCode(), 12);
}

TEST(EdfDoc, ReadsHeaderAndScaledSamplesBack) {
  TEDFDoc doc;
  Load(doc, WriteTwoSignalFile());
  EXPECT_EQ(doc.StatusCode(), 0);
  EXPECT_EQ(doc.iNumOfSignals(), 2);
  EXPECT_EQ(doc.SignalLabel(1), "ECG Ch2");
  EXPECT_EQ(doc.iNumOfDataRecs(), 1);
  EXPECT_EQ(doc.TotalSize(), 768 + 16);
  EXPECT_EQ(doc.DataSize(), 16);
  ASSERT_EQ(doc.RawDataRecord().size(), 1u);
  EXPECT_EQ(doc.RawDataRecord()[0][1], (std::vector<int16_t>{5, 6, 7, -8}));
  // (4000 − (−4000)) / (2000 − (−2000)) = 2, so raw −2000 scales to −4000 and raw 1 scales to 2.
  // In a 1-second record of 4 samples, sample 2 falls at 0.5 s.
  EXPECT_DOUBLE_EQ(doc.AdjustmentFactor(0), 2.0);
  EXPECT_FLOAT_EQ(doc.Scaled(0, 0, 0), -4000.0f);
  EXPECT_FLOAT_EQ(doc.Scaled(0, 0, 2), 2.0f);
  EXPECT_FLOAT_EQ(doc.ScaledDataRecord()[0][0][3], 4000.0f);
  EXPECT_EQ(doc.UnScaled(0, 0, 2), 1);
  EXPECT_DOUBLE_EQ(doc.TimePoint(0, 2), 0.5);
  EXPECT_DOUBLE_EQ(doc.RecordingTime(), 1.0);
}

TEST(EdfDoc, ScalingWithoutADigitalRangeIsNaN) {
  TEDFDoc doc;
  doc.SetiNumOfSignals(1);
  doc.SetidigMin(0, 5);
  // The integer setter refuses a maximum that is not above the minimum (status 3 above). The text
  // setter stores "5", which leaves a zero-width digital range that the factor then divides by.
  doc.SetdigMax(0, "5");
  EXPECT_TRUE(std::isnan(doc.AdjustmentFactor(0)));
}

TEST(EdfDoc, DamagedInputGivesAStatusAndBoundedBuffers) {
  const std::string good = WriteTwoSignalFile();
  auto patched = [&](size_t offset, const std::string& text) {
    std::string bytes = good;
    bytes.replace(offset, text.size(), text);
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    size_t records;
  };
  // Offsets 0, 236 and 252 are the version, record count and signal count fields. 256 + 2 × 216 is
  // signal 0's sample count, since with 2 signals the per-signal fields before it take 216 bytes
  // per signal. The last two cases show that only the records actually present are loaded.
  const Case cases[] = {
      {"empty", "", 7, 0},
      {"wrong version", patched(0, "1"), 4, 0},
      {"header only", good.substr(0, 768), 5, 0},
      {"cut inside the signal header", good.substr(0, 600), 11, 0},
      {"signal count not a number", patched(252, "ab  "), 12, 0},
      // Claims far more records and samples than the data holds: only what is there is loaded.
      {"huge record count", patched(236, "99999999"), 0, 1},
      {"huge sample count", patched(256 + 2 * 216, "99999999"), 0, 0},
  };
  for (const Case& c : cases) {
    TEDFDoc doc;
    Load(doc, c.bytes);
    EXPECT_EQ(doc.StatusCode(), c.status) << c.name;
    EXPECT_EQ(doc.RawDataRecord().size(), c.records) << c.name;
  }
}

}  // namespace
