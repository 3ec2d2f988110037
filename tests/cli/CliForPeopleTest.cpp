// What a person reads from nvreader-cli, and that the --json outputs scripts rely on stay as they
// were.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliRunner.h"
#include "platform/DateTime.h"
#include "support/DaziWriter.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Replaced(std::string aText, const std::string& aFrom, const std::string& aTo) {
  for (size_t at = 0; (at = aText.find(aFrom, at)) != std::string::npos; at += aTo.size())
    aText.replace(at, aFrom.size(), aTo);
  return aText;
}

// A folder of records as a memory-card copy holds them: a record with a patient name, one without,
// a damaged one; beside it an empty folder and a settings file naming the records folder as an
// archive path. The records' contents are fixed, so the outputs are too.
class CliForPeople : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/nvcli-people-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    sRoot = pattern;
    fs::create_directories(sRoot / "records");
    fs::create_directories(sRoot / "empty");

    dazi::TRecordParams named;
    named.Header.SampleRate = 50;
    named.Header.ChannelCount = 1;
    named.Header.RecordId = 4242;
    named.Header.RecorderSerial = "N0042";
    named.Header.Patient.Name = "Anna Berg";
    named.Header.Patient.BirthYear = 1956;
    named.Header.Patient.BirthMonth = 6;
    named.Header.Patient.BirthDay = 14;
    named.EcgSamples = 3725 * 50;  // 1 h 2 min 5 s
    named.EcgSource = [](int32_t, int64_t aSample) { return static_cast<int16_t>(aSample % 200); };
    dazi::SaveDaziRecord((sRoot / "records" / "named.bse").string(), named);

    dazi::TRecordParams unnamed;
    unnamed.Header.SampleRate = 50;
    unnamed.Header.ChannelCount = 2;
    unnamed.Header.LeadSystem = 2;
    unnamed.Header.RecordId = 4243;
    unnamed.Header.StartDateTime = EncodeDateTime(2025, 11, 30, 23, 5, 9, 0);
    unnamed.EcgSamples = 600 * 50;
    unnamed.EcgSource = [](int32_t aChannel, int64_t) { return static_cast<int16_t>(aChannel); };
    dazi::SaveDaziRecord((sRoot / "records" / "unnamed.bse").string(), unnamed);

    // Cut after the header: a record without ECG. And one whose meta-seek table is overwritten.
    const std::string whole = ReadText(sRoot / "records" / "named.bse");
    std::ofstream(sRoot / "records" / "cut.bse", std::ios::binary) << whole.substr(0, 5000);
    std::string damaged = whole;
    damaged.replace(15, 150, 150, '\xFF');
    std::ofstream(sRoot / "records" / "damaged.bse", std::ios::binary) << damaged;

    std::ofstream(sRoot / "user.reg", std::ios::binary)
        << "REGEDIT4\n\n"
           "[HKEY_CURRENT_USER\\SOFTWARE\\Brennic\\Norvik\\V200\\Reader\\KSArchDefs\\AD00001]\n"
           "\"Title\"=\"\"\n\"Path\"=\""
        << (sRoot / "records/").string() << "\"\n";
    setenv("NVREADER_USER_REG", (sRoot / "user.reg").c_str(), 1);
    setenv("NVREADER_LIBUSB", (sRoot / "missing" / "libusb-0.1.so.4").c_str(), 1);
  }
  static void TearDownTestSuite() {
    unsetenv("NVREADER_USER_REG");
    unsetenv("NVREADER_LIBUSB");
    fs::remove_all(sRoot);
  }

  static std::string At(const std::string& aName) { return (sRoot / aName).string(); }

  static fs::path sRoot;
};

fs::path CliForPeople::sRoot;

// Every --json output of the program on these records, as it was before the outputs for people
// were added (the files under data/, with @DIR@ for the fixture's folder).
TEST_F(CliForPeople, JsonOutputsAreUnchanged) {
  struct Case {
    std::vector<std::string> Args;
    const char* Expected;
    int Status;
  };
  const std::vector<Case> cases = {
      {{"info", At("records/named.bse"), "--json"}, "info-named.json", 0},
      {{"info", At("records/unnamed.bse"), "--json"}, "info-unnamed.json", 0},
      {{"info", At("records/cut.bse"), "--json"}, "info-cut.json", 0},
      {{"info", At("records/damaged.bse"), "--json"}, "info-damaged.json", 1},
      {{"info", At("records/missing.bse"), "--json"}, "info-missing.json", 1},
      {{"list", At("records"), "--json"}, "list-records.json", 0},
      {{"list", At("empty"), "--json"}, "list-empty.json", 0},
      {{"devices", "--usb", "--json"}, "devices-archive.json", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    const TCliRun run = RunCli(c.Args);
    EXPECT_EQ(run.Status, c.Status) << run.Err;
    EXPECT_EQ(Replaced(run.Out, sRoot.string(), "@DIR@"),
              ReadText(fs::path(NV_CLI_TEST_DATA) / c.Expected));
  }
}

}  // namespace
