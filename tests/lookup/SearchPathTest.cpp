// The search-path lookup on the virtual DOS machine: the name itself, the program's directory,
// PATH, and the presence test with its status and attribute rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fileaccess/Latch.h"
#include "lookup/SearchPath.h"
#include "platform/BlockFile.h"
#include "platform/Runtime.h"
#include "tests/lookup/LookupTestSupport.h"
#include "tests/support/VirtualDosTest.h"

namespace {

using lookuptest::Path;
using lookuptest::Text;
using vdos::Service;

// An environment block laid out by hand: the strings NUL-ended, the end marker's second NUL,
// the count word and the program's path NUL-ended.
std::string Block(const std::vector<std::string>& strings, const std::string& programPath) {
  std::string block;
  for (const auto& s : strings) block += s + '\0';
  if (strings.empty()) block += '\0';
  block += '\0';
  block += std::string("\x01\x00", 2);
  return block + programPath + '\0';
}

// An I/O error left pending in the file layer by an open that failed.
void LeavePendingIoError() {
  filelayer::BlockFile file;
  filelayer::BindName(file, "C:\\NOWHERE.DAT", 14);
  filelayer::OpenExisting(file, 1);
}

// Drives C and D, C current; C:\WORK and D:\TMP their current directories; a started runtime
// (file layer without pending status) and an empty StatusHook.
void Prepare(vdos::Machine& machine) {
  machine.AddDirectory("C:\\WORK");
  machine.SetCurrentDirectory('C', "WORK");
  machine.AddDrive('D');
  machine.AddDirectory("D:\\TMP");
  machine.SetCurrentDirectory('D', "TMP");
  runtime::Start();
  lookup::ClearStatusHook();
}

struct Outcome {
  bool found = false;
  std::string located;
};

// LocateOnPath with separate name and output strings, counting the DOS calls it makes.
Outcome Locate(vdos::Machine& machine, const std::string& name) {
  lookup::PathString located = Path("stale output");
  machine.ResetCounters();
  const bool found = lookup::LocateOnPath(Path(name), located);
  return {found, Text(located)};
}

class SearchPathTest : public vdos::VirtualDosTest {
 protected:
  void SetUp() override { Prepare(machine); }
  void TearDown() override { lookup::ClearStatusHook(); }
  Outcome Locate(const std::string& name) { return ::Locate(machine, name); }
  int AttributeQueries() const { return machine.Calls(Service::kGetAttributes); }
};

TEST_F(SearchPathTest, FindsTheNameItselfWithOneQuery) {
  machine.AddFile("C:\\WORK\\FILE.EXE", "x");
  machine.AddFile("D:\\TMP\\OTHER.EXE", "x");
  machine.SetEnvironmentBytes(Block({"PATH=C:\\WORK"}, "C:\\WORK\\VARNHOLT.EXE"));
  for (const std::string name : {"FILE.EXE", "C:\\WORK\\FILE.EXE", "D:OTHER.EXE"}) {
    const Outcome outcome = Locate(name);
    EXPECT_TRUE(outcome.found) << name;
    EXPECT_EQ(outcome.located, name);
    EXPECT_EQ(AttributeQueries(), 1) << name;
  }
}

struct EnvironmentCase {
  const char* what;
  std::string environment;
  std::vector<std::string> files;
  std::string expected;       // empty: not found
  int attributeQueries = -1;  // -1: not counted
  char currentDrive = 'C';
};

// FILE.EXE is not in the current directory; where it turns up depends on the environment.
TEST(SearchPath, SearchesTheProgramsDirectoryAndThenPath) {
  const std::string program = "C:\\TOOLS\\VARNHOLT.EXE";
  const std::string filler(32765 - 12, 'X');  // "PATH=C:\\P" NUL "Z=" filler: marker at 32765
  const EnvironmentCase cases[] = {
      {"PATH first in the block",
       Block({"PATH=C:\\DOS"}, program),
       {"C:\\DOS\\FILE.EXE"},
       "C:\\DOS\\FILE.EXE"},
      {"PATH after XPATH",
       Block({"XPATH=C:\\X", "PATH=C:\\DOS"}, program),
       {"C:\\X\\FILE.EXE", "C:\\DOS\\FILE.EXE"},
       "C:\\DOS\\FILE.EXE"},
      {"XPATH alone", Block({"XPATH=C:\\X"}, program), {"C:\\X\\FILE.EXE"}, ""},
      {"PATH= inside a value",
       Block({"A=B;PATH=C:\\X", "PATH=C:\\DOS"}, program),
       {"C:\\X\\FILE.EXE", "C:\\DOS\\FILE.EXE"},
       "C:\\DOS\\FILE.EXE"},
      {"PATH= only inside a value", Block({"A=PATH=C:\\X"}, program), {"C:\\X\\FILE.EXE"}, ""},
      {"lower-case path=", Block({"path=C:\\X"}, program), {"C:\\X\\FILE.EXE"}, ""},
      {"empty entries skipped", Block({"PATH=;;C:\\DOS;"}, program), {}, "", 3},
      {"empty value", Block({"PATH="}, program), {}, "", 2},
      {"entry C: gives C:FILE.EXE",
       Block({"PATH=C:"}, program),
       {"C:\\WORK\\FILE.EXE"},
       "C:FILE.EXE",
       -1,
       'D'},
      {"trailing backslash",
       Block({"PATH=C:\\DOS\\"}, program),
       {"C:\\DOS\\FILE.EXE"},
       "C:\\DOS\\FILE.EXE"},
      {"first match wins",
       Block({"PATH=C:\\A;C:\\B"}, program),
       {"C:\\A\\FILE.EXE", "C:\\B\\FILE.EXE"},
       "C:\\A\\FILE.EXE"},
      {"entries in order",
       Block({"PATH=C:\\A;C:\\B;C:\\C"}, program),
       {"C:\\C\\FILE.EXE"},
       "C:\\C\\FILE.EXE",
       5},
      {"program's directory before PATH",
       Block({"PATH=C:\\A"}, program),
       {"C:\\A\\FILE.EXE", "C:\\TOOLS\\FILE.EXE"},
       "C:\\TOOLS\\FILE.EXE"},
      {"program in a root", Block({}, "C:\\VARNHOLT.EXE"), {"C:\\FILE.EXE"}, "C:\\FILE.EXE"},
      {"program without a directory",
       Block({"PATH=C:\\A"}, "VARNHOLT.EXE"),
       {"C:\\A\\FILE.EXE"},
       "C:\\A\\FILE.EXE",
       3},
      {"no end marker", std::string("PATH=C:\\DOS\0", 12), {"C:\\DOS\\FILE.EXE"}, "", 1},
      {"block ends after the end marker",
       std::string("PATH=C:\\DOS\0\0", 13),
       {"C:\\DOS\\FILE.EXE"},
       "C:\\DOS\\FILE.EXE",
       2},
      {"program path runs to the block's end",
       std::string("PATH=C:\\P\0\0\x01\0C:\\T\\V.EXE", 23),
       {"C:\\T\\FILE.EXE", "C:\\P\\FILE.EXE"},
       "C:\\P\\FILE.EXE",
       2},
      {"program path of 99 characters",
       Block({"PATH=C:\\P"}, "C:\\T\\" + std::string(94, 'V')),
       {"C:\\T\\FILE.EXE", "C:\\P\\FILE.EXE"},
       "C:\\T\\FILE.EXE"},
      {"program path of 100 characters",
       Block({"PATH=C:\\P"}, "C:\\T\\" + std::string(95, 'V')),
       {"C:\\T\\FILE.EXE", "C:\\P\\FILE.EXE"},
       "C:\\P\\FILE.EXE",
       2},
      {"end marker at 32765",
       std::string("PATH=C:\\P\0Z=", 12) + filler + std::string("\0\0", 2),
       {"C:\\P\\FILE.EXE"},
       "C:\\P\\FILE.EXE"},
      {"end marker at 32766",
       std::string("PATH=C:\\P\0Z=", 12) + filler + "X" + std::string("\0\0", 2),
       {"C:\\P\\FILE.EXE"},
       "",
       1},
      // Forward slashes separate as backslashes do: no second separator goes after one, and the
      // program's directory ends at its last one (not at the colon, which would name C:\WORK).
      {"entry with forward slashes",
       Block({"PATH=C:/DOS/"}, program),
       {"C:\\DOS\\FILE.EXE"},
       "C:/DOS/FILE.EXE"},
      {"entry rooted by a forward slash",
       Block({"PATH=/DOS"}, program),
       {"C:\\DOS\\FILE.EXE"},
       "/DOS\\FILE.EXE"},
      {"program path with forward slashes",
       Block({"PATH=C:\\A"}, "C:/TOOLS/VARNHOLT.EXE"),
       {"C:\\A\\FILE.EXE", "C:\\TOOLS\\FILE.EXE", "C:\\WORK\\TOOLS\\FILE.EXE"},
       "C:/TOOLS\\FILE.EXE"},
      {"program in a root written with a forward slash",
       Block({"PATH=C:\\A"}, "C:/VARNHOLT.EXE"),
       {"C:\\A\\FILE.EXE", "C:\\FILE.EXE"},
       "C:/FILE.EXE"},
      // Passed over whole: no cut of it is tried, neither its first 255 characters nor the
      // first 8 (its length of 264 as a byte), where a decoy lies.
      {"entry over 255 characters skipped",
       Block({"PATH=C:\\DECOY\\" + std::string(255, 'D') + ";C:\\B"}, program),
       {"C:\\DECOY\\FILE.EXE", "C:\\B\\FILE.EXE"},
       "C:\\B\\FILE.EXE",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vdos::Machine machine;
    Prepare(machine);
    for (const auto& file : c.files) machine.AddFile(file, "x");
    machine.SetCurrentDrive(c.currentDrive);
    machine.SetEnvironmentBytes(c.environment);
    const Outcome outcome = Locate(machine, "FILE.EXE");
    EXPECT_EQ(outcome.found, !c.expected.empty());
    EXPECT_EQ(outcome.located, c.expected.empty() ? "FILE.EXE" : c.expected);
    if (c.attributeQueries >= 0) {
      EXPECT_EQ(machine.Calls(Service::kGetAttributes), c.attributeQueries);
    }
  }
}

// The program's directory is searched from DOS 3.0 on; PATH on every version. The block carries
// a program path on every version, so that only the version decides.
TEST(SearchPath, SearchesTheProgramsDirectoryFromDos3On) {
  const struct {
    std::uint8_t major, minor;
    const char* expected;
  } cases[] = {
      {2, 11, "C:\\A\\FILE.EXE"},
      {2, 255, "C:\\A\\FILE.EXE"},
      {3, 0, "C:\\TOOLS\\FILE.EXE"},
      {5, 0, "C:\\TOOLS\\FILE.EXE"},
  };
  for (const auto& c : cases) {
    vdos::Machine machine;
    Prepare(machine);
    machine.SetVersion(c.major, c.minor);
    machine.AddFile("C:\\TOOLS\\FILE.EXE", "x");
    machine.AddFile("C:\\A\\FILE.EXE", "x");
    machine.SetEnvironmentBytes(Block({"PATH=C:\\A"}, "C:\\TOOLS\\VARNHOLT.EXE"));
    const Outcome outcome = Locate(machine, "FILE.EXE");
    EXPECT_TRUE(outcome.found);
    EXPECT_EQ(outcome.located, c.expected) << int{c.major} << "." << int{c.minor};
  }
}

// Only the directory and volume-label bits keep a name from counting as a file.
TEST_F(SearchPathTest, FileIsPresentLooksAtDirectoryAndLabelBitsOnly) {
  const std::uint16_t fileAttributes[] = {
      0x00,         dos::kReadOnly, dos::kHidden,
      dos::kSystem, dos::kArchive,  dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive};
  for (std::uint16_t attributes : fileAttributes) {
    machine.AddFile("C:\\WORK\\FILE.EXE", "x", attributes);
    EXPECT_TRUE(lookup::FileIsPresent(Path("FILE.EXE"))) << attributes;
  }
  machine.AddDirectory("C:\\WORK\\SUB.EXE");
  machine.AddDirectory("C:\\WORK\\HIDDEN.DIR", dos::kDirectory | dos::kHidden);
  machine.AddVolumeLabel('D', "LABEL");
  const char* notFiles[] = {"SUB.EXE", "HIDDEN.DIR", "D:\\LABEL", "MISSING.EXE", "Q:\\FILE.EXE"};
  for (const char* name : notFiles) EXPECT_FALSE(lookup::FileIsPresent(Path(name))) << name;
}

TEST(SearchPath, PassesOverADirectoryOrVolumeLabelBearingTheName) {
  for (const bool label : {false, true}) {
    vdos::Machine machine;
    Prepare(machine);
    machine.SetCurrentDirectory('C', "\\");
    if (label) {
      machine.AddVolumeLabel('C', "FILE.EXE");
    } else {
      machine.AddDirectory("C:\\FILE.EXE");
    }
    machine.AddDirectory("C:\\A\\FILE.EXE");
    machine.AddFile("C:\\B\\FILE.EXE", "x");
    machine.SetEnvironmentBytes(Block({"PATH=C:\\A;C:\\B"}, "C:\\VARNHOLT.EXE"));
    const Outcome outcome = Locate(machine, "FILE.EXE");
    EXPECT_TRUE(outcome.found) << label;
    EXPECT_EQ(outcome.located, "C:\\B\\FILE.EXE") << label;
  }
}

// The names FileIsPresent gives to DOS: none for the empty name or one of 255 characters (its
// NUL would not fit the work copy), the name itself up to 254 characters.
TEST_F(SearchPathTest, FileIsPresentAsksDosOnlyForNamesThatFit) {
  const struct {
    std::string name;
    int queries;
  } cases[] = {{"", 0}, {std::string(255, 'N'), 0}, {std::string(254, 'N'), 1}, {"N", 1}};
  for (const auto& c : cases) {
    machine.ResetCounters();
    EXPECT_FALSE(lookup::FileIsPresent(Path(c.name))) << c.name.size();
    EXPECT_EQ(AttributeQueries(), c.queries) << c.name.size();
  }
}

// A candidate longer than 255 characters is cut to 255, and a cut candidate never counts: it
// has no room for its NUL, so DOS is not asked for it.
TEST_F(SearchPathTest, ACutCandidateIsNeverAskedFor) {
  const std::string name(250, 'N');
  machine.SetEnvironmentBytes(Block({"PATH=C:\\ABCDEF"}, "C:\\VARNHOLT.EXE"));
  const Outcome outcome = Locate(name);
  EXPECT_FALSE(outcome.found);
  EXPECT_EQ(outcome.located, name);
  EXPECT_EQ(AttributeQueries(), 2);  // the name and C:\ followed by it (253 characters)
}

// A pending I/O error is consumed by the first presence test that gets past the attribute
// query, and makes that one test fail; a failed query leaves it pending.
TEST(SearchPath, APendingIoErrorFailsExactlyOnePresenceTest) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    const char* expected;
  } cases[] = {
      {"the name itself fails, the program's directory is next",
       {"C:\\WORK\\FILE.EXE", "C:\\TOOLS\\FILE.EXE", "C:\\A\\FILE.EXE"},
       "C:\\TOOLS\\FILE.EXE"},
      {"the name is absent, the program's directory fails, PATH is next",
       {"C:\\TOOLS\\FILE.EXE", "C:\\A\\FILE.EXE"},
       "C:\\A\\FILE.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vdos::Machine machine;
    Prepare(machine);
    for (const auto& file : c.files) machine.AddFile(file, "x");
    machine.SetEnvironmentBytes(Block({"PATH=C:\\A"}, "C:\\TOOLS\\VARNHOLT.EXE"));
    LeavePendingIoError();
    const Outcome outcome = Locate(machine, "FILE.EXE");
    EXPECT_TRUE(outcome.found);
    EXPECT_EQ(outcome.located, c.expected);
    EXPECT_EQ(filelayer::TakeIoStatus(), 0);
  }
}

std::uint16_t hookResult = 0;
int hookCalls = 0;
std::uint16_t TestHook() {
  ++hookCalls;
  return hookResult;
}

// While StatusHook is set, PendingStatus asks it and leaves the I/O status alone.
TEST_F(SearchPathTest, StatusHookStandsInForTheIoStatusQuery) {
  machine.AddFile("C:\\WORK\\FILE.EXE", "x");
  lookup::SetStatusHook(TestHook);
  for (const std::uint16_t result : {0, 1, 0x1234}) {
    hookResult = result;
    hookCalls = 0;
    LeavePendingIoError();
    EXPECT_EQ(lookup::PendingStatus(), result);
    EXPECT_EQ(lookup::FileIsPresent(Path("FILE.EXE")), result == 0) << result;
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(filelayer::TakeIoStatus(), dos::kFileNotFound);
  }
  lookup::ClearStatusHook();
  EXPECT_EQ(lookup::StatusHook(), nullptr);
  LeavePendingIoError();
  EXPECT_EQ(lookup::PendingStatus(), dos::kFileNotFound);
  EXPECT_EQ(lookup::PendingStatus(), 0);
}

// A floppy drive on PATH without a diskette: the latch records the critical error, the query
// fails, and the search goes on to the next entry. The error stays latched.
TEST_F(SearchPathTest, ADriveThatIsNotReadyLatchesItsErrorAndTheSearchGoesOn) {
  fileaccess::InstallLatch();
  machine.AddDrive('A');
  machine.SetDriveState('A', vdos::DriveState::kNotReady);
  machine.AddFile("C:\\DOS\\FILE.EXE", "x");
  machine.SetEnvironmentBytes(Block({"PATH=A:\\;C:\\DOS"}, "C:\\VARNHOLT.EXE"));
  const Outcome outcome = Locate("FILE.EXE");
  EXPECT_TRUE(outcome.found);
  EXPECT_EQ(outcome.located, "C:\\DOS\\FILE.EXE");
  ASSERT_FALSE(machine.CriticalCalls().empty());
  EXPECT_EQ(machine.CriticalCalls().back().code, vdos::kDriveNotReady);
  EXPECT_EQ(fileaccess::Latch().Latched, 1);
  EXPECT_EQ(fileaccess::Latch().LatchedCode, vdos::kDriveNotReady);
  EXPECT_EQ(fileaccess::ReadFileStatus().CriticalIndex(), vdos::kDriveNotReady);
}

// The name is copied first: one string may be both name and output.
TEST_F(SearchPathTest, OneStringServesAsNameAndOutput) {
  machine.AddFile("C:\\DOS\\FILE.EXE", "x");
  machine.SetEnvironmentBytes(Block({"PATH=C:\\DOS"}, "C:\\VARNHOLT.EXE"));
  const struct {
    const char* name;
    bool found;
    const char* after;
  } cases[] = {{"FILE.EXE", true, "C:\\DOS\\FILE.EXE"}, {"NONE.EXE", false, "NONE.EXE"}};
  for (const auto& c : cases) {
    lookup::PathString both = Path(c.name);
    EXPECT_EQ(lookup::LocateOnPath(both, both), c.found);
    EXPECT_EQ(Text(both), c.after);
  }
}

}  // namespace
