// The whole program on the virtual DOS machine, from its entry to its exit: the sample package's
// files on the drive, the integrity constants mastered from them, and the screen checked row by
// row with its attributes, the console log for tones and the bell, and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fileaccess/Latch.h"
#include "lookup/SearchPath.h"
#include "platform/Console.h"
#include "platform/ExitCodes.h"
#include "platform/Runtime.h"
#include "run/IntegrityConstants.h"
#include "run/Passes.h"
#include "run/Program.h"
#include "run/VerificationRun.h"
#include "tests/run/ProgramSupport.h"
#include "tests/support/CoveredCrc.h"
#include "tests/support/LayoutRows.h"
#include "tests/support/VirtualDosTest.h"

namespace {

using namespace programtest;
using testsupport::Cover;
using testsupport::ExpectedCrc;
using testsupport::WholeRows;
using vdos::ConsoleEvent;
using vdos::Machine;
using vdos::Service;

using Prepare = std::function<void(Machine&)>;

constexpr std::uint8_t kPromptAttribute = 0x1E;  // the cell under the cursor at start-up

// The sibling file covered around the window, and its stored constants.
constexpr int kWindowed = run::kWindowedTarget;
const integrity::SiblingConstants& WindowedConstants() {
  return integrity::kSiblings[kWindowed];
}

// The machine the helpers below work on: the fixture's, the only one a test has (a table case
// resets it).
Machine& M() {
  return Machine::Current();
}

std::string Full(int index, const std::string& directory = "C:\\") {
  return directory + kSiblingNames[index];
}

std::vector<Block> AllVerified(const std::string& directory = "C:\\") {
  std::vector<Block> blocks;
  for (int i = 0; i < run::kSiblingCount; ++i) blocks.push_back(Verified(Full(i, directory)));
  return blocks;
}

// The reads of a run before row `row`'s first read, when every file is read through a buffer of
// `bufferSize`: one for a file covered whole, the head in pieces of a full buffer and the tail for
// the file around the window.
int ReadsBefore(int row, std::uint16_t bufferSize = run::kLargestWorkBuffer) {
  int reads = 0;
  for (int i = 0; i < row; ++i)
    reads += run::kTargets[i].coverage == run::Coverage::kWholeFile
                 ? 1
                 : (run::HeadLength + bufferSize - 1) / bufferSize + 1;
  return reads;
}

// The program's own file and every sibling file in `directory` (ending in a backslash).
void LoadPackage(const std::string& directory = "C:\\") {
  M().AddFile(directory + kOwnName, OwnFile());
  for (int i = 0; i < run::kSiblingCount; ++i) M().AddFile(Full(i, directory), Package()[i]);
}

// Runs the program from its entry to its exit. At every end the INT 24h vector is back to the
// one that was in force before the program started.
int RunMain() {
  const dos::InterruptVector before = M().Vector(dos::kCriticalErrorInterrupt);
  const int code = vdos::RunProgram(run::ProgramMain);
  EXPECT_TRUE(M().Terminated());
  EXPECT_EQ(M().CriticalVectorAtExit(), before);
  return code;
}

// Rows `first` on hold the model's rows, every later row is blank, unwritten cells keep `blank`,
// and the cursor stands at the start of the row after the model's last; a model longer than the
// screen has scrolled it (ScreenOf).
void ExpectScreen(const Rows& rows, std::uint8_t blank, int first = 1) {
  const Screen screen = ScreenOf(rows, blank, first);
  for (int r = screen.scrolled > 0 ? 1 : first; r <= vdos::kScreenRows; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const std::size_t index = static_cast<std::size_t>(r - 1);
    EXPECT_EQ(M().RowText(r), TextOf(screen.rows[index]));
    EXPECT_EQ(M().RowAttributes(r), AttributesOf(screen.rows[index], screen.blanks[index]));
  }
  EXPECT_EQ(M().Cursor().row, screen.cursorRow);
  EXPECT_EQ(M().Cursor().column, 1);
}

int Count(ConsoleEvent::Kind kind) {
  int count = 0;
  for (const ConsoleEvent& event : M().ConsoleLog()) count += event.kind == kind ? 1 : 0;
  return count;
}

// For each tone, the text of the row it follows. Each tone is AlertTone's whole form (on at
// 1175 Hz, 65 ms, off) and starts after that row's line end.
std::vector<std::string> ToneRows() {
  const std::vector<ConsoleEvent>& log = M().ConsoleLog();
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind != ConsoleEvent::Kind::kToneOn) continue;
    EXPECT_EQ(log[i].value, 1175);
    EXPECT_TRUE(i >= 2 && log[i - 1].kind == ConsoleEvent::Kind::kEndLine &&
                log[i - 2].kind == ConsoleEvent::Kind::kText);
    EXPECT_TRUE(i + 2 < log.size() && log[i + 1].kind == ConsoleEvent::Kind::kDelay &&
                log[i + 1].value == 65 && log[i + 2].kind == ConsoleEvent::Kind::kToneOff);
    rows.push_back(i >= 2 ? log[i - 2].text : "");
  }
  EXPECT_EQ(Count(ConsoleEvent::Kind::kDelay), static_cast<int>(rows.size()));
  EXPECT_EQ(Count(ConsoleEvent::Kind::kToneOff), static_cast<int>(rows.size()));
  return rows;
}

std::vector<std::string> ExpectedTones(const std::vector<Block>& blocks) {
  std::vector<std::string> tones;
  for (const Block& block : blocks)
    if (!block.Verified()) tones.push_back(block.found ? kModified : kMissingRow);
  return tones;
}

// A run that passed the self-check and reported these blocks: the cleared screen with the
// banner and the blocks, one tone per missing or failing block, no bell.
void ExpectReport(const std::vector<Block>& blocks) {
  ExpectScreen(ReportRows(blocks), kGreen);
  EXPECT_EQ(ToneRows(), ExpectedTones(blocks));
  EXPECT_EQ(Count(ConsoleEvent::Kind::kClear), 1);
  EXPECT_EQ(Count(ConsoleEvent::Kind::kBell), 0);
}

// A DOS prompt on the screen before the program starts; the cursor on row 3.
void PromptScreen() {
  M().SetRowText(1, "C:\\>CD \\TAMBERL");
  M().SetRowText(2, "C:\\TAMBERL>VARNHOLT");
  M().SetCell(3, 1, vdos::Cell{' ', kPromptAttribute});
  M().SetCursor(3, 1);
}

// The self-check's texts below the prompt, in the attribute the kit took over, no screen clear.
void ExpectBelowPrompt(const std::vector<std::string>& texts) {
  EXPECT_EQ(M().RowText(1), "C:\\>CD \\TAMBERL");
  EXPECT_EQ(M().RowText(2), "C:\\TAMBERL>VARNHOLT");
  Rows rows;
  for (const std::string& text : texts) AddLine(rows, text, kPromptAttribute);
  ExpectScreen(rows, 0x07, 3);
  EXPECT_EQ(Count(ConsoleEvent::Kind::kClear), 0);
  EXPECT_TRUE(ToneRows().empty());
}

class ProgramTest : public vdos::VirtualDosTest {
 protected:
  void SetUp() override { ASSERT_EQ(PackageUnreadable(), ""); }
};

TEST_F(ProgramTest, IntactPackageGivesTheFullTableWithoutATone) {
  LoadPackage();
  ASSERT_EQ(RunMain(), 0);
  // Five rows of the banner, six of each block.
  ASSERT_EQ(ReportRows(AllVerified()).size(), 5u + 6u * run::kSiblingCount);
  ExpectReport(AllVerified());
  EXPECT_EQ(M().CurrentAttribute(), kYellow);
  EXPECT_TRUE(M().HandlesOpenAtExit().empty());
  // Each block's empty row is ended in the attribute in force: the banner's, then the last
  // block's (for the rows above the last, which no line end reaches again once it scrolls).
  for (int block = 0; block < run::kSiblingCount && 6 + 6 * block < vdos::kScreenRows; ++block) {
    const int row = 6 + 6 * block;
    const std::uint8_t attribute = block == 0 ? kGreen : kYellow;
    int endLines = 0;
    for (const ConsoleEvent& event : M().ConsoleLog()) {
      if (event.kind != ConsoleEvent::Kind::kEndLine || event.row != row) continue;
      ++endLines;
      EXPECT_EQ(event.attribute, attribute) << "row " << row;
    }
    EXPECT_EQ(endLines, 1) << "row " << row;
  }
  for (int i = 0; i < run::kSiblingCount; ++i) {
    EXPECT_EQ(M().FileBytes(Full(i)), Package()[i]);
    EXPECT_EQ(M().AttributesOf(Full(i)), dos::kArchive);
  }
}

TEST_F(ProgramTest, MissingSiblingGivesAThreeRowBlockAndMovesTheLaterOnesUp) {
  struct Case {
    std::vector<int> missing;
    int cursorRow;
  };
  // Each file missing alone, and all of them: five rows of the banner, six of a found file's
  // block, three of a missing one's, and the cursor below them (or on the last row once the
  // report has scrolled the screen).
  const auto cursorRow = [](int missing) {
    const int rows = 5 + 6 * (run::kSiblingCount - missing) + 3 * missing;
    return std::min(rows + 1, vdos::kScreenRows);
  };
  std::vector<Case> cases;
  std::vector<int> all;
  for (int i = 0; i < run::kSiblingCount; ++i) {
    cases.push_back({{i}, cursorRow(1)});
    all.push_back(i);
  }
  cases.push_back({all, cursorRow(run::kSiblingCount)});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.missing));
    machine.Reset();
    LoadPackage();
    std::vector<Block> blocks = AllVerified();
    for (int i : c.missing) {
      machine.Remove(Full(i));
      blocks[i] = Missing(kSiblingNames[i]);
    }
    ASSERT_EQ(RunMain(), 0);
    ExpectReport(blocks);
    EXPECT_EQ(machine.Cursor().row, c.cursorRow);
  }
}

TEST_F(ProgramTest, ChangedByteFailsLevelTwoUnlessItLiesInTheWindow) {
  // Offsets below 0 count from the end (-1 the last byte); kMiddle is the file's middle byte.
  // Whatever sizes the package has, only a byte of the window keeps level 2.
  constexpr std::int64_t kMiddle = INT64_MIN;
  struct Case {
    int file;
    std::int64_t offset;
  };
  std::vector<Case> cases;
  for (const int row : WholeRows()) {
    for (const std::int64_t offset : {std::int64_t{0}, kMiddle, std::int64_t{-1}})
      cases.push_back({row, offset});
  }
  const Case windowedCases[] = {
      {kWindowed, 0},
      {kWindowed, run::HeadLength - 1},
      {kWindowed, run::HeadLength},
      {kWindowed, run::HeadLength + 231},
      {kWindowed, run::TailStart - 1},
      {kWindowed, run::TailStart},
      {kWindowed, -1},
  };
  cases.insert(cases.end(), std::begin(windowedCases), std::end(windowedCases));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.file) + " at " + std::to_string(c.offset));
    machine.Reset();
    LoadPackage();
    std::string bytes = Package()[c.file];
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t offset = c.offset == kMiddle ? size / 2
                                : c.offset < 0      ? size + c.offset
                                                    : c.offset;
    // A third file of exactly TailStart bytes has no tail, a file of 0 bytes no byte at all.
    if (offset < 0 || offset >= size) continue;
    const std::size_t at = static_cast<std::size_t>(offset);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    machine.AddFile(Full(c.file), bytes);
    const bool inWindow = run::kTargets[c.file].coverage == run::Coverage::kAroundTheWindow &&
                          at >= run::HeadLength && at < run::TailStart;

    ASSERT_EQ(RunMain(), 0);
    std::vector<Block> blocks = AllVerified();
    blocks[c.file] = Levels(Full(c.file), true, inWindow, true);
    ExpectReport(blocks);
    EXPECT_EQ(run::SiblingRecord(c.file).Crc.Bits(), ExpectedCrc(c.file, bytes));
  }
}

TEST_F(ProgramTest, LongerFileFailsLevelOneAndAnInvalidStampLevelThree) {
  struct Case {
    int file;
    int extraBytes;
    int secondsField;
  };
  // Each file one byte longer, and each with a seconds field of 29, 30 or 31 (in turn).
  std::vector<Case> cases;
  for (int i = 0; i < run::kSiblingCount; ++i) {
    cases.push_back({i, 1, 0});
    cases.push_back({i, 0, 29 + i % 3});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.file) + " +" + std::to_string(c.extraBytes) + " seconds " +
                 std::to_string(c.secondsField));
    machine.Reset();
    LoadPackage();
    const std::string bytes = Package()[c.file] + std::string(c.extraBytes, '\x90');
    machine.AddFile(Full(c.file), bytes, dos::kArchive,
                    vdos::Stamp(1991, 6, 14, 12, 0, c.secondsField));

    ASSERT_EQ(RunMain(), 0);
    const std::uint16_t crc = ExpectedCrc(c.file, bytes);
    EXPECT_EQ(run::SiblingRecord(c.file).Crc.Bits(), crc);
    std::vector<Block> blocks = AllVerified();
    blocks[c.file] = Levels(Full(c.file), c.extraBytes == 0,
                            crc == integrity::kSiblings[c.file].crc.Bits(), c.secondsField <= 29);
    ExpectReport(blocks);
  }
}

TEST_F(ProgramTest, ThirdFileGivesTheSameCrcWithTheLargestAndTheSmallestBuffer) {
  struct Case {
    std::size_t heapCapacity;
    std::uint16_t bufferSize;
  };
  const Case cases[] = {{122880, 61440}, {20000, 12288}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heapCapacity);
    machine.Reset();
    LoadPackage();
    machine.SetHeapCapacity(c.heapCapacity);
    ASSERT_EQ(RunMain(), 0);
    ExpectReport(AllVerified());
    EXPECT_EQ(run::WorkBufferSize(), c.bufferSize);
    EXPECT_EQ(run::SiblingRecord(kWindowed).Crc.Bits(), WindowedConstants().crc.Bits());
    // One read for each file covered whole; the head in pieces of a full buffer, then the one
    // read of the tail (of 0 bytes for a file of exactly TailStart bytes).
    const std::size_t wholeFiles = run::kSiblingCount - 1;
    const std::size_t headPieces = (run::HeadLength + c.bufferSize - 1) / c.bufferSize;
    EXPECT_EQ(static_cast<std::size_t>(machine.Calls(Service::kRead)), wholeFiles + headPieces + 1);
  }
}

TEST_F(ProgramTest, ThirdFileOfExactlyTailStartBytesAddsNoTail) {
  LoadPackage();
  const std::string bytes = Package()[kWindowed].substr(0, run::TailStart);
  machine.AddFile(Full(kWindowed), bytes);
  ASSERT_EQ(RunMain(), 0);
  const std::uint16_t head = Cover(WindowedConstants().seed.Bits(), bytes, 0, run::HeadLength);
  EXPECT_EQ(run::SiblingRecord(kWindowed).Crc.Bits(), head);
  std::vector<Block> blocks = AllVerified();
  blocks[kWindowed] = Levels(Full(kWindowed), WindowedConstants().size == run::TailStart,
                             head == WindowedConstants().crc.Bits(), true);
  ExpectReport(blocks);
}

TEST_F(ProgramTest, HeapWithoutRoomForTheSmallestBufferEndsAfterTheBanner) {
  LoadPackage();
  machine.SetHeapCapacity(run::kWorkBufferStep - 1);
  ASSERT_EQ(RunMain(), runtime::kNotEnoughMemoryExit);
  Rows rows = BannerRows();
  AddLine(rows, kNoMemory, kGreen);
  ExpectScreen(rows, kGreen);
  EXPECT_EQ(machine.Calls(Service::kOpen), 2);  // the self-check's probe and inspection alone
}

TEST_F(ProgramTest, OwnFileNotFoundGivesTwoRowsBelowThePrompt) {
  const struct {
    const char* what;
    Prepare setup;
  } cases[] = {
      {"no file of that name", [](Machine& m) { m.Remove("C:\\VARNHOLT.EXE"); }},
      {"the program's own file under another name",
       [](Machine& m) {
         m.Remove("C:\\VARNHOLT.EXE");
         m.AddFile("C:\\VERIFY.EXE", OwnFile());
         m.SetEnvironment({"COMSPEC=C:\\COMMAND.COM"}, "C:\\VERIFY.EXE");
       }},
      {"the program's directory before DOS 3.0",
       [](Machine& m) {
         m.Remove("C:\\VARNHOLT.EXE");
         m.AddFile("C:\\TAMBERL\\VARNHOLT.EXE", OwnFile());
         m.SetVersion(2, 10);
         // Laid out as DOS 3.0 would: the program's path after the strings.
         std::string block = "COMSPEC=C:\\COMMAND.COM";
         block += std::string("\0\0\1\0", 4);
         block += "C:\\TAMBERL\\VARNHOLT.EXE";
         block.push_back('\0');
         m.SetEnvironmentBytes(block);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine.Reset();
    LoadPackage();
    c.setup(machine);
    PromptScreen();
    ASSERT_EQ(RunMain(), 1);
    ExpectBelowPrompt({kNotFoundTexts[0], kNotFoundTexts[1]});
    EXPECT_EQ(Count(ConsoleEvent::Kind::kBell), 0);
  }
}

TEST_F(ProgramTest, OwnFileOfAnotherSizeOrWithAnInvalidStampIsRefused) {
  struct Case {
    int sizeDelta;
    int secondsField;
    bool refused;
  };
  const Case cases[] = {{1, 0, true}, {-1, 0, true}, {0, 30, true}, {0, 31, true}, {0, 29, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sizeDelta) + " seconds " + std::to_string(c.secondsField));
    machine.Reset();
    LoadPackage();
    machine.AddFile("C:\\VARNHOLT.EXE", OwnFile(c.sizeDelta), dos::kArchive,
                    vdos::Stamp(1991, 6, 14, 12, 0, c.secondsField));
    PromptScreen();
    const int code = RunMain();
    if (!c.refused) {
      EXPECT_EQ(code, 0);
      ExpectReport(AllVerified());
      continue;
    }
    EXPECT_EQ(code, 1);
    ExpectBelowPrompt({std::begin(kRefusalTexts), std::end(kRefusalTexts)});
    // The bell rings once, at the end of the fourth row, before that row's line end.
    const std::vector<ConsoleEvent>& log = machine.ConsoleLog();
    int bells = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i].kind != ConsoleEvent::Kind::kBell) continue;
      ++bells;
      EXPECT_EQ(log[i].row, 3 + 3);
      EXPECT_EQ(log[i].column, static_cast<int>(kRefusalTexts[3].size()) + 1);
      ASSERT_TRUE(i > 0 && i + 1 < log.size());
      EXPECT_EQ(log[i - 1].text, kRefusalTexts[3]);
      EXPECT_EQ(log[i + 1].kind, ConsoleEvent::Kind::kEndLine);
    }
    EXPECT_EQ(bells, 1);
  }
}

TEST_F(ProgramTest, StartedFromAnotherDirectoryFindsThePackageWithFullNames) {
  const struct {
    const char* what;
    std::uint8_t major, minor;
    std::vector<std::string> environment;
    const char* programPath;
    std::string directory;
  } cases[] = {
      {"the program's directory",
       5,
       0,
       {"COMSPEC=C:\\COMMAND.COM"},
       "C:\\TAMBERL\\VARNHOLT.EXE",
       "C:\\TAMBERL\\"},
      {"PATH after the program's directory, DOS 3.30",
       3,
       30,
       {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS;D:\\TAMBERL"},
       "C:\\BIN\\VARNHOLT.EXE",
       "D:\\TAMBERL\\"},
      {"PATH, DOS 2.11", 2, 11, {"PATH=C:\\DOS;C:\\TAMBERL\\"}, "", "C:\\TAMBERL\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine.Reset();
    machine.AddDrive('D');
    machine.AddDirectory("C:\\WORK");
    machine.AddDirectory("C:\\DOS");
    machine.AddDirectory("C:\\BIN");
    machine.SetCurrentDirectory('C', "\\WORK");
    LoadPackage(c.directory);
    machine.SetVersion(c.major, c.minor);
    machine.SetEnvironment(c.environment, c.programPath);
    ASSERT_EQ(RunMain(), 0);
    ExpectReport(AllVerified(c.directory));
  }
}

// A found name of 64 characters is reported whole and wraps onto the next row; a file that is
// found only under a longer name counts as not found and keeps its bare name.
TEST_F(ProgramTest, LongNamesWrapUpTo64CharactersAndCountAsNotFoundBeyond) {
  // A directory whose full names are exactly 64 characters for the shortest names of the table:
  // those files are found, every file with a longer name is not.
  std::size_t shortest = 64;
  for (const char* name : kSiblingNames) shortest = std::min(shortest, std::strlen(name));
  const std::string directory =
      std::string("C:\\TAMBERLN\\VERSION3\\PROGRAMS\\DISKETTE\\ORIGINAL\\VERIFIED")
          .substr(0, 64 - 1 - shortest);
  ASSERT_EQ(directory.size() + 1 + shortest, 64u);
  machine.AddFile("C:\\VARNHOLT.EXE", OwnFile());
  std::vector<Block> blocks;
  bool longer = false;
  for (int i = 0; i < run::kSiblingCount; ++i) {
    const std::string full = Full(i, directory + "\\");
    machine.AddFile(full, Package()[i]);
    if (full.size() == 64) {
      blocks.push_back(Verified(full));
      continue;
    }
    // The first 64 characters of the located name name another file: the cut name must not be
    // taken for the file that was found.
    machine.AddFile(full.substr(0, 64), Package()[i]);
    blocks.push_back(Missing(kSiblingNames[i]));
    longer = true;
  }
  ASSERT_TRUE(longer) << "the target table's names are all of one length";
  machine.SetEnvironment({"PATH=" + directory}, "C:\\VARNHOLT.EXE");
  ASSERT_EQ(RunMain(), 0);
  ExpectReport(blocks);
  // A name row of 64 characters after "Verification for:  " wraps: its last characters stand
  // alone on the next row. Rows: five of the banner, three of a missing file's block, six of a
  // found one's (one more when its name wraps).
  int rows = 5;
  int wrapRow = 0;
  for (const Block& block : blocks) {
    if (block.found && wrapRow == 0) wrapRow = rows + 3;
    rows += block.found ? 7 : 3;
  }
  const int scrolled = std::max(0, rows + 1 - vdos::kScreenRows);
  if (wrapRow - scrolled >= 1) {
    EXPECT_EQ(machine.RowText(wrapRow - scrolled), "EXE");
  }
  EXPECT_EQ(machine.Cursor().row, rows + 1 - scrolled);
}

TEST_F(ProgramTest, FileAccessFailureEndsTheRunWithTheReportBelowWhatWasPrinted) {
  const std::string opening = "Error while opening file.";
  const std::string reading = "Error while reading file.";
  // The siblings only along PATH behind an empty floppy drive: the lookup meets the critical
  // error, and the inspection's open reports it.
  const auto behindFloppy = [](std::uint8_t major) {
    return [major](Machine& m) {
      m.AddFile("C:\\VARNHOLT.EXE", OwnFile());
      for (int i = 0; i < run::kSiblingCount; ++i) m.AddFile(Full(i, "C:\\PKG\\"), Package()[i]);
      m.AddDrive('A');
      m.SetDriveState('A', vdos::DriveState::kNotReady);
      m.SetVersion(major, 0);
      m.SetEnvironment({"PATH=A:\\;C:\\PKG"}, "C:\\VARNHOLT.EXE");
    };
  };
  const struct {
    const char* what;
    Prepare setup;
    int blocksBefore;  // verified blocks before the report; -1: the self-check, no banner
    std::string message, dosLine, ioLine;
  } cases[] = {
      {"the second file's first read fails",
       [](Machine& m) {
         LoadPackage();
         m.FailCall(Service::kRead, dos::kAccessDenied, ReadsBefore(1) + 1);
       },
       1, reading, "DOS Error:        0 - No error", "IOResult Errors:  5 - Access denied"},
      {"a critical error in the last file's first read",
       [](Machine& m) {
         LoadPackage();
         m.CriticalOnCall(Service::kRead, vdos::kDriveNotReady,
                          ReadsBefore(run::kSiblingCount - 1) + 1);
       },
       run::kSiblingCount - 1, reading, "DOS Error:        2 - Drive not ready",
       "IOResult Errors:  83 - Fail on INT 24"},
      {"a critical error latched in the lookup, DOS 5", behindFloppy(5), 0, opening,
       "DOS Error:        2 - Drive not ready", "IOResult Errors:  0 - No error"},
      {"a critical error latched in the lookup, DOS 2", behindFloppy(2), 0, opening,
       "DOS Error:        2 - Drive not ready", "IOResult Errors:  0 - No error"},
      {"a critical error in the self-check's open",
       [](Machine& m) {
         LoadPackage();
         m.CriticalOnCall(Service::kOpen, vdos::kGeneralFailure, 2);
       },
       -1, opening, "DOS Error:        12 - General failure",
       "IOResult Errors:  83 - Fail on INT 24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine.Reset();
    c.setup(machine);
    ASSERT_EQ(RunMain(), 5);
    if (c.blocksBefore < 0) {
      Rows rows;
      AddAccessReport(rows, c.message, c.dosLine, c.ioLine, 0x07);
      ExpectScreen(rows, 0x07);
      EXPECT_EQ(Count(ConsoleEvent::Kind::kClear), 0);
    } else {
      const std::vector<Block> all = AllVerified();
      Rows rows = ReportRows({all.begin(), all.begin() + c.blocksBefore});
      AddAccessReport(rows, c.message, c.dosLine, c.ioLine, c.blocksBefore > 0 ? kYellow : kGreen);
      ExpectScreen(rows, kGreen);
    }
    EXPECT_TRUE(ToneRows().empty());
  }
}

TEST_F(ProgramTest, ReadOnlyFileIsVerifiedAndLeftWithArchiveOnly) {
  std::vector<std::string> names = {"C:\\VARNHOLT.EXE"};
  for (int i = 0; i < run::kSiblingCount; ++i) names.push_back(Full(i));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    machine.Reset();
    LoadPackage();
    machine.SetAttributesOf(name, dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive);
    ASSERT_EQ(RunMain(), 0);
    ExpectReport(AllVerified());
    for (const std::string& other : names) EXPECT_EQ(machine.AttributesOf(other), dos::kArchive);
  }
}

// ProgramMain's start-up with one exit step registered before the latch: it runs only when
// LatchExit puts the earlier chain back, and sees the vector that LatchExit put back.
int witnessRuns = 0;
dos::InterruptVector witnessVector;
void Witness() {
  ++witnessRuns;
  witnessVector = dos::GetVector(dos::kCriticalErrorInterrupt);
}
[[noreturn]] void ProgramWithWitness() {
  run::LoadProgramState();
  runtime::Start();
  console::Start();
  runtime::SetExitHead(Witness);
  fileaccess::InstallLatch();
  lookup::ClearStatusHook();
  run::VerificationRun();
}

TEST_F(ProgramTest, EveryEndRunsLatchExitOnceAndPutsTheCriticalVectorBack) {
  const struct {
    const char* what;
    Prepare setup;
    int code;
  } ends[] = {
      {"after the last block", [](Machine&) { LoadPackage(); }, 0},
      {"own file not found", [](Machine&) {}, 1},
      {"own file refused",
       [](Machine& m) {
         LoadPackage();
         m.AddFile("C:\\VARNHOLT.EXE", OwnFile(1));
       },
       1},
      {"a failing read",
       [](Machine& m) {
         LoadPackage();
         m.FailCall(Service::kRead, dos::kAccessDenied);
       },
       5},
      {"no work buffer",
       [](Machine& m) {
         LoadPackage();
         m.SetHeapCapacity(run::kWorkBufferStep - 1);
       },
       runtime::kNotEnoughMemoryExit},
  };
  const dos::InterruptVector earlier{0x0123, 0xF000};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.what);
    {
      machine.Reset();
      end.setup(machine);
      EXPECT_EQ(RunMain(), end.code);
      EXPECT_EQ(machine.CriticalVectorAtExit(),
                Machine::InitialVector(dos::kCriticalErrorInterrupt));
    }
    machine.Reset();
    end.setup(machine);
    machine.SetVectorOf(dos::kCriticalErrorInterrupt, earlier);
    witnessRuns = 0;
    EXPECT_EQ(vdos::RunProgram(ProgramWithWitness), end.code);
    EXPECT_EQ(witnessRuns, 1);
    EXPECT_EQ(witnessVector, fileaccess::Latch().SavedCriticalVector);
    EXPECT_FALSE(witnessVector == machine.VectorFor(fileaccess::LatchHandler));
    EXPECT_EQ(machine.CriticalVectorAtExit(), earlier);
  }
}

}  // namespace
