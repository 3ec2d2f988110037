/*
 * Tests for the EDF+ layer: the patient and recording identification subfields, dates not written
 * as DD-MMM-YYYY, the recording type held in the reserved field, and TALs encoded into and decoded
 * from the annotation signal. AnnotationBytes turns that signal's 16-bit samples back into bytes,
 * low byte first, so encoded TAL text can be compared directly. The last test drives
 * TEDFplusDocEx, which writes the header and appends records to a stream, then reads the stream
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "edf/EDFplus.h"
#include "platform/Stream.h"

namespace {

// A NaN duration makes a TAL without the \x15 duration part.
const double kNoDuration = std::numeric_limits<double>::quiet_NaN();

std::string AnnotationBytes(TEDFplusDoc& doc, size_t count) {
  const auto& samples = doc.RawDataRecord()[0][static_cast<size_t>(doc.AnnotationSignal())];
  std::string bytes;
  for (int16_t s : samples) {
    // Each sample carries two characters: the low byte first, then the high byte.
    bytes += static_cast<char>(static_cast<uint16_t>(s) & 0xFF);
    bytes += static_cast<char>(static_cast<uint16_t>(s) >> 8);
  }
  return bytes.substr(0, count);
}

TEST(EdfPlusDoc, PatientIdentification) {
  TEDFplusDoc doc;
  TLocalPatRecord pat;
  pat.HospitalCode = "X";
  pat.Sex = 'M';
  pat.Name = "Test Patient";
  pat.UseDateTime = true;
  pat.dBirthDate = EncodeDate(1951, 5, 2);
  doc.SetdLocalPatID(pat);
  // Spaces in the name become underscores and the birth date is written as DD-MMM-YYYY; reading
  // back turns the underscores into spaces again.
  EXPECT_EQ(doc.LocalPatID(), "X M 02-MAY-1951 Test_Patient");
  EXPECT_EQ(doc.header().substr(8, 29), "X M 02-MAY-1951 Test_Patient ");

  const TLocalPatRecord back = doc.dLocalPatID();
  EXPECT_EQ(back.Name, "Test Patient");
  EXPECT_EQ(back.Sex, 'M');
  EXPECT_EQ(back.dBirthDate, EncodeDate(1951, 5, 2));
  EXPECT_EQ(doc.StatusCode(), 0);

  // "X M 02-MAY-1951 " is 16 characters, so a 70-character name gives 86, more than the 80-byte
  // field. The setter answers with status 3 and an empty field.
  pat.Name = std::string(70, 'n');
  doc.SetdLocalPatID(pat);
  EXPECT_EQ(doc.StatusCode(), 3);
  EXPECT_EQ(doc.LocalPatID(), "");
}

TEST(EdfPlusDoc, RecordingIdentification) {
  TEDFplusDoc doc;
  TLocalRecRecord rec;
  rec.UseDateTime = true;
  rec.dStartDate = EncodeDate(2025, 11, 30);
  rec.HospitalAdminCode = "1234";
  rec.InvestigatorID = "X";
  rec.Equipment = "NV 200_SN42";
  doc.SetdLocalRecID(rec);
  // The equipment's space becomes an underscore in the header, and the read-back record has spaces
  // again.
  EXPECT_EQ(doc.LocalRecID(), "Startdate 30-NOV-2025 1234 X NV_200_SN42");
  const TLocalRecRecord back = doc.dLocalRecID();
  EXPECT_EQ(back.dStartDate, EncodeDate(2025, 11, 30));
  EXPECT_EQ(back.HospitalAdminCode, "1234");
  EXPECT_EQ(back.Equipment, "NV 200 SN42");
}

TEST(EdfPlusDoc, DatesNotInTheStandardFormAreTakenApartByPosition) {
  struct Case {
    const char* text;
    TDateTime date;
    int status;
  };
  // Parts that parse are kept. A part that does not parse falls back (day and month to 1, year to
  // 1980 in these cases) and sets status 12. A lowercase month is still accepted.
  const Case cases[] = {
      {"X M 07-feb-2001 N", EncodeDate(2001, 2, 7), 0},
      {"X M 7-FEB-2001 N", EncodeDate(2001, 1, 1), 12},
      {"X M 07-FEB-2001 N", EncodeDate(2001, 2, 7), 0},
      {"X M ab-FEB-2001 N", EncodeDate(2001, 2, 1), 12},
      {"X M 07-FEB-xx N", EncodeDate(1980, 2, 7), 12},
  };
  for (const Case& c : cases) {
    TEDFplusDoc doc;
    doc.SetLocalPatID(c.text);
    EXPECT_EQ(doc.dLocalPatID().dBirthDate, c.date) << c.text;
    EXPECT_EQ(doc.StatusCode(), c.status) << c.text;
  }
}

TEST(EdfPlusDoc, RecordingTypeLivesInTheReservedField) {
  TEDFplusDoc doc;
  EXPECT_EQ(doc.RecordingType(), EDF_U);
  doc.SetRecordingType(EDF_C);
  // The reserved field is 44 bytes at offset 192, so "EDF+C" is padded with 39 spaces; "edf+d"
  // shows that the type is read without regard to case.
  EXPECT_EQ(doc.header().substr(192, 44), "EDF+C" + std::string(39, ' '));
  EXPECT_EQ(doc.RecordingType(), EDF_C);
  doc.SetReserved("edf+d");
  EXPECT_EQ(doc.RecordingType(), EDF_D);
}

TEST(EdfPlusDoc, EncodesTalsIntoTheAnnotationSignal) {
  TEDFplusDoc doc;
  doc.SetiNumOfSignals(1);
  doc.SetSignalLabel(0, "EDF Annotations");
  doc.SetiNumOfSamples(0, 16);
  doc.ClearAnnotation(0);
  doc.AddAnnotation(0, {0, kNoDuration, {}});
  doc.AddAnnotation(0, {1.25, kNoDuration, {"QRS"}});
  // A TAL is the signed onset, then each annotation followed by \x14, then \0. The first TAL has
  // no annotation text, which gives "+0\x14\x14\0". 16 samples hold 32 bytes, and the unused rest
  // stays zero.
  const std::string expected =
      std::string("+0\x14\x14\0", 5) + std::string("+1.25\x14QRS\x14\0", 11);
  EXPECT_EQ(AnnotationBytes(doc, 32), expected + std::string(32 - expected.size(), '\0'));

  const auto tals = doc.Annotations(0);
  ASSERT_EQ(tals.size(), 2u);
  // The record start is the onset of the first TAL, the time-keeping one.
  EXPECT_EQ(doc.RecordStart(0), 0);
  EXPECT_TRUE(tals[0].comment.empty());
  EXPECT_EQ(tals[1].onset, 1.25);
  EXPECT_TRUE(std::isnan(tals[1].duration));
  EXPECT_EQ(tals[1].comment, std::vector<std::string>{"QRS"});

  // Clearing zeroes the bytes and starts a new time-keeping TAL.
  doc.ClearAnnotation(0);
  EXPECT_EQ(AnnotationBytes(doc, 32), std::string(32, '\0'));
  doc.AddAnnotation(0, {19, kNoDuration, {}});
  // After clearing, the first TAL added again becomes the time-keeping one, so its onset 19 sets
  // the record start.
  EXPECT_EQ(doc.RecordStart(0), 19);
}

TEST(EdfPlusDoc, DurationsFollowTheOnsetAndLongListsLengthenTheSignal) {
  TEDFplusDoc doc;
  doc.SetiNumOfSignals(1);
  doc.SetSignalLabel(0, "EDF Annotations");
  doc.SetiNumOfSamples(0, 4);
  doc.ClearAnnotation(0);
  doc.AddAnnotation(0, {0, kNoDuration, {}});
  doc.AddAnnotation(0, {-0.5, 2.5, {"Event one", "two"}});
  // 4 samples hold only 8 bytes, but these TALs need 29. Reading 29 bytes here shows the signal
  // was lengthened. A negative onset keeps its own sign instead of a "+".
  EXPECT_EQ(AnnotationBytes(doc, 100).substr(5, 24), std::string("-0.5\x15"
                                                                 "2.5\x14"
                                                                 "Event one\x14two\x14\0",
                                                                 24));
  const auto tals = doc.Annotations(0);
  ASSERT_EQ(tals.size(), 2u);
  EXPECT_EQ(tals[1].onset, -0.5);
  EXPECT_EQ(tals[1].duration, 2.5);
  EXPECT_EQ(tals[1].comment, (std::vector<std::string>{"Event one", "two"}));
  EXPECT_EQ(doc.Annotation(0, 1).comment.size(), 2u);
  // Asking for a TAL past the last one gives a NaN onset.
  EXPECT_TRUE(std::isnan(doc.Annotation(0, 2).onset));
}

TEST(EdfPlusDoc, AddingAnAnnotationSignalWhenNoneExists) {
  TEDFplusDoc doc;
  doc.SetiNumOfSignals(1);
  doc.SetSignalLabel(0, "ECG");
  // No signal is labelled "EDF Annotations", so adding a TAL appends one as signal 1.
  doc.AddAnnotation(0, {0, kNoDuration, {}});
  EXPECT_EQ(doc.iNumOfSignals(), 2);
  EXPECT_EQ(doc.SignalLabel(1), "EDF Annotations");
  EXPECT_EQ(doc.RecordStart(0), 0);
}

TEST(EdfPlusDocEx, WritesTheHeaderAndAppendsRecords) {
  TMemoryStream stream;
  TEDFplusDocEx doc(stream, true);
  // Right after construction, the stream already holds the 256-byte header of an empty document.
  EXPECT_EQ(stream.Size(), 256);
  doc.SetiNumOfSignals(2);
  doc.SetiNumOfSamples(0, 3);
  doc.SetSignalLabel(1, "EDF Annotations");
  doc.SetiNumOfSamples(1, 2);
  doc.UpdateHeader();
  EXPECT_EQ(stream.Position(), 768);
  doc.RawDataRecord()[0][0] = {1, -2, 0x1234};
  doc.ClearAnnotation(0);
  doc.AddAnnotation(0, {0, kNoDuration, {}});
  doc.AppendDataRecord();
  // One record is 3 + 2 samples × 2 bytes = 10 bytes. Samples are little-endian (−2 gives FE FF,
  // 0x1234 gives 34 12), and the annotation's 4 bytes hold "+0\x14\x14".
  ASSERT_EQ(stream.Size(), 768 + 10);
  const uint8_t* data = stream.Memory() + 768;
  EXPECT_EQ(std::vector<uint8_t>(data, data + 10),
            (std::vector<uint8_t>{1, 0, 0xFE, 0xFF, 0x34, 0x12, '+', '0', 20, 20}));

  TEDFplusDocEx reader(stream, false);
  EXPECT_EQ(reader.StatusCode(), 0);
  EXPECT_EQ(reader.iNumOfSignals(), 2);
  EXPECT_EQ(reader.iNumOfSamples(0), 3);

  TMemoryStream empty;
  TEDFplusDocEx emptyReader(empty, false);
  // An empty stream gives the same status 7 as the empty input in the EDF document tests;
  // appending afterwards gives status 6 and writes nothing.
  EXPECT_EQ(emptyReader.StatusCode(), 7);
  emptyReader.AppendDataRecord();
  EXPECT_EQ(emptyReader.StatusCode(), 6);
  EXPECT_EQ(empty.Size(), 0);
}

}  // namespace
