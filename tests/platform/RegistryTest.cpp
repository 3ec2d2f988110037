/*
 * Exercises the registry-style store that keeps keys and values in text files, one per root key.
 * The fixture points both files into a fresh temporary folder through two environment variables.
 * The user file sits in a subfolder that does not exist yet, so a test can tell whether reading
 * created anything. The tests cover damaged files, typed and case-insensitive lookups, key order
 * and deletion, escaping, refused writes, batched updates, writers in other threads and processes,
 * a writer killed mid-save, and how file names follow the environment.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array rather than
    // a string literal.
    char pattern[] = "/tmp/nvreg-XXXXXX";
    fDir = mkdtemp(pattern);
    // The cfg subfolder is not created here; only a real save may create it, so its absence shows
    // that reads wrote nothing.
    fUser = fDir / "cfg" / "user.reg";
    fMachine = fDir / "machine.reg";
    setenv("NVREADER_USER_REG", fUser.c_str(), 1);
    setenv("NVREADER_MACHINE_REG", fMachine.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("NVREADER_USER_REG");
    unsetenv("NVREADER_MACHINE_REG");
    fs::remove_all(fDir);
  }
  fs::path fDir, fUser, fMachine;
};

}  // namespace

// The file mixes well-formed lines with broken ones and ends mid-value; the checks below show each
// bad line is dropped on its own while the good values around it still load.
TEST_F(RegistryTest, DamagedFileReadsAsFarAsItCan) {
  WriteFile(fMachine,
            "REGEDIT4\r\n\r\n"
            "; comment\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brennic\\Norvik\\V200]\r\n"
            "\"User\"=\"Dr \\\"Who\\\" C:\\\\x\"\r\n"
            "\"Bad\"=dword:123456789\r\n"
            "\"NoQuote\"=\"open\r\n"
            "garbage line\r\n"
            "\"Blob\"=hex:01,02,\\\r\n"
            "  03,04\r\n"
            "\"Count\"=dword:0000002A\r\n"
            "[HKEY_LOCAL_MACHINE\\Broken\r\n"
            "\"Lost\"=dword:1\r\n"
            "[-HKEY_LOCAL_MACHINE\\Gone]\r\n"
            "\"AlsoLost\"=dword:1\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tail]\r\n"
            "\"Hospital\"=\"City cl");  // cut in the middle of a write
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Brennic\\Norvik\\V200"));
  EXPECT_EQ(reg.ReadString("User", ""), "Dr \"Who\" C:\\x");
  // Value names match case-insensitively: count finds Count, whose hex 0000002A reads as 42.
  EXPECT_EQ(reg.ReadInteger("count", 0), 42);
  // Nine hex digits do not fit a 32-bit dword, so Bad is dropped, as is a string with no closing
  // quote.
  EXPECT_FALSE(reg.ValueExists("Bad"));
  EXPECT_FALSE(reg.ValueExists("NoQuote"));
  // The garbage line adds nothing, the continued hex line joins into Blob, and Lost, after a
  // header with no closing bracket, does not land in this key; names come back sorted.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Blob", "Count", "User"}));
  // A leading backslash starts the path at the root key, not at the open key; Tail exists even
  // though its only value was cut off.
  EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\Tail"));
  EXPECT_FALSE(reg.KeyExists("\\Gone"));
  reg.CloseKey();
  // With no key open no subkeys are listed, while the empty path opens the root; neither the
  // broken header nor the minus header added a top-level key.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{});
  ASSERT_TRUE(reg.OpenKeyReadOnly(""));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"SOFTWARE"});

  // Values of a type this store does not interpret survive a rewrite.
  const auto tree = ParseRegFile(ReadFile(fMachine));
  const std::string text = FormatRegFile(*tree);
  // The hex value comes out on one line with an LF ending, although the source split it over two
  // CR LF lines; formatting that text again changes nothing.
  EXPECT_NE(text.find("\"Blob\"=hex:01,02,03,04\n"), std::string::npos) << text;
  EXPECT_EQ(FormatRegFile(*ParseRegFile(text)), text);
}

// Lookups are typed: a value of one type read through an accessor of another gives the caller's
// default, as does a missing key, value or file.
TEST_F(RegistryTest, MissingKeysValuesAndOtherTypesReadAsDefaults) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\Brennic\\NVReader"));
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Brennic\\NVReader", false));
  EXPECT_EQ(reg.ReadInteger("DevMode", 7), 7);
  EXPECT_FALSE(fs::exists(fUser)) << "reading must not create the file";

  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Brennic\\NVReader", true));
  reg.WriteString("DevMode", "1");
  reg.WriteInteger("LangCode", -5);
  reg.WriteBool("SaveEdf", true);
  // DevMode holds the string "1", so ReadInteger returns the default 0 instead of converting it.
  EXPECT_EQ(reg.ReadInteger("DevMode", 0), 0);
  EXPECT_EQ(reg.ReadString("LangCode", "none"), "none");
  EXPECT_EQ(reg.ReadInteger("langcode", 0), -5);
  EXPECT_TRUE(reg.ReadBool("SaveEdf", false));
  // A missing bool gives its default true; DevMode, a string, read as bool gives the default
  // false.
  EXPECT_TRUE(reg.ReadBool("SaveBse", true));
  EXPECT_FALSE(reg.ReadBool("DevMode", false));
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Brennic\\NVReader");

  TRegistry other;
  // A second instance sees what the first saved, with the key path matched in any case.
  ASSERT_TRUE(other.OpenKeyReadOnly("software\\brennic\\nvreader"));
  EXPECT_EQ(other.ReadInteger("LangCode", 0), -5);
  EXPECT_EQ(other.ReadString("DevMode", ""), "1");
  // Negative integers are saved as 32-bit two's complement in lowercase hex: -5 becomes fffffffb.
  EXPECT_NE(ReadFile(fUser).find("\"LangCode\"=dword:fffffffb"), std::string::npos);
}

TEST_F(RegistryTest, KeysAreListedInNameOrderAndDeletedWithTheirSubkeys) {
  TRegistry reg;
  for (const char* name : {"AD00010", "AD00002", "ad00001", "Zeta"}) {
    // OpenKey with create builds the whole chain Arch, name and Inner in one call; the leading
    // backslash anchors it at the root whatever key was open.
    ASSERT_TRUE(reg.OpenKey(std::string("\\Arch\\") + name + "\\Inner", true));
    reg.WriteString("Path", name);
  }
  ASSERT_TRUE(reg.OpenKey("\\Arch", false));
  // Names sort case-insensitively; by raw byte value the lowercase ad00001 would come last.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"ad00001", "AD00002", "AD00010", "Zeta"}));
  reg.WriteString("Keep", "x");
  EXPECT_TRUE(reg.DeleteValue("keep"));
  EXPECT_FALSE(reg.DeleteValue("Keep"));
  // DeleteKey takes the key with everything under it and reports false once the key is gone.
  EXPECT_TRUE(reg.DeleteKey("AD00002"));
  EXPECT_FALSE(reg.DeleteKey("AD00002"));
  EXPECT_FALSE(reg.KeyExists("AD00002\\Inner"));
  EXPECT_TRUE(reg.KeyExists("Zeta\\Inner"));

  TRegistry fresh;
  ASSERT_TRUE(fresh.OpenKeyReadOnly("Arch"));
  EXPECT_EQ(fresh.GetKeyNames(), (std::vector<std::string>{"ad00001", "AD00010", "Zeta"}));
  EXPECT_FALSE(fresh.ValueExists("Keep"));
  EXPECT_TRUE(fresh.DeleteKey("\\Arch"));
  EXPECT_FALSE(TRegistry().KeyExists("Arch"));
}

TEST_F(RegistryTest, StringsRoundTripWithQuotesBackslashesAndLineBreaks) {
  const std::string value = "a \"b\" \\c\\\r\nd\te ü";
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("K", true));
    reg.WriteString("S", value);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\K"));
  EXPECT_EQ(reg.ReadString("S", ""), value);
}

TEST_F(RegistryTest, ReadOnlyKeysAndUnwritableFilesRefuseWrites) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", true));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\K"));
  EXPECT_THROW(reg.WriteInteger("X", 1), ERegistryException);
  reg.CloseKey();
  EXPECT_THROW(reg.WriteInteger("X", 1), ERegistryException);

  // A machine file in a folder that cannot be created, as /etc is for a user.
  WriteFile(fDir / "file", "");
  setenv("NVREADER_MACHINE_REG", (fDir / "file" / "machine.reg").c_str(), 1);
  TRegistry machine(TRootKey::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(machine.OpenKey("SOFTWARE", true));
  EXPECT_FALSE(machine.OpenKeyReadOnly("SOFTWARE"));
  // Inside an update changes stay in memory, so opening and writing succeed until EndUpdate tries
  // to save and throws.
  machine.BeginUpdate();
  ASSERT_TRUE(machine.OpenKey("SOFTWARE", true));
  machine.WriteString("A", "b");
  EXPECT_THROW(machine.EndUpdate(), ERegistryException);
  // After the failed save the collected key is no longer visible in this instance either.
  EXPECT_FALSE(machine.KeyExists("SOFTWARE"));
}

TEST_F(RegistryTest, CollectedChangesReachTheFileTogether) {
  TRegistry reg;
  reg.BeginUpdate();
  ASSERT_TRUE(reg.OpenKey("K", true));
  reg.WriteInteger("A", 1);
  // Updates nest: the inner EndUpdate saves nothing, yet reads already see B, and only the
  // outermost EndUpdate writes the file.
  reg.BeginUpdate();
  reg.WriteInteger("B", 2);
  reg.EndUpdate();
  EXPECT_EQ(reg.ReadInteger("B", 0), 2);
  EXPECT_FALSE(fs::exists(fUser));
  reg.EndUpdate();
  TRegistry other;
  ASSERT_TRUE(other.OpenKeyReadOnly("K"));
  EXPECT_EQ(other.ReadInteger("A", 0) + other.ReadInteger("B", 0), 3);
}

TEST_F(RegistryTest, ConcurrentWritersKeepEachOthersValues) {
  constexpr int cWrites = 60;
  const auto writer = [](const char* prefix) {
    TRegistry reg;
    if (!reg.OpenKey("Shared", true)) return false;
    for (int i = 0; i < cWrites; ++i) reg.WriteInteger(prefix + std::to_string(i), i);
    return true;
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the atexit handlers and framework teardown the child inherited through fork.
  if (child == 0) _exit(writer("child") ? 0 : 1);
  std::thread thread([&] { EXPECT_TRUE(writer("thread")); });
  EXPECT_TRUE(writer("parent"));
  thread.join();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Shared"));
  // 3 × 60 = 180 names show that no concurrent save lost another writer's values.
  EXPECT_EQ(reg.GetValueNames().size(), 3u * cWrites);
  for (const char* prefix : {"child", "thread", "parent"})
    EXPECT_EQ(reg.ReadInteger(prefix + std::to_string(cWrites - 1), -1), cWrites - 1) << prefix;
}

TEST_F(RegistryTest, AWriterKilledMidWriteLeavesTheOldOrTheNewFile) {
  // A file of about 600 KB takes long enough to format and write that kills land inside.
  constexpr int cValues = 20000;
  // The rounds sleep 5, 16, 27 and so on up to 104 ms before the kill, spreading the kill moments
  // over the save.
  for (int round = 0; round < 10; ++round) {
    int ready[2];
    // The child writes one byte after its first complete save, so the kill never lands before a
    // full file exists.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TRegistry reg;
      for (int generation = 0;; ++generation) {
        reg.BeginUpdate();
        if (!reg.OpenKey("Gen", true)) _exit(1);
        for (int i = 0; i < cValues; ++i) reg.WriteInteger("V" + std::to_string(i), generation);
        reg.EndUpdate();
        if (generation == 0 && write(ready[1], "r", 1) != 1) _exit(1);
      }
    }
    // Closing the parent's write end lets read return 0 instead of blocking if the child dies
    // before writing.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer failed";
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 11 * round));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Gen")) << "round " << round;
    // Whatever generation V0 holds, the count and the last value must agree with it, so the file
    // is one whole save, never a mixture.
    const int generation = reg.ReadInteger("V0", -1);
    EXPECT_EQ(reg.GetValueNames().size(), size_t{cValues});
    EXPECT_EQ(reg.ReadInteger("V" + std::to_string(cValues - 1), -2), generation);
    // The next writer is not blocked by the dead one's lock and replaces its temporary file.
    TRegistry next;
    // Opening for writing succeeds only if the killed writer's lock no longer blocks; deleting Gen
    // gives the next round a clean start.
    ASSERT_TRUE(next.OpenKey("After", true));
    next.WriteInteger("Round", round);
    ASSERT_TRUE(next.DeleteKey("\\Gen"));
  }
}

TEST_F(RegistryTest, FileNamesFollowTheEnvironment) {
  EXPECT_EQ(RegistryFileName(TRootKey::HKEY_CURRENT_USER), fUser.string());
  EXPECT_EQ(RegistryFileName(TRootKey::HKEY_LOCAL_MACHINE), fMachine.string());
  unsetenv("NVREADER_USER_REG");
  unsetenv("NVREADER_MACHINE_REG");
  const char* oldHome = getenv("HOME");
  const char* oldConfig = getenv("XDG_CONFIG_HOME");
  // The values are copied, because a pointer from getenv may not stay valid once setenv changes
  // the environment.
  const std::string home = oldHome ? oldHome : "", config = oldConfig ? oldConfig : "";
  // Without the override variables the user file goes under XDG_CONFIG_HOME, or failing that under
  // HOME plus .config, while the machine file's place follows neither.
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(RegistryFileName(TRootKey::HKEY_CURRENT_USER), "/cfg/NV-Reader/user.reg");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(RegistryFileName(TRootKey::HKEY_CURRENT_USER), "/home/u/.config/NV-Reader/user.reg");
  EXPECT_EQ(RegistryFileName(TRootKey::HKEY_LOCAL_MACHINE), "/etc/NV-Reader/machine.reg");
  setenv("HOME", home.c_str(), 1);
  if (oldConfig) setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}
