/*
 * Tests ReadInvInfoOfFile and the recorder helpers by writing record files with
 * dazi::SaveDaziRecord, reading them back and checking the TInvInfo fields. The fixture creates a
 * fresh temporary directory in SetUp and removes it in TearDown, so Save only works inside a test
 * body. The tests cover how header fields map into the descriptor, recorder fields chosen by
 * model, ids generated for records without one, failure handling for unreadable files, and a zero
 * sampling rate.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "readers/InvInfoReader.h"
#include "support/DaziWriter.h"

namespace {

class InvInfoReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the process id and the test name, so each test in each test process gets its
    // own directory, which TearDown deletes along with everything in it.
    fDir = std::filesystem::temp_directory_path() /
           ("nvinv-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(fDir);
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }

  // A record of aSamples ECG samples per channel with the given header.
  std::string Save(const std::string& aName, const dazi::THeaderParams& aHeader,
                   int64_t aSamples = 2500) {
    dazi::TRecordParams params;
    params.Header = aHeader;
    params.EcgSamples = aSamples;
    params.EcgItemSamples = 250;
    // Gives a known value for every channel and sample, for example 3 * 100 + 123 % 50 = 323 for
    // channel 3 at sample 123. Items of 250 samples split longer records into several ECG items.
    params.EcgSource = [](int32_t aChannel, int64_t aSample) {
      return static_cast<int16_t>(aChannel * 100 + aSample % 50);
    };
    const std::string file = (fDir / aName).string();
    dazi::SaveDaziRecord(file, params);
    return file;
  }

  std::filesystem::path fDir;
};

TEST_F(InvInfoReaderTest, FillsTheDescriptorFromTheRecordFile) {
  dazi::THeaderParams header;
  header.SampleRate = 250;
  header.ChannelCount = 8;
  header.LeadSystem = 2;
  header.ReconstructionMethod = 1;
  header.CableCode = 24;
  header.RecorderModel = "rx-170";
  header.RecorderSerial = "A.1";
  header.StartDateTime = EncodeDateTime(2021, 3, 5, 14, 7, 9, 120);
  header.RecordId = 0xFEDCBA9876543210ull;
  header.StopStatus = 3;
  header.SpecifiedDuration = 172800;
  header.StartCode = 2;
  header.Patient.Name = "Анна Б.";
  header.Patient.Gender = 1;
  header.Patient.Height = 165;
  header.Patient.Weight = 58;
  header.Patient.BirthYear = 1980;
  header.Patient.BirthMonth = 2;
  header.Patient.BirthDay = 29;
  header.Patient.Note = "Holter 48 h";
  header.Patient.Address = "Main st. 1";
  header.Patient.Doctor = "Dr. C";
  header.Patient.Organization = "Clinic";
  header.Patient.Phone = "555";  // not taken into the descriptor
  // 250 * 61 + 10 = 15260 samples at 250 Hz is 61.04 s, so the length check below shows that the
  // reader drops the part second rather than rounding it.
  const std::string file = Save("a.bse", header, 250 * 61 + 10);

  // The error text is preset so the check below can show that a successful read leaves it
  // unchanged.
  std::string error = "untouched";
  const TInvInfo info = ReadInvInfoOfFile(file, &error);
  EXPECT_EQ(error, "untouched");
  EXPECT_FALSE(info.HasError);
  EXPECT_EQ(info.FileName, file);
  // FileSize is expected to stay 0 after the read, even though the file has content.
  EXPECT_EQ(info.FileSize, 0);
  EXPECT_TRUE(info.hasECG);
  EXPECT_TRUE(info.hasECGFunction);
  EXPECT_FALSE(info.hasSpO2 || info.hasBP || info.hasSpiro || info.hasPM || info.hasSpO2Function ||
               info.hasBPFunction || info.hasSpiroFunction || info.hasPMFunction ||
               info.hasAAFunction || info.hasDicFunction);
  EXPECT_EQ(info.EcgMeasFreq, 250);
  // The header stores 8 channels, but with lead system 2 and reconstruction method 1 the
  // descriptor must report 12 channels with the monopolar lead system.
  EXPECT_EQ(info.EcgChannelCount, 12);
  EXPECT_EQ(info.OneMillivoltValue, 0.0f);
  EXPECT_EQ(info.EcgLeadSystem, esMonopolar);
  EXPECT_EQ(info.EcgLength, 61);  // whole seconds
  EXPECT_EQ(info.StartRecordTime, header.StartDateTime);
  EXPECT_EQ(info.CableCode, 24);
  EXPECT_EQ(info.StopStatus, 3);
  EXPECT_EQ(info.SpecifiedDuration, 172800);
  EXPECT_EQ(info.StartCode, 2);
  EXPECT_EQ(info.RecordId, 0xFEDCBA9876543210ull);
  EXPECT_EQ(info.PatientName, "Анна Б.");
  // Gender code 1 in the record must come out as gFemale.
  EXPECT_EQ(info.PatientGender, gFemale);
  EXPECT_EQ(info.PatientHeight, 165);
  EXPECT_EQ(info.PatientWeight, 58);
  // The separate day, month and year fields must combine into one encoded date, including the leap
  // day of 1980.
  EXPECT_EQ(info.PatientBirthDate, EncodeDate(1980, 2, 29));
  EXPECT_EQ(info.PatientNote, "Holter 48 h");
  EXPECT_EQ(info.PatientAddress, "Main st. 1");
  EXPECT_EQ(info.Doctor, "Dr. C");
  EXPECT_EQ(info.Organization, "Clinic");
  EXPECT_EQ(info.PatientPhone, "");
  EXPECT_EQ(info.RecorderModel, "rx-170");
  EXPECT_EQ(info.RecorderSerialNo, "A.1");
  // The memory size and the image name come from the model string, as the next test shows.
  EXPECT_EQ(info.RecoderMemory, 256);
  EXPECT_EQ(info.ImgResourceName, "rx-170");
}

// In these cases a model matching rx-170 in any letter case gives 256 and the others give 128. The
// image name keeps the letter case, turns dots into underscores and stays empty for an empty
// model.
TEST_F(InvInfoReaderTest, RecorderFieldsByModel) {
  struct Case {
    const char* Model;
    const char* Image;
    int64_t Memory;
  };
  for (const Case& c :
       {Case{"RX-170", "RX-170", 256}, Case{"Rx-170", "Rx-170", 256},
        Case{"RX-1.7.0", "RX-1_7_0", 128}, Case{"RX-1700", "RX-1700", 128}, Case{"", "", 128}}) {
    EXPECT_EQ(ImgResourceNameOf(c.Model), c.Image) << c.Model;
    EXPECT_EQ(RecorderMemoryOfModel(c.Model), c.Memory) << c.Model;
  }
}

TEST_F(InvInfoReaderTest, RecordWithoutIdGetsANewNonzeroOne) {
  dazi::THeaderParams header;
  header.RecordId = 0;
  const std::string file = Save("noid.bse", header);
  // A new id is the seconds plus less than 2^31, so the seconds part lies at most that far below.
  const uint64_t sample = NewRecordId();
  // Lower bound: one generated id minus the largest random part, clamped at 0 so the unsigned
  // subtraction cannot wrap around.
  const uint64_t before = sample > 2147483647ull ? sample - 2147483647ull : 0;
  const TInvInfo first = ReadInvInfoOfFile(file);
  const TInvInfo second = ReadInvInfoOfFile(file);
  EXPECT_FALSE(first.HasError);
  EXPECT_NE(first.RecordId, 0u);
  // Seconds of the local time since 1970 plus less than 2^31.
  EXPECT_GE(first.RecordId, before);
  // An id generated after both reads bounds the seconds part from above.
  EXPECT_LT(first.RecordId, NewRecordId() + 2147483647ull);
  EXPECT_NE(first.RecordId, second.RecordId);  // differs in all but 1 of 2^31 runs
}

TEST_F(InvInfoReaderTest, UnreadableFilesSetHasError) {
  const std::string good = Save("good.bse", {});
  std::vector<char> bytes(std::filesystem::file_size(good));
  std::ifstream(good, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  auto writeFile = [&](const std::string& aName, std::vector<char> aBytes) {
    std::ofstream(fDir / aName, std::ios::binary)
        .write(aBytes.data(), static_cast<std::streamsize>(aBytes.size()));
    return (fDir / aName).string();
  };
  std::vector<char> badSign = bytes;
  badSign[0] = 'X';
  // Four ways to fail: a missing file, a copy whose first signature byte is broken, a copy cut to
  // its first 4000 bytes, and an empty file.
  const std::vector<std::string> files = {
      (fDir / "missing.bse").string(),
      writeFile("sign.bse", badSign),
      writeFile("short.bse", std::vector<char>(bytes.begin(), bytes.begin() + 4000)),
      writeFile("empty.bse", {}),
  };
  for (const auto& file : files) {
    std::string error;
    const TInvInfo info = ReadInvInfoOfFile(file, &error);
    // Each failure must set HasError and an error text, still report the file name, and leave
    // decoded fields such as the rate and the patient name empty.
    EXPECT_TRUE(info.HasError) << file;
    EXPECT_NE(error, "") << file;
    EXPECT_EQ(info.FileName, file);
    EXPECT_EQ(info.EcgMeasFreq, 0) << file;
    EXPECT_EQ(info.PatientName, "") << file;
  }
}

TEST_F(InvInfoReaderTest, ZeroSamplingRateGivesZeroLength) {
  dazi::THeaderParams header;
  header.SampleRate = 0;
  const std::string file = Save("rate0.bse", header);
  const TInvInfo info = ReadInvInfoOfFile(file);
  // A zero rate leaves no way to turn samples into seconds, so the length must come back as 0.
  EXPECT_EQ(info.EcgMeasFreq, 0);
  EXPECT_EQ(info.EcgLength, 0);
}

}  // namespace
