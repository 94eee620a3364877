// One table of scenarios, run on the virtual DOS machine and by the real-mode VARNHOLT.EXE in
// DOSBox: each scenario is laid out the same on both (the same folder C:\Rnn, the same files,
// current directory, PATH, DOS version, injected critical error, prompt on the screen), and the
// two must leave the same 80x25 screen with attributes, the same cursor and the same exit code,
// make the same INT 21h calls with the same requests, and change no file. The exit code each
// scenario must end with is stated in the table, so that two machines that fail alike cannot pass;
// so is, where given, the screen it must leave, built from the program's own texts. The scenarios
// that the host can express (no DOS version, fault, memory size or FAT image) also run the host
// program in a folder under /tmp: its output must be the virtual machine's rows of text, with the
// host's names in them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ExitCodes.h"
#include "platform/virtual/Machine.h"
#include "run/Passes.h"
#include "run/Program.h"
#include "run/Target.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/machines/ScenarioMachines.h"
#include "tests/run/ProgramSupport.h"
#include "tools/dosrun/DosRun.h"

namespace {

using namespace scenario;

// The screen a scenario must leave, given the run folder's DOS name.
using ScreenOf = std::function<Screen(const std::string& folder)>;

struct Scenario {
  const char* name;
  int exitCode;
  std::function<void(Layout&)> fill;
  ScreenOf screen = {};  // none: only the machines' agreement and the exit code are checked
};

using programtest::Block;
using programtest::Levels;
using programtest::Missing;
using programtest::Verified;

// The report of these blocks; "{F}" in their names stands for the run folder.
ScreenOf Report(const std::vector<Block>& blocks) {
  return [blocks](const std::string& folder) {
    std::vector<Block> named = blocks;
    for (Block& block : named) block.name = Replace(block.name, folder);
    return Screen{false, programtest::ReportRows(named)};
  };
}

// The blocks of an intact package in the folder's `directory`, block `i` (if any) as given.
std::vector<Block> AllVerified(const std::string& directory = "", int i = -1, Block block = {}) {
  std::vector<Block> blocks;
  for (int j = 0; j < 3; ++j)
    blocks.push_back(j == i ? block
                            : Verified("{F}\\" + Layout::Below(directory, kSiblingNames[j])));
  return blocks;
}

// The block of sibling `i` with bytes changed: only its CRC fails (a change of one byte never
// keeps a CRC-16). An empty file has no byte to change, and stays verified. `prefix` is what the
// name shows before the file's own name.
Block ChangedBlock(int i, const std::string& prefix = "{F}\\") {
  const std::string name = prefix + kSiblingNames[i];
  return Package()[i].empty() ? Verified(name) : Levels(name, true, false, true);
}

// The block of sibling `i` in the folder, longer than mastered by a multiple of 65536 bytes: the
// 16-bit counts of its pass cover what they covered, so only level 1 fails.
Block LongerBlock(int i) {
  return Levels(std::string("{F}\\") + kSiblingNames[i], false, true, true);
}

// A directory below the run folder whose name has `length` characters, of components of at most
// eight `letter`s.
std::string DirectoryOfLength(std::size_t length, char letter) {
  std::string name;
  while (name.size() < length) {
    if (!name.empty()) name += '\\';
    std::size_t component = std::min<std::size_t>(8, length - name.size());
    if (length - name.size() - component == 1) --component;  // no component of no letter
    name += std::string(component, letter);
  }
  return name;
}

// A run folder's DOS name: every run folder's (C:\\R01, C:\\R02, ...) has its length.
const std::string kAnyRunFolder = "C:\\R01";

// The directory below the run folder in which sibling `i` has a full name of 64 - i characters.
std::string LongNameDirectory(int i) {
  const std::size_t full = run::TargetName::kMax - static_cast<std::size_t>(i);
  const std::size_t length = full - kAnyRunFolder.size() - 2 - std::string(kSiblingNames[i]).size();
  return DirectoryOfLength(length, static_cast<char>('P' + i));
}

// Where the DOS program's heap starts with this PATH, started by its bare name in the run folder.
std::size_t DosHeapStartWith(const std::string& path) {
  static const std::string program = ReadBytes(VARNHOLT_DOS_PROGRAM);
  return DosHeapStart(program, Replace(path, kAnyRunFolder),
                      kAnyRunFolder + "\\" + programtest::kOwnName);
}

// A PATH that names no directory and makes the DOS program's heap start on a paragraph.
std::string PathThatAlignsTheDosHeap() {
  for (std::size_t letters = 1; letters <= 16; ++letters) {
    const std::string path = "{F}\\" + std::string(letters, 'M');
    if (DosHeapStartWith(path) % 16 == 0) return path;
  }
  ADD_FAILURE() << "no PATH of up to 16 letters puts the DOS program's heap on a paragraph";
  return "";
}

// A refusal of the self-check: these texts below the prompt, in the attribute of the cell under
// the cursor with its blink bit cleared by the console kit's start-up.
ScreenOf BelowPrompt(const std::vector<std::string>& texts) {
  return [texts](const std::string&) {
    Screen screen{true, {}};
    for (const std::string& text : texts)
      programtest::AddLine(screen.rows, text, kCellUnderCursor & 0x7F);
    return screen;
  };
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

std::vector<Scenario> Table() {
  using run::HeadLength;
  using run::TailStart;
  std::vector<Scenario> table = {
      {"IntactPackage", 0, [](Layout& s) { s.All(); }, Report(AllVerified())},
      {"FirstChanged", 0,
       [](Layout& s) {
         s.Own();
         s.Changed(0, {0});
         s.Sibling(1);
         s.Sibling(2);
       },
       Report(AllVerified("", 0, ChangedBlock(0)))},
      {"SecondChangedInTheMiddle", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Changed(1, {Package()[1].size() / 2});
         s.Sibling(2);
       },
       Report(AllVerified("", 1, ChangedBlock(1)))},
      {"SecondOneByteLonger", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Changed(1, {}, 1);
         s.Sibling(2);
       }},
      {"ThirdChangedJustOutsideTheWindow", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Sibling(1);
         s.Changed(2, {HeadLength - 1, TailStart});
       },
       Report(AllVerified("", 2, ChangedBlock(2)))},
      // The window's first and last bytes and one between them: the checksum leaves them out.
      {"ThirdChangedAtBothEdgesOfTheWindow", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Sibling(1);
         s.Changed(2, {HeadLength, HeadLength + 231, TailStart - 1});
       },
       Report(AllVerified())},
      {"ThirdOneByteLonger", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Sibling(1);
         s.Changed(2, {}, 1);
       }},
      {"FirstMissing", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(1);
         s.Sibling(2);
       },
       Report(AllVerified("", 0, Missing(kSiblingNames[0])))},
      {"SecondMissing", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Sibling(2);
       },
       Report(AllVerified("", 1, Missing(kSiblingNames[1])))},
      {"ThirdMissing", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Sibling(1);
       },
       Report(AllVerified("", 2, Missing(kSiblingNames[2])))},
      {"AllMissing", 0, [](Layout& s) { s.Own(); },
       Report({Missing(kSiblingNames[0]), Missing(kSiblingNames[1]), Missing(kSiblingNames[2])})},
      // Longer by 65536 and by 131072 bytes, the mastered bytes first: nothing but level 1 tells
      // such a file from the mastered one.
      {"SecondAndThirdLongerBy65536Bytes", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Changed(1, {}, 0x10000);
         s.Changed(2, {}, 0x10000);
       },
       Report({Verified(std::string("{F}\\") + kSiblingNames[0]), LongerBlock(1), LongerBlock(2)})},
      {"FirstAndThirdLongerBy131072Bytes", 0,
       [](Layout& s) {
         s.Own();
         s.Changed(0, {}, 0x20000);
         s.Sibling(1);
         s.Changed(2, {}, 0x20000);
       },
       Report({LongerBlock(0), Verified(std::string("{F}\\") + kSiblingNames[1]), LongerBlock(2)})},
      {"OwnFileOneByteLonger", 1,
       [](Layout& s) {
         s.Own("VARNHOLT.EXE", 1);
         s.Siblings();
       },
       BelowPrompt({std::begin(programtest::kRefusalTexts), std::end(programtest::kRefusalTexts)})},
      {"OwnFileRenamed", 1,
       [](Layout& s) {
         s.Own("VERIFY.EXE");
         s.Siblings();
         s.program = "VERIFY.EXE";
       },
       BelowPrompt({programtest::kNotFoundTexts[0], programtest::kNotFoundTexts[1]})},
      {"SiblingsOnlyAlongPath", 0,
       [](Layout& s) {
         s.Own();
         s.Siblings("LIB");
         s.directories.push_back("BIN");
         s.path = "{F}\\BIN;{F}\\LIB";
       },
       Report(AllVerified("LIB"))},
      {"SiblingsOnlyAlongPathBehindAnEntryNamingNoDirectory", 0,
       [](Layout& s) {
         s.Own();
         s.Siblings("LIB");
         s.path = "{F}\\NONE;{F}\\LIB";
       },
       Report(AllVerified("LIB"))},
  };
  // Siblings along a PATH entry in another form than a full name with backslashes: rooted
  // without a drive, with forward slashes, with "." and "..", relative to the current directory
  // or to the current directory of a drive. The files in the entry's folder PKG are changed or
  // intact; copies of the other kind lie in `decoys`, where a full name that read the entry
  // otherwise than DOS does would lead. The screen names the files in PKG, the entry as it was
  // written (`shown`, before each file's name), and reports them as they are.
  const struct {
    const char* name;
    const char* path;
    const char* decoys;
    bool changed;
    const char* shown;
  } forms[] = {
      {"ChangedAlongARootedPathWithForwardSlashes", "{/F}/PKG", "WORK\\{N}\\PKG", true,
       "{D}{/F}/PKG\\"},
      {"IntactAlongARootedPathWithForwardSlashes", "{/F}/PKG/", "WORK\\{N}\\PKG", false,
       "{D}{/F}/PKG/"},
      {"ChangedAlongAPathWithAForwardSlashAfterTheColon", "{D}{/F}/PKG", "WORK\\{N}\\PKG", true,
       "{D}{/F}/PKG\\"},
      {"ChangedAlongARootedPathWithBackslashes", "\\{N}\\PKG", "WORK\\{N}\\PKG", true,
       "{D}\\{N}\\PKG\\"},
      {"ChangedAlongAPathOutOfTheCurrentDirectory", "..\\PKG", "WORK\\PKG", true,
       "{F}\\WORK\\..\\PKG\\"},
      {"IntactAlongAPathOutOfTheCurrentDirectoryWithForwardSlashes", "./../PKG/", "WORK\\PKG",
       false, "{F}\\WORK\\./../PKG/"},
      {"ChangedAlongAPathRelativeToTheDrivesDirectory", "{D}..\\PKG", "WORK\\PKG", true,
       "{F}\\WORK\\..\\PKG\\"},
      {"ChangedAlongAFullPathWithDotComponents", "{F}\\.\\WORK\\..\\PKG\\.", "WORK\\PKG", true,
       "{F}\\.\\WORK\\..\\PKG\\.\\"},
  };
  for (const auto& f : forms) {
    std::vector<Block> blocks;
    for (int i = 0; i < run::kSiblingCount; ++i)
      blocks.push_back(f.changed ? ChangedBlock(i, f.shown)
                                 : Verified(f.shown + std::string(kSiblingNames[i])));
    table.push_back({f.name, 0,
                     [f](Layout& s) {
                       s.Own("WORK\\VARNHOLT.EXE");
                       for (int i = 0; i < run::kSiblingCount; ++i) {
                         if (f.changed) {
                           s.Changed(i, {0}, 0, "PKG");
                           s.Sibling(i, f.decoys);
                         } else {
                           s.Sibling(i, "PKG");
                           s.Changed(i, {0}, 0, f.decoys);
                         }
                       }
                       s.directory = "WORK";
                       s.path = f.path;
                     },
                     Report(blocks)});
  }
  // Started by a full name with forward slashes, which EXEC puts into the environment with
  // backslashes.
  table.push_back({"FullPathWithForwardSlashesFromAnotherDirectory", 0,
                   [](Layout& s) {
                     s.All("PKG");
                     s.directories.push_back("WORK");
                     s.directory = "WORK";
                     s.program = "{D}{/F}/PKG/VARNHOLT.EXE";
                   },
                   Report(AllVerified("PKG"))});
  // One sibling along PATH with a full name of 64, 63 or 62 characters (the longest a record
  // holds), the others in the current directory: its name row passes column 80 and wraps.
  const struct {
    const char* name;
    int sibling;
  } longNames[] = {{"FirstFullNameOf64CharactersWraps", 0},
                   {"SecondFullNameOf63CharactersWraps", 1},
                   {"ThirdFullNameOf62CharactersWraps", 2}};
  for (const auto& l : longNames) {
    const std::string directory = LongNameDirectory(l.sibling);
    table.push_back({l.name, 0,
                     [l, directory](Layout& s) {
                       s.Own();
                       for (int i = 0; i < run::kSiblingCount; ++i)
                         s.Sibling(i, i == l.sibling ? directory : "");
                       s.path = "{F}\\" + directory;
                     },
                     Report(AllVerified(
                         "", l.sibling,
                         Verified("{F}\\" + Layout::Below(directory, kSiblingNames[l.sibling]))))});
  }
  // Started by full path from another directory: found in the program's directory from DOS 3.0
  // on, not found before.
  const struct {
    const char* name;
    int major, minor, exitCode;
  } versions[] = {{"FullPathFromAnotherDirectory", 5, 0, 0},
                  {"FullPathFromAnotherDirectoryDos211", 2, 11, 1},
                  {"FullPathFromAnotherDirectoryDos330", 3, 30, 0},
                  {"FullPathFromAnotherDirectoryDos622", 6, 22, 0}};
  for (const auto& v : versions)
    table.push_back({v.name, v.exitCode,
                     [v](Layout& s) {
                       s.All("PKG");
                       s.directories.push_back("WORK");
                       s.directory = "WORK";
                       s.program = "{F}\\PKG\\VARNHOLT.EXE";
                       s.major = v.major;
                       s.minor = v.minor;
                     },
                     v.exitCode == 0 ? Report(AllVerified("PKG"))
                                     : BelowPrompt({programtest::kNotFoundTexts[0],
                                                    programtest::kNotFoundTexts[1]})});
  table.push_back({"AlongPathDos211", 0, [](Layout& s) {
                     s.All("PKG");
                     s.directories.push_back("WORK");
                     s.directory = "WORK";
                     s.program = "{F}\\PKG\\VARNHOLT.EXE";
                     s.path = "{F}\\PKG";
                     s.major = 2;
                     s.minor = 11;
                   }});
  // Critical errors met inside a DOS call, answered by the program's latch: fail from DOS 3.0
  // on, ignore before.
  const struct {
    const char* name;
    Service service;
    int call;
    std::uint8_t code;
    int major, minor;
  } faults[] = {
      {"ReadOfTheSecondFileDriveNotReady", Service::kRead, 2, vdos::kDriveNotReady, 5, 0},
      {"ReadOfTheSecondFileDriveNotReadyDos211", Service::kRead, 2, vdos::kDriveNotReady, 2, 11},
      {"SelfCheckOpenGeneralFailureDos330", Service::kOpen, 2, vdos::kGeneralFailure, 3, 30},
      {"SecondFileProbeOpenReadFault", Service::kOpen, 6, vdos::kReadFault, 6, 22},
      {"SelfCheckCheckedCloseWriteProtect", Service::kClose, 2, vdos::kWriteProtect, 5, 0},
      {"LookupLatchedThenReported", Service::kGetAttributes, 3, vdos::kDriveNotReady, 5, 0},
      {"LookupLatchedThenReportedDos211", Service::kGetAttributes, 3, vdos::kDriveNotReady, 2, 11},
      {"StampOfTheFirstFileGeneralFailure", Service::kGetStamp, 2, vdos::kGeneralFailure, 5, 0},
      {"SizeOfTheFirstFileSectorNotFound", Service::kSeek, 4, 8, 5, 0},
  };
  for (const auto& f : faults)
    table.push_back({f.name, 5, [f](Layout& s) {
                       s.All();
                       s.fault = Injected{f.service, f.call, f.code};
                       s.major = f.major;
                       s.minor = f.minor;
                     }});
  // On a FAT image, where the file attributes and the stamp's seconds are DOS's own: the read-only
  // bit taken away (with hidden and system), stamps of 60 and 62 seconds.
  const struct {
    const char* name;
    int exitCode;
    const char* file;
    std::uint8_t attributes;
    int secondsField;  // -1: the default stamp
  } images[] = {
      {"ImageIntact", 0, "VARNHOLT.EXE", dos::kArchive, -1},
      {"ImageReadOnlySibling", 0, "PELTIMOR.EXE", dos::kReadOnly | dos::kArchive, -1},
      {"ImageReadOnlyHiddenSystemSibling", 0, "GRANDEL.EXE",
       dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive, -1},
      {"ImageHiddenSibling", 0, "HOSKVIRE.EXE", dos::kHidden, -1},
      {"ImageReadOnlyOwnFile", 0, "VARNHOLT.EXE", dos::kReadOnly, -1},
      {"ImageSiblingStampOf60Seconds", 0, "GRANDEL.EXE", dos::kArchive, 30},
      {"ImageSiblingStampOf62Seconds", 0, "HOSKVIRE.EXE", dos::kArchive, 31},
      {"ImageOwnFileStampOf62Seconds", 1, "VARNHOLT.EXE", dos::kArchive, 31},
  };
  for (const auto& i : images)
    table.push_back({i.name, i.exitCode, [i](Layout& s) {
                       s.image = true;
                       s.All();
                       s.fault = Injected{Service::kSetAttributes, 0, 0};  // counted only
                       Placed& file = s.File(i.file);
                       file.attributes = i.attributes;
                       if (i.secondsField >= 0)
                         file.stamp = vdos::Stamp(1991, 6, 14, 12, 0, i.secondsField);
                     }});
  // A volume label that bears a sibling's name, in the root along PATH: a label is no file, so the
  // sibling is not found (AX=4300h gives the label's attributes, and the lookup passes it by).
  table.push_back({"ImageVolumeLabelNamedLikeASibling", 0, [](Layout& s) {
                     s.image = true;
                     s.Own();
                     s.Sibling(1);
                     s.Sibling(2);
                     s.label = "PELTIMOR.EXE";
                     s.path = "D:\\";
                   }});
  // The third file's first read meets drive not ready, after every read of the first two (in
  // pieces of the largest work buffer).
  table.push_back({"ReadOfTheThirdFileDriveNotReady", 5, [](Layout& s) {
                     s.All();
                     s.File(kSiblingNames[2]).unreadable = true;
                     int reads = 0;
                     for (int i = 0; i < 2; ++i)
                       reads += std::max<int>(
                           1, static_cast<int>((Package()[i].size() + run::kLargestWorkBuffer - 1) /
                                               run::kLargestWorkBuffer));
                     s.fault = Injected{Service::kRead, reads + 1, vdos::kDriveNotReady};
                   }});
  // The first close is the probe's: its failure, like any of the probe's, makes the file count as
  // not found, and the latched error is never reported.
  table.push_back({"SelfCheckProbeCloseWriteProtect", 1, [](Layout& s) {
                     s.All();
                     s.fault = Injected{Service::kClose, 1, vdos::kWriteProtect};
                   }});
  // Less memory: the work buffer steps down; without room for the smallest, the banner and
  // then the end. The heaps lie 64 bytes from the steps, more than the environment copy's
  // estimate can be off.
  const struct {
    const char* name;
    std::size_t heap;
    int exitCode;
  } memory[] = {
      {"HeapFarBelowTheSmallestWorkBuffer", 5000, runtime::kNotEnoughMemoryExit},
      {"HeapJustBelowTheSmallestWorkBuffer", run::kSmallestWorkBuffer - 64,
       runtime::kNotEnoughMemoryExit},
      {"HeapJustAboveTheSmallestWorkBuffer", run::kSmallestWorkBuffer + 64, 0},
      {"HeapJustAboveTheSecondStep", 2 * run::kWorkBufferStep + 64, 0},
  };
  for (const auto& m : memory)
    table.push_back({m.name, m.exitCode, [m](Layout& s) {
                       s.All();
                       s.heap = m.heap;
                     }});
  // Exactly the heap of each size the work buffer steps through (on DOS up to the largest that
  // the data segment holds), and one paragraph less: a PATH that names no directory makes the
  // DOS program's heap start on a paragraph, so that the runner's paragraphs give it exactly
  // that heap. The buffer's size shows in the reads, which both machines must make alike.
  static std::deque<std::string> names;
  const std::string path = PathThatAlignsTheDosHeap();
  for (std::size_t size = run::kSmallestWorkBuffer;
       size <= run::kLargestWorkBuffer && DosHeapStartWith(path) + size <= 0x10000;
       size += run::kWorkBufferStep) {
    for (const std::size_t below : {0, 16}) {
      names.push_back((below == 0 ? "HeapOfExactly" : "HeapOneParagraphBelow") +
                      std::to_string(size) + "Bytes");
      const bool enough = below == 0 || size > run::kSmallestWorkBuffer;
      table.push_back({names.back().c_str(), enough ? 0 : runtime::kNotEnoughMemoryExit,
                       [size, below, path](Layout& s) {
                         s.All();
                         s.heap = size - below;
                         s.path = path;
                       }});
    }
  }
  return table;
}

class ScenarioTableTest : public ::testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(programtest::PackageUnreadable(), "");
    const std::string own = ReadBytes(VARNHOLT_DOS_PROGRAM);
    ASSERT_FALSE(own.empty());
    launch = std::make_unique<dosrun::Launch>(VARNHOLT_RUNNER);
    for (const Scenario& scenario : Table()) {
      Layout s;
      scenario.fill(s);
      runs[scenario.name] = PlaceRun(*launch, s, own, files);
    }
    started = launch->Start();
    std::cout << "one launch of " << runs.size() << " runs: " << launch->Elapsed().count()
              << " ms\n";
  }
  static void TearDownTestSuite() { launch.reset(); }

  static std::unique_ptr<dosrun::Launch> launch;
  static std::map<std::string, int> runs;
  static std::map<fs::path, std::string> files;
  static bool started;
};

std::unique_ptr<dosrun::Launch> ScenarioTableTest::launch;
std::map<std::string, int> ScenarioTableTest::runs;
std::map<fs::path, std::string> ScenarioTableTest::files;
bool ScenarioTableTest::started = false;

TEST_P(ScenarioTableTest, VirtualMachineAndDosBoxLeaveTheSameScreenAndExitCode) {
  ASSERT_TRUE(started) << launch->Log();
  const Scenario& scenario = GetParam();
  const int run = runs.at(scenario.name);
  const std::string folder = launch->DosFolder(run);
  Layout s;
  scenario.fill(s);

  const std::string own = ReadBytes(VARNHOLT_DOS_PROGRAM);
  const Outcome vm = RunOnVirtualMachine(s, folder, &own);
  EXPECT_EQ(vm.exitCode, scenario.exitCode) << "on the virtual machine";

  const dosrun::Result& dos = launch->ResultOf(run);
  ASSERT_TRUE(dos.written) << launch->Log();
  ASSERT_EQ(dos.execError, 0);
  EXPECT_EQ(dos.exitType, 0) << "a normal end in DOSBox";
  EXPECT_EQ(dos.exitCode, scenario.exitCode) << "in DOSBox";
  if (s.fault) {
    EXPECT_EQ(dos.injected, s.fault->call > 0 ? 1 : 0) << "the fault met in DOSBox";
  }
  if (scenario.screen) {
    SCOPED_TRACE("the screen the table gives, on the virtual machine");
    ExpectScreen(vm, scenario.screen(folder), Prompt(s, folder));
  }
  ExpectSameScreen(dos, vm);
  ExpectSameCalls(dos, vm);
  ExpectFilesKept(*launch, run, s, vm, own, files);
}

// The comparison of the two machines' INT 21h calls fails at the first call that differs, in its
// request or by its absence, naming it on both sides, and on a trace that the runner could not
// hold whole, however well the calls it holds agree.
TEST(CallTraceTest, FirstDifferingCallOrAFullTraceFails) {
  const vdos::DosCall version{.function = 0x30};
  const vdos::DosCall readWrite{.function = 0x3D, .al = 0x02, .name = "C:\\R01\\PELTIMOR.EXE"};
  const vdos::DosCall readOnly{.function = 0x3D, .al = 0x00, .name = "C:\\R01\\PELTIMOR.EXE"};
  const struct {
    std::vector<vdos::DosCall> dos, vm;
    bool full;
    const char* message;  // "": the calls agree
  } cases[] = {
      {{version, readOnly}, {version, readOnly}, false, ""},
      {{version, readWrite, version},
       {version, readOnly, version},
       false,
       "INT 21h call 2 of 3 in DOSBox and 3 on the virtual machine differs:\n"
       "  in DOSBox:      AX=3D02 \"C:\\R01\\PELTIMOR.EXE\"\n"
       "  on the machine: AX=3D00 \"C:\\R01\\PELTIMOR.EXE\""},
      {{version},
       {version, version},
       false,
       "call 2 of 1 in DOSBox and 2 on the virtual machine"
       " differs:\n  in DOSBox:      (none)\n  on the machine: AX=3000"},
      {{version}, {version}, true, "the runner's trace is full after 1 calls"},
  };
  for (const auto& c : cases) {
    dosrun::Result dos;
    dos.calls = c.dos;
    dos.traceFull = c.full;
    Outcome vm;
    vm.dosCalls = c.vm;
    if (*c.message == '\0') {
      ExpectSameCalls(dos, vm);
    } else {
      EXPECT_NONFATAL_FAILURE(ExpectSameCalls(dos, vm), c.message);
    }
  }
}

// The host's run of a scenario: the host program and the files in `folder`, started by its full
// path from the current directory, PATH in the host's form.
e2e::Outcome RunOnHost(const Layout& s, const e2e::Workspace& workspace, const fs::path& folder) {
  const std::string hostFolder = folder.string();
  const auto host = [&](const std::string& dos) {
    std::string name = dos;
    for (char& c : name) c = c == '\\' ? '/' : c;
    return Replace(name, hostFolder);
  };
  const std::string own = ReadBytes(VARNHOLT_PROGRAM);
  const std::string dosFolder = e2e::DosName(folder);
  for (const Placed& file : s.files) {
    const fs::path path = folder / HostName(Replace(file.name, dosFolder));
    fs::create_directories(path.parent_path());
    e2e::WriteFile(path, file.own ? own + file.bytes : file.bytes);
    fs::permissions(path, fs::perms::owner_all);
    e2e::SetModified(path, kValidStamp);
  }
  for (const std::string& directory : s.directories)
    fs::create_directories(folder / HostName(directory));
  const fs::path current = s.directory.empty() ? folder : folder / HostName(s.directory);
  std::string program = host(s.program);
  if (program[0] != '/') program = (current / program).string();
  e2e::Launch launch = e2e::LaunchOf({program}, current);
  launch.path = "";
  if (s.path) {
    launch.path = host(*s.path);
    for (char& c : launch.path) c = c == ';' ? ':' : c;
  }
  return e2e::RunChecked(workspace, launch);
}

// The host's PATH and program name are host paths: no drive, no name rooted on a drive, and a
// forward slash that the host's DOS form would show as a backslash.
bool HostCanName(const std::string& name) {
  for (const char* form : {"/", "{D}", "{N}", "{/F}"})
    if (name.find(form) != std::string::npos) return false;
  return true;
}

bool HostCanExpress(const Scenario& scenario) {
  Layout s;
  scenario.fill(s);
  return !s.image && !s.fault && s.heap == 0 && s.major == 5 && s.minor == 0 &&
         HostCanName(s.program) && HostCanName(s.path.value_or(""));
}

std::vector<Scenario> HostTable() {
  std::vector<Scenario> table;
  for (const Scenario& scenario : Table())
    if (HostCanExpress(scenario)) table.push_back(scenario);
  return table;
}

class HostTableTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(HostTableTest, HostShowsTheVirtualMachinesRowsWithItsOwnNames) {
  const Scenario& scenario = GetParam();
  Layout s;
  scenario.fill(s);
  // The virtual machine in a folder of the same depth as the host's.
  const std::string folder = "C:\\R01";
  const Outcome vm = RunOnVirtualMachine(s, folder);
  ASSERT_EQ(vm.exitCode, scenario.exitCode);

  e2e::Workspace workspace;
  const fs::path hostFolder = workspace.Dir("R01");
  const e2e::Outcome host = RunOnHost(s, workspace, hostFolder);
  EXPECT_EQ(host.exitCode, scenario.exitCode);

  // The lines the program wrote: from the top of a cleared screen, or below the prompt; a row
  // that fills all 80 columns goes on in the next (the console wrapped the line there).
  const int first = vm.texts[0] == Prompt(s, folder) ? 2 : 1;
  std::string expected;
  for (int row = first; row < vm.cursorRow; ++row) {
    std::string text = vm.texts[static_cast<std::size_t>(row - 1)];
    while (vm.texts[static_cast<std::size_t>(row - 1)].size() == vdos::kScreenColumns &&
           row + 1 < vm.cursorRow)
      text += vm.texts[static_cast<std::size_t>(row++)];
    const std::string hostName = e2e::DosName(hostFolder);
    for (std::size_t at = 0; (at = text.find(folder, at)) != std::string::npos;
         at += hostName.size())
      text.replace(at, folder.size(), hostName);
    for (std::size_t at = 0; (at = text.find('\xFB', at)) != std::string::npos; at += 3)
      text.replace(at, 1, "\xE2\x88\x9A");  // the check mark in UTF-8
    expected += text + "\n";
  }
  EXPECT_EQ(host.out, expected);
}

#ifdef VARNHOLT_WINDOWS_PROGRAM
// The scenarios that Windows can express, run by the Windows VARNHOLT.EXE under Wine in one
// batch (one Wine server's life): the screen, the cursor and the exit code must be the virtual
// machine's with the Windows names in it (the same drive and folders), and no file may change.
std::vector<Scenario> WindowsTable() {
  std::vector<Scenario> table;
  for (const Scenario& scenario : Table()) {
    Layout s;
    scenario.fill(s);
    if (WindowsCanExpress(s)) table.push_back(scenario);
  }
  return table;
}

class WindowsTableTest : public ::testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() {
    const std::string own = ReadBytes(VARNHOLT_WINDOWS_PROGRAM);
    ASSERT_FALSE(own.empty());
    launch = std::make_unique<winrun::Launch>(VARNHOLT_WIN_RUNNER, winrun::BuildWine());
    for (const Scenario& scenario : WindowsTable()) {
      Layout s;
      scenario.fill(s);
      runs[scenario.name] = PlaceWindowsRun(*launch, s, own, files);
    }
    started = launch->Start();
    std::cout << "one Wine batch of " << runs.size() << " runs: " << launch->Elapsed().count()
              << " ms\n";
  }
  static void TearDownTestSuite() { launch.reset(); }

  static std::unique_ptr<winrun::Launch> launch;
  static std::map<std::string, int> runs;
  static std::map<fs::path, HostFile> files;
  static bool started;
};

std::unique_ptr<winrun::Launch> WindowsTableTest::launch;
std::map<std::string, int> WindowsTableTest::runs;
std::map<fs::path, HostFile> WindowsTableTest::files;
bool WindowsTableTest::started = false;

TEST_P(WindowsTableTest, VirtualMachineAndWindowsLeaveTheSameScreenAndExitCode) {
  ASSERT_TRUE(started) << launch->Log();
  const Scenario& scenario = GetParam();
  const int run = runs.at(scenario.name);
  Layout s;
  scenario.fill(s);
  const Outcome vm = RunOnVirtualMachine(s, launch->WindowsFolder(run));
  EXPECT_EQ(vm.exitCode, scenario.exitCode) << "on the virtual machine";

  const dosrun::Result& windows = launch->ResultOf(run);
  ASSERT_TRUE(windows.written) << launch->Log();
  ASSERT_EQ(windows.execError, 0);
  EXPECT_EQ(windows.exitCode, scenario.exitCode) << "under Wine";
  ExpectSameScreen(windows, vm, "under Wine");
  ExpectHostFilesKept(launch->Folder(run), files);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsTableTest, ::testing::ValuesIn(WindowsTable()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });
#endif

INSTANTIATE_TEST_SUITE_P(Host, HostTableTest, ::testing::ValuesIn(HostTable()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Table, ScenarioTableTest, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
