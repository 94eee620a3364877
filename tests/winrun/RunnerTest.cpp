// RUNNER.EXE and its driver, under Wine, against PROBE.EXE, a small console program that shows
// on its console what it was given: the cell under the cursor, the output code page, its current
// directory and environment block, and what it did with its words. All runs share one batch.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "tools/winrun/WinRun.h"

namespace {

using dosrun::Result;
using winrun::Launch;
using winrun::RunSetup;

enum RunId {
  kPrompt,
  kMarkInOtherCodePage,
  kFolderNameBeyondCodePage437,
  kFullNameFromASubfolder,
  kDosAttributes,
  kCtrlC,
  kPipe,
  kNoSuchProgram,
  kRunCount
};

class RunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    launch = std::make_unique<Launch>(VARNHOLT_WIN_RUNNER, winrun::BuildWine());
    const auto probe = [](int index, RunSetup setup) {
      const int run = launch->NewRun();
      EXPECT_EQ(run, index);
      std::filesystem::create_directories(launch->Folder(run) /
                                          std::filesystem::u8path(setup.directory));
      std::filesystem::copy_file(VARNHOLT_PROBE, launch->Folder(run) / "PROBE.EXE");
      launch->Set(run, setup);
    };
    const std::string folder = launch->WindowsFolder(0).substr(0, 2);  // "T:"
    probe(kPrompt, {.command = "PROBE.EXE 7",
                    .environment = {"COMSPEC=Z:\\COMMAND.COM", "PATH=" + folder + "\\X;Y"},
                    .cellAttribute = 0x9E});
    probe(kMarkInOtherCodePage, {.command = "PROBE.EXE 0xC0000005 mark", .codePage = 850});
    probe(kFolderNameBeyondCodePage437, {.directory = "Ω€", .command = "..\\PROBE.EXE 0"});
    probe(kFullNameFromASubfolder,
          {.directory = "SUB", .command = launch->WindowsFolder(3) + "\\PROBE.EXE 0"});
    probe(kDosAttributes, {.command = "PROBE.EXE 0 @R.EXE @H.EXE @S.EXE @RHS.EXE"});
    const struct {
      const char* name;
      std::uint8_t attributes;
    } files[] = {{"R.EXE", 0x01}, {"H.EXE", 0x02}, {"S.EXE", 0x04}, {"RHS.EXE", 0x07}};
    for (const auto& file : files) {
      const std::filesystem::path path = launch->Folder(kDosAttributes) / file.name;
      std::ofstream(path) << file.name;
      ASSERT_TRUE(winrun::SetDosAttributes(path, file.attributes)) << path;
    }
    probe(kCtrlC, {.command = "PROBE.EXE 0 ticks", .ctrlCAtRow = 8});
    probe(kPipe, {.command = "PROBE.EXE 3 pipe", .pipe = true, .errorPipe = true});
    probe(kNoSuchProgram, {.command = "NOPE.EXE"});
    ASSERT_EQ(launch->NewRun(), kRunCount);  // an empty folder and no batch lines: no result
    started = launch->Start();
    std::cout << "one batch of " << kRunCount << " runs: " << launch->Elapsed().count() << " ms\n";
  }
  static void TearDownTestSuite() { launch.reset(); }

  void SetUp() override { ASSERT_TRUE(started) << launch->Log(); }

  static const Result& R(RunId run) { return launch->ResultOf(run); }
  // The first row that is `text`, or with `part` holds it; 0 when none.
  static int RowOf(const Result& result, const std::string& text, bool part = false) {
    for (int row = 1; row <= dosrun::kRows; ++row)
      if (part ? result.RowText(row).find(text) != std::string::npos : result.RowText(row) == text)
        return row;
    return 0;
  }

  static std::unique_ptr<Launch> launch;
  static bool started;
};

std::unique_ptr<Launch> RunnerTest::launch;
bool RunnerTest::started = false;

TEST_F(RunnerTest, ProgramStartsBelowAPromptWithTheEnvironmentBlockGiven) {
  const Result& r = R(kPrompt);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.execError, 0);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.columns, 80);
  EXPECT_EQ(r.rows, 25);
  const std::string folder = launch->WindowsFolder(kPrompt);
  EXPECT_EQ(r.RowText(1), folder + ">PROBE.EXE 7");
  EXPECT_EQ(r.RowAttributes(1), std::vector<std::uint8_t>(80, 0x07));
  // The cell under the cursor had the attribute asked for; the cursor stood at row 2, column 1.
  EXPECT_EQ(r.RowText(2), "PROBE 9E 2 1 437");
  EXPECT_EQ(r.RowText(3), folder);
  // The block's strings first, in their order; Wine's own follow.
  EXPECT_EQ(r.RowText(4), "[COMSPEC=Z:\\COMMAND.COM]");
  EXPECT_EQ(r.RowText(5), "[PATH=" + folder.substr(0, 2) + "\\X;Y]");
  EXPECT_EQ(r.cursorColumn, 1);
  EXPECT_EQ(r.RowText(r.cursorRow), "");
  EXPECT_NE(r.RowText(r.cursorRow - 1), "");
  EXPECT_EQ(r.codePage, 437);
  EXPECT_EQ(r.attributeAfter, 0x07);
}

TEST_F(RunnerTest, WholeExitCodeCodePageAndAttributeAsTheProgramLeftThem) {
  const Result& r = R(kMarkInOtherCodePage);
  ASSERT_TRUE(r.written);
  // The start in code page 850; the probe set 437 and attribute 1Eh, and wrote byte FBh.
  EXPECT_EQ(r.RowText(2), "PROBE 07 2 1 850");
  const int mark = RowOf(r, "\xFB");
  ASSERT_GT(mark, 0) << dosrun::ScreenText(r);
  EXPECT_EQ(r.At(mark, 1).attribute, 0x1E);
  EXPECT_EQ(r.exitCode, 0xC0000005);
  EXPECT_EQ(r.codePage, 437);
  EXPECT_EQ(r.attributeAfter, 0x1E);
}

TEST_F(RunnerTest, ScreenCharactersAreCodePage437WithAQuestionMarkForOthers) {
  const Result& r = R(kFolderNameBeyondCodePage437);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.exitCode, 0) << "PROBE.EXE found from the folder";
  EXPECT_EQ(r.RowText(1),
            launch->WindowsFolder(kFolderNameBeyondCodePage437) + "\\\xEA?>..\\PROBE.EXE 0");
}

TEST_F(RunnerTest, FullNameFromASubfolderKeepsTheSubfolderCurrent) {
  const Result& r = R(kFullNameFromASubfolder);
  ASSERT_TRUE(r.written);
  const std::string folder = launch->WindowsFolder(kFullNameFromASubfolder);
  EXPECT_EQ(r.RowText(1), folder + "\\SUB>" + folder + "\\PROBE.EXE 0");
  EXPECT_EQ(r.RowText(3), folder + "\\SUB");
}

// The attributes that the tests give host files are the ones Windows programs see, archive always
// among them.
TEST_F(RunnerTest, DosAttributesOfHostFilesAreWhatWineShows) {
  const Result& r = R(kDosAttributes);
  ASSERT_TRUE(r.written);
  for (const char* shown : {"R.EXE 21", "H.EXE 22", "S.EXE 24", "RHS.EXE 27"})
    EXPECT_GT(RowOf(r, shown), 0) << shown << "\n" << dosrun::ScreenText(r);
}

TEST_F(RunnerTest, CtrlCReachesTheProgramOnceTheCursorHasReachedTheRow) {
  const Result& r = R(kCtrlC);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.exitCode, 42) << dosrun::ScreenText(r);
  // The handler runs beside the program's main thread: its text may share a row with another.
  const int at = RowOf(r, "CTRL-C", true);
  EXPECT_GE(at, 8) << dosrun::ScreenText(r);
  EXPECT_EQ(RowOf(r, "tick 200"), 0);
}

TEST_F(RunnerTest, PipedStandardOutputAndErrorAreKeptApartFromTheConsole) {
  const Result& r = R(kPipe);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(launch->Output(kPipe), "piped 3\n");  // 3: FILE_TYPE_PIPE
  EXPECT_EQ(launch->ErrorOutput(kPipe), "erred 3\n");
  EXPECT_EQ(r.RowText(2), "PROBE 07 2 1 437");
  EXPECT_EQ(RowOf(r, "piped 3"), 0);
  EXPECT_EQ(RowOf(r, "erred 3"), 0);
}

TEST_F(RunnerTest, ProgramThatCannotBeStartedLeavesOnlyThePrompt) {
  const Result& r = R(kNoSuchProgram);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.execError, 2);
  EXPECT_EQ(r.RowText(1), launch->WindowsFolder(kNoSuchProgram) + ">NOPE.EXE");
  EXPECT_EQ(r.cursorRow, 2);
  EXPECT_EQ(r.cursorColumn, 1);
  for (int row = 2; row <= dosrun::kRows; ++row) EXPECT_EQ(r.RowText(row), "") << row;
  EXPECT_FALSE(launch->ResultOf(kRunCount).written);
}

}  // namespace
