// One table of scenarios, run on every machine of the machine list (tests/machines/Machines.h)
// that can express it: the virtual DOS machine, the host program, the real-mode VARNHOLT.EXE in
// DOSBox, the Windows VARNHOLT.EXE under Wine and the ARM64 program in its emulator, each
// scenario on each machine a test of its own (Table/ScenarioTableTest.LeavesWhatTheTableGives/
// DosBox_IntactPackage). Each scenario is laid out the same on every machine (the same files,
// current directory, PATH, and where the machine has them the DOS version, injected critical
// error, memory and FAT image), and every machine must end with the exit code the table states,
// so that two machines that fail alike cannot pass, and leave what the virtual machine leaves:
// the same screen (in DOSBox and under Wine cell by cell, with the INT 21h calls in DOSBox), or
// its rows of text with the host's names (a host program). The virtual machine's screen must be
// the one the table gives, where it gives one, built from the program's own texts.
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
#include <string_view>
#include <vector>

#include "platform/ExitCodes.h"
#include "platform/virtual/Machine.h"
#include "run/Passes.h"
#include "run/Program.h"
#include "run/Target.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/machines/Machines.h"
#include "tests/machines/ScenarioMachines.h"
#include "tests/run/ProgramSupport.h"
#include "tools/dosrun/DosRun.h"

namespace {

using namespace scenario;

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
  for (int j = 0; j < run::kSiblingCount; ++j)
    blocks.push_back(j == i ? block
                            : Verified("{F}\\" + Layout::Below(directory, kSiblingNames[j])));
  return blocks;
}

// The target table's row around the window.
constexpr int kWindowed = run::kWindowedTarget;

// A row's place in words, for a scenario's name: "First", "Second", ..., then "Row11", ...
std::string Ordinal(int row) {
  static const char* const kWords[] = {"First", "Second",  "Third",  "Fourth", "Fifth",
                                       "Sixth", "Seventh", "Eighth", "Ninth",  "Tenth"};
  return row < 10 ? kWords[row] : "Row" + std::to_string(row + 1);
}

// The blocks of a package with no sibling found.
std::vector<Block> AllMissing() {
  std::vector<Block> blocks;
  for (const char* name : kSiblingNames) blocks.push_back(Missing(name));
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

// The blocks of an intact package in the folder but for the given rows, longer than mastered.
std::vector<Block> Longer(const std::vector<int>& rows) {
  std::vector<Block> blocks = AllVerified();
  for (const int row : rows) blocks[static_cast<std::size_t>(row)] = LongerBlock(row);
  return blocks;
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
  static const std::string program = ReadBytes(BuiltPrograms().at("dos"));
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

std::vector<Scenario> Table() {
  using run::HeadLength;
  using run::TailStart;
  std::vector<Scenario> table = {
      {"IntactPackage", 0, [](Layout& s) { s.All(); }, Report(AllVerified())},
      {"FirstChanged", 0,
       [](Layout& s) {
         s.All();
         s.Changed(0, {0});
       },
       Report(AllVerified("", 0, ChangedBlock(0)))},
      {"SecondChangedInTheMiddle", 0,
       [](Layout& s) {
         s.All();
         s.Changed(1, {Package()[1].size() / 2});
       },
       Report(AllVerified("", 1, ChangedBlock(1)))},
      {"SecondOneByteLonger", 0,
       [](Layout& s) {
         s.All();
         s.Changed(1, {}, 1);
       }},
      {"WindowedChangedJustOutsideTheWindow", 0,
       [](Layout& s) {
         s.All();
         s.Changed(kWindowed, {HeadLength - 1, TailStart});
       },
       Report(AllVerified("", kWindowed, ChangedBlock(kWindowed)))},
      // The window's first and last bytes and one between them: the checksum leaves them out.
      {"WindowedChangedAtBothEdgesOfTheWindow", 0,
       [](Layout& s) {
         s.All();
         s.Changed(kWindowed, {HeadLength, HeadLength + 231, TailStart - 1});
       },
       Report(AllVerified())},
      {"WindowedOneByteLonger", 0,
       [](Layout& s) {
         s.All();
         s.Changed(kWindowed, {}, 1);
       }},
      {"AllMissing", 0, [](Layout& s) { s.Own(); }, Report(AllMissing())},
      // Longer by 65536 and by 131072 bytes, the mastered bytes first: nothing but level 1 tells
      // such a file from the mastered one.
      {"SecondAndWindowedLongerBy65536Bytes", 0,
       [](Layout& s) {
         s.All();
         s.Changed(1, {}, 0x10000);
         s.Changed(kWindowed, {}, 0x10000);
       },
       Report(Longer({1, kWindowed}))},
      {"FirstAndWindowedLongerBy131072Bytes", 0,
       [](Layout& s) {
         s.All();
         s.Changed(0, {}, 0x20000);
         s.Changed(kWindowed, {}, 0x20000);
       },
       Report(Longer({0, kWindowed}))},
      {"OwnFileOneByteLonger", 1,
       [](Layout& s) {
         s.Own(programtest::kOwnName, 1);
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
  // Each sibling missing alone.
  static std::deque<std::string> missingNames;
  for (int i = 0; i < run::kSiblingCount; ++i) {
    missingNames.push_back(Ordinal(i) + "Missing");
    table.push_back({missingNames.back().c_str(), 0,
                     [i](Layout& s) {
                       s.All();
                       s.Missing(i);
                     },
                     Report(AllVerified("", i, Missing(kSiblingNames[i])))});
  }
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
      {"ChangedAlongARootedPathInLowerCase", "{/F}/pkg", "WORK\\{N}\\PKG", true, "{D}{/F}/pkg\\"},
      {"ChangedAlongAFullPathWithADotAndNoExtension", "{F}\\PKG.", "WORK\\PKG", true,
       "{F}\\PKG.\\"},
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
  struct LongName {
    const char* name;
    int sibling;
  };
  static std::deque<std::string> longNameNames;
  std::vector<LongName> longNames;
  for (int i = 0; i < run::kSiblingCount; ++i) {
    longNameNames.push_back(Ordinal(i) + "FullNameOf" +
                            std::to_string(run::TargetName::kMax - static_cast<std::size_t>(i)) +
                            "CharactersWraps");
    longNames.push_back({longNameNames.back().c_str(), i});
  }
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
      {"ImageIntact", 0, programtest::kOwnName, dos::kArchive, -1},
      {"ImageReadOnlySibling", 0, kSiblingNames[0], dos::kReadOnly | dos::kArchive, -1},
      {"ImageReadOnlyHiddenSystemSibling", 0, kSiblingNames[1],
       dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive, -1},
      {"ImageHiddenSibling", 0, kSiblingNames[kWindowed], dos::kHidden, -1},
      {"ImageReadOnlyOwnFile", 0, programtest::kOwnName, dos::kReadOnly, -1},
      {"ImageSiblingStampOf60Seconds", 0, kSiblingNames[1], dos::kArchive, 30},
      {"ImageSiblingStampOf62Seconds", 0, kSiblingNames[kWindowed], dos::kArchive, 31},
      {"ImageOwnFileStampOf62Seconds", 1, programtest::kOwnName, dos::kArchive, 31},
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
                     s.All();
                     s.Missing(0);
                     s.label = kSiblingNames[0];
                     s.path = "D:\\";
                   }});
  // The windowed file's first read meets drive not ready, after every read of the files before
  // it (in pieces of the largest work buffer).
  table.push_back({"ReadOfTheWindowedFileDriveNotReady", 5, [](Layout& s) {
                     s.All();
                     s.File(kSiblingNames[kWindowed]).unreadable = true;
                     int reads = 0;
                     for (int i = 0; i < kWindowed; ++i)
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
  // that heap. The buffer's size shows in the reads, which both machines must make alike. The
  // rows are laid out for the DOS program's heap, and left out where the build made none.
  if (BuiltPrograms().count("dos") == 0) return table;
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

// The table, made once (its rows' names live as long as the program).
const std::vector<Scenario>& TheTable() {
  static const std::vector<Scenario> table = Table();
  return table;
}

// One cell of the table: a scenario on a machine that can express it.
struct Cell {
  const Scenario* scenario;
  const Machine* machine;
};

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << cell.machine->name << " " << cell.scenario->name;
}

// The machine that main was asked to run alone (--machine=NAME, NAME as the build names it), or
// none: every machine that is on.
std::string onlyMachine;

// Every scenario on every machine that is on and can express it.
std::vector<Cell> Cells() {
  std::vector<Cell> cells;
  for (const Machine& machine : kMachines) {
    if (!onlyMachine.empty() && onlyMachine != machine.build) continue;
    if (!WhyOff(machine).empty()) continue;
    for (const Scenario& scenario : TheTable())
      if (machine.canExpress(scenario.Filled())) cells.push_back({&scenario, &machine});
  }
  return cells;
}

// The machine's column, made and started with all of its scenarios on its first use.
Column& ColumnFor(const Machine& machine) {
  static std::map<const Machine*, std::unique_ptr<Column>> columns;
  std::unique_ptr<Column>& column = columns[&machine];
  if (!column) {
    Program program;
    EXPECT_EQ(WhyOff(machine, &program), "");
    column = machine.column(program);
    std::vector<const Scenario*> scenarios;
    for (const Scenario& scenario : TheTable())
      if (machine.canExpress(scenario.Filled())) scenarios.push_back(&scenario);
    column->Start(scenarios);
  }
  return *column;
}

class ScenarioTableTest : public ::testing::TestWithParam<Cell> {};

TEST_P(ScenarioTableTest, LeavesWhatTheTableGives) {
  const Cell& cell = GetParam();
  ColumnFor(*cell.machine).Check(*cell.scenario);
}

INSTANTIATE_TEST_SUITE_P(Table, ScenarioTableTest, ::testing::ValuesIn(Cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                           return std::string(info.param.machine->name) + "_" +
                                  info.param.scenario->name;
                         });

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

}  // namespace

// --machine=NAME runs the column of that machine alone (the build registers each column as a
// test of its own); without it, every machine that is on runs, and each that is off is named
// once, with the reason.
int main(int argc, char** argv) {
  std::vector<char*> arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.rfind("--machine=", 0) == 0) {
      onlyMachine = std::string(argument.substr(10));
    } else {
      arguments.push_back(argv[i]);
    }
  }
  bool known = onlyMachine.empty();
  for (const Machine& machine : kMachines) {
    known = known || onlyMachine == machine.build;
    const std::string off = WhyOff(machine);
    if (!off.empty() && (onlyMachine.empty() || onlyMachine == machine.build))
      std::cout << "scenario table: machine " << machine.build << " is off (" << off
                << "); its column is left out\n";
  }
  if (!known) {
    std::cerr << "scenario table: no machine " << onlyMachine << "\n";
    return 2;
  }
  int count = static_cast<int>(arguments.size());
  ::testing::InitGoogleTest(&count, arguments.data());
  return RUN_ALL_TESTS();
}
