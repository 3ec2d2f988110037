// What a person reads from nvreader-cli, and that the --json outputs scripts rely on stay as they
// were.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliRunner.h"
#include "platform/DateTime.h"
#include "support/DaziWriter.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. If the file cannot be opened the result is empty, which is why
// the manual-page test asserts the text is not empty.
std::string ReadText(const fs::path& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces every occurrence, resuming after the inserted text so the replacement is not scanned
// again. For example, with the fixture root as aFrom and "@DIR@" as aTo, "<root>/records" becomes
// "@DIR@/records".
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
  // Built once for the whole suite, so all tests share these files. Tests that change the
  // environment or add folders restore or remove them themselves.
  static void SetUpTestSuite() {
    // mkdtemp replaces the X's in place with a unique name and creates the folder, or returns null
    // on failure.
    char pattern[] = "/tmp/nvcli-people-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    sRoot = pattern;
    fs::create_directories(sRoot / "records");
    fs::create_directories(sRoot / "empty");
    fs::create_directories(sRoot / "long");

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
    // Samples rise 0..199 and wrap, giving a fixed sawtooth, so every output derived from it is
    // fixed too.
    named.EcgSource = [](int32_t, int64_t aSample) { return static_cast<int16_t>(aSample % 200); };
    dazi::SaveDaziRecord((sRoot / "records" / "named.bse").string(), named);
    // The same parameters are saved again under the long name in a folder of its own, so the width
    // test lists only that one record.
    named.Header.Patient.Name = kLongName;
    dazi::SaveDaziRecord((sRoot / "long" / (kLongName + ".bse")).string(), named);

    dazi::TRecordParams unnamed;
    unnamed.Header.SampleRate = 50;
    unnamed.Header.ChannelCount = 2;
    // The info test expects this record to print as monopolar and the one left at its default as
    // bipolar.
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
    // 150 bytes from offset 15 become 0xFF. The info test then expects the magic check to report
    // 255.
    damaged.replace(15, 150, 150, '\xFF');
    std::ofstream(sRoot / "records" / "damaged.bse", std::ios::binary) << damaged;

    // A registry export with one archive definition whose Path is the records folder with a
    // trailing slash. devices --usb lists that path as an archive.
    std::ofstream(sRoot / "user.reg", std::ios::binary)
        << "REGEDIT4\n\n"
           "[HKEY_CURRENT_USER\\SOFTWARE\\Brennic\\Norvik\\V200\\Reader\\KSArchDefs\\AD00001]\n"
           "\"Title\"=\"\"\n\"Path\"=\""
        << (sRoot / "records/").string() << "\"\n";
    // setenv affects this process, so every child started by RunCli inherits these values. The
    // missing USB library makes loading fail the same way on every machine.
    setenv("NVREADER_USER_REG", (sRoot / "user.reg").c_str(), 1);
    setenv("NVREADER_LIBUSB", MissingLibrary().c_str(), 1);
    // Dates as the C locale writes them.
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  // Undoes the environment changes made in SetUpTestSuite and deletes the whole fixture root.
  static void TearDownTestSuite() {
    unsetenv("NVREADER_USER_REG");
    unsetenv("NVREADER_LIBUSB");
    unsetenv("LC_ALL");
    fs::remove_all(sRoot);
  }

  // The fixture never creates the "missing" folder, so nothing can be loaded from this path.
  static std::string MissingLibrary() { return (sRoot / "missing" / "libusb-0.1.so.4").string(); }

  // A name longer than the patient column, in letters of two bytes.
  static inline const std::string kLongName =
      "Константинопольская-Водкина Александра Владимировна, урождённая Петрова-Водкина";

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
  // The damaged and missing records still print JSON on standard output but exit with status 1.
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
    // The random fixture root is replaced by @DIR@, so the stored files match byte for byte
    // wherever the fixture lies.
    EXPECT_EQ(Replaced(run.Out, sRoot.string(), "@DIR@"),
              ReadText(fs::path(NV_CLI_TEST_DATA) / c.Expected));
  }
}

TEST_F(CliForPeople, InfoSummarisesTheRecordOrGivesTheOneErrorLine) {
  struct Case {
    std::string File;
    int Status;
    std::string Out;
    std::string ErrPart;  // of the one error line; empty: no error line
  };
  // The trailing slash matches how paths are printed. The bare folder is the last case and must
  // fail as a directory.
  const std::string records = At("records") + "/";
  // The unnamed record sets no patient, birth date or serial, so it shows "Without a name",
  // 01/01/70 and SN0001. Durations drop seconds: 3725 s prints as 1 h 02 min.
  const std::vector<Case> cases = {
      {records + "named.bse", 0,
       "File:        " + records +
           "named.bse\n"
           "Patient:     Anna Berg\n"
           "Birth date:  06/14/56\n"
           "Recorder:    NV-300, serial N0042\n"
           "Start:       03/05/24 10:20:30\n"
           "Duration:    1 h 02 min\n"
           "Channels:    1\n"
           "Rate:        50 Hz\n"
           "Lead system: bipolar\n",
       ""},
      {records + "unnamed.bse", 0,
       "File:        " + records +
           "unnamed.bse\n"
           "Patient:     Without a name\n"
           "Birth date:  01/01/70\n"
           "Recorder:    NV-300, serial SN0001\n"
           "Start:       11/30/25 23:05:09\n"
           "Duration:    0 h 10 min\n"
           "Channels:    2\n"
           "Rate:        50 Hz\n"
           "Lead system: monopolar\n",
       ""},
      {records + "damaged.bse", 1, "", "damaged.bse: HeaderRec.Magic <> cTagMagic 255!=38"},
      {records + "missing.bse", 1, "", "missing.bse: Cannot open file"},
      {records, 1, "", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const TCliRun run = RunCli({"info", c.File});
    EXPECT_EQ(run.Status, c.Status);
    EXPECT_EQ(run.Out, c.Out);
    if (c.ErrPart.empty()) {
      EXPECT_EQ(run.Err, "");
    } else {
      ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
      // rfind from position 0 only tests whether the text starts with the prefix.
      EXPECT_EQ(run.Err.rfind("nvreader-cli: ", 0), 0u) << run.Err;
      EXPECT_NE(run.Err.find(c.ErrPart), std::string::npos) << run.Err;
    }
  }
  // With --all, an unreadable record prints nothing on standard output.
  EXPECT_EQ(RunCli({"info", records + "missing.bse", "--all"}).Out, "");
  EXPECT_EQ(RunCli({"info", records + "damaged.bse", "--all"}).Out, "");
}

TEST_F(CliForPeople, ListShowsTheWizardsRowsAndWhichRecordsWereRead) {
  // A reading of Anna Berg's record (the named and the cut one) in the folder by name.
  const fs::path readings = sRoot / "readings";
  // An empty file is enough. With --folder-mode name, both records of this patient with that start
  // time count as read. Without that option, the same folder leaves them Not Read.
  fs::create_directories(readings / "Anna_Berg");
  std::ofstream(readings / "Anna_Berg" / "Anna_Berg_05.03.2024_10_20_30.edf");
  const std::string title = "Patient         Date               Duration  Status    File\n";
  struct Case {
    std::vector<std::string> Options;
    std::string AnnaBergStatus;
  };
  const std::vector<Case> cases = {
      {{"--records", readings.string(), "--folder-mode", "name"}, "Read    "},
      {{"--records", readings.string()}, "Not Read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Options));
    std::vector<std::string> args = {"list", At("records")};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const TCliRun run = RunCli(args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    // Rows come sorted by file name. The cut record shows 00:00 because it has no ECG, and the
    // damaged one has no date or duration, only its status.
    EXPECT_EQ(run.Out, title + "Anna Berg       03/05/24 10:20:30     00:00  " + c.AnnaBergStatus +
                           "  cut.bse\n"
                           "Without a name                               Damaged   damaged.bse\n"
                           "Anna Berg       03/05/24 10:20:30     01:02  " +
                           c.AnnaBergStatus +
                           "  named.bse\n"
                           "Without a name  11/30/25 23:05:09     00:10  Not Read  unnamed.bse\n");
  }
  fs::remove_all(readings);
}

TEST_F(CliForPeople, TablesFitTheWidthAndCutLongNames) {
  const TCliRun run = RunCli({"list", At("long")});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  for (const std::string& line : lines) {
    // Each letter of the name takes two bytes and one column.
    size_t columns = 0;
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx). A two-byte letter
    // therefore adds one column.
    for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(columns, 100u) << line;
  }
  // The name keeps its beginning and ends in an ellipsis before the date. The file name column is
  // cut as well, so the first and last ellipsis are at different places.
  EXPECT_EQ(lines[1].rfind("Константинопольская-Водкина", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("…  03/05/24 10:20:30     01:02  Not Read  Константинопольская"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("…"), lines[1].rfind("…")) << "the file name is cut too";
}

TEST_F(CliForPeople, AFolderWithoutRecordsSaysSo) {
  // An empty folder is not an error: status 0 and a note on standard error. A path that does not
  // exist fails with status 1.
  const TCliRun empty = RunCli({"list", At("empty")});
  EXPECT_EQ(empty.Status, 0);
  EXPECT_EQ(empty.Out, "");
  EXPECT_EQ(empty.Err,
            "nvreader-cli: " + At("empty") + "/: no record files (.bse) in this folder\n");

  const TCliRun missing = RunCli({"list", At("nowhere")});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err, "nvreader-cli: " + At("nowhere") + "/: not a folder\n");
}

TEST_F(CliForPeople, DevicesTellWhyNoUsbRecorderCanBeFound) {
  struct Case {
    std::string Library;
    std::vector<std::string> ErrParts;
  };
  // In the first case the library file is missing, and the message carries the loader's error and
  // mentions libusb-0.1-4. In the second, NV_PARTIAL_USB_LIBRARY loads but lacks an entry point.
  const std::vector<Case> cases = {
      {MissingLibrary(),
       {"cannot load the USB library " + MissingLibrary() + " (" + MissingLibrary() +
            ": cannot open shared object file",
        "libusb-0.1-4"}},
      {NV_PARTIAL_USB_LIBRARY,
       {"The USB library " + std::string(NV_PARTIAL_USB_LIBRARY) + " has no entry point"}},
  };
  const std::string archive = At("records") + "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Library);
    setenv("NVREADER_LIBUSB", c.Library.c_str(), 1);
    const TCliRun run = RunCli({"devices", "--usb"});
    EXPECT_EQ(run.Status, 0);
    // The archive row is listed with status 0 even when USB fails. The Name and Address columns
    // are as wide as the archive path, so the headers are padded by that length minus 4 and minus
    // 7, the lengths of "Name" and "Address".
    EXPECT_EQ(run.Out, "#  Name" + std::string(archive.size() - 4, ' ') + "  Address" +
                           std::string(archive.size() - 7, ' ') + "  Kind\n0  " + archive + "  " +
                           archive + "  archive\n");
    ASSERT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    for (const std::string& part : c.ErrParts)
      EXPECT_NE(run.Err.find(part), std::string::npos) << run.Err;
  }
  // Restores the missing library that the rest of the suite expects.
  setenv("NVREADER_LIBUSB", MissingLibrary().c_str(), 1);
}

TEST_F(CliForPeople, VersionNamesTheUsbLibrary) {
  const TCliRun run = RunCli({"--version"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out.rfind(std::string("nvreader-cli ") + NV_VERSION + "\nUSB library: " +
                              MissingLibrary() + " (" + MissingLibrary() + ": cannot open",
                          0),
            0u)
      << run.Out;
}

// Colours only on a terminal, and not with NO_COLOR.
TEST_F(CliForPeople, ColoursOnlyOnATerminal) {
  const std::string command = std::string(NV_CLI_PROGRAM) + " list " + At("records");
  struct Case {
    const char* NoColour;
    bool Terminal;
    bool Colours;
  };
  // An empty NO_COLOR is treated like an unset one, so colours still appear on a terminal. Output
  // to a pipe through sh -c has none.
  for (const Case& c : {Case{nullptr, true, true}, Case{"1", true, false}, Case{"", true, true},
                        Case{nullptr, false, false}}) {
    SCOPED_TRACE(std::string(c.NoColour ? c.NoColour : "unset") + (c.Terminal ? " tty" : ""));
    if (c.NoColour)
      setenv("NO_COLOR", c.NoColour, 1);
    else
      unsetenv("NO_COLOR");
    // script(1) runs the command on a pseudo-terminal.
    const TCliRun run = c.Terminal ? RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"})
                                   : RunProgram("/bin/sh", {"-c", command});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("Not Read"), std::string::npos) << run.Out;
    // Colour is detected by the ANSI escape introducer ESC [.
    EXPECT_EQ(run.Out.find("\033[") != std::string::npos, c.Colours) << run.Out;
  }
  unsetenv("NO_COLOR");
}

TEST_F(CliForPeople, ManualPageHasEveryCommand) {
  const std::string page = ReadText(NV_CLI_MAN_PAGE);
  ASSERT_NE(page, "");
  for (const char* command :
       {"info", "samples", "beats", "buttons", "list", "export", "devices", "read"})
    EXPECT_NE(page.find(std::string("\n.SS ") + command + " "), std::string::npos) << command;
}

// Runs the completion function in bash for the words typed so far (the last one being completed).
std::vector<std::string> Completions(std::vector<std::string> aWords) {
  std::string words;
  for (const std::string& word : aWords) words += " '" + word + "'";
  // COMP_WORDS holds the program name plus the single-quoted words. COMP_CWORD is aWords.size()
  // because the program name is word 0, so it points at the last typed word.
  const std::string script = std::string("source '") + NV_CLI_COMPLETION + "'\n" + "COMP_WORDS=('" +
                             NV_CLI_PROGRAM + "'" + words + ")\n" +
                             "COMP_CWORD=" + std::to_string(aWords.size()) + "\n" +
                             "_nvreader_cli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  std::vector<std::string> lines = Lines(RunProgram("/bin/bash", {"-c", script}).Out);
  // Sorting and dropping empty lines make the result independent of completion order and of the
  // blank line printf writes when COMPREPLY is empty.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
  return lines;
}

TEST_F(CliForPeople, BashCompletesCommandsOptionsAndValues) {
  // At("") yields the fixture root with a trailing separator, so folder completions below are full
  // paths.
  const std::string dir = At("");
  struct Case {
    std::vector<std::string> Words;
    std::vector<std::string> Expected;
  };
  // Options complete only after "--". For list, --records and export, a partial path completes to
  // a folder, while for info it completes to a record file inside records.
  const std::vector<Case> cases = {
      {{"li"}, {"list"}},
      {{"--v"}, {"--version"}},
      {{"d"}, {"devices"}},
      {{"info", "--"}, {"--all", "--help", "--json", "--log", "--log-level"}},
      {{"samples", "x.bse", "--signal", ""}, {"battery", "contact", "ecg", "elq", "resp"}},
      {{"read", "--usb", "--folder-mode", "n"}, {"name"}},
      {{"list", dir + "e"}, {dir + "empty"}},
      {{"list", dir + "records", "--records", dir + "l"}, {dir + "long"}},
      {{"info", dir + "records/n"}, {dir + "records/named.bse"}},
      {{"export", dir + "l"}, {dir + "long"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Words));
    EXPECT_EQ(Completions(c.Words), c.Expected);
  }
}

}  // namespace
