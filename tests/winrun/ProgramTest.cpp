// The Windows VARNHOLT.EXE as a user runs it, under Wine, where the scenario table cannot say it:
// a folder deeper than 260 characters, a name with a character that code page 437 lacks, the
// report into a pipe, Ctrl-C during the tone, and a read-only sibling for a user who may not
// write it (as root, Wine opens a read-only file for writing). One batch for the caller's runs,
// another for the other user's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/machines/ScenarioMachines.h"
#include "tests/support/TempFolder.h"
#include "tools/winrun/WinRun.h"

namespace {

namespace fs = std::filesystem;
using programtest::Block;
using programtest::Missing;
using programtest::Verified;
using scenario::kSiblingNames;

void Stamped(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to);
  e2e::SetModified(to, e2e::kValidStamp);
}

// Copies the package's sibling files into `folder`, and with `program` the Windows program beside
// them, stamped with the valid stamp.
void Install(const fs::path& folder, bool program = true) {
  fs::create_directories(folder);
  for (const char* name : kSiblingNames) Stamped(e2e::kPackage / name, folder / name);
  if (program) Stamped(e2e::kProgram, folder / "VARNHOLT.EXE");
}

// The blocks of the siblings verified in `folder` (a Windows name).
std::vector<Block> AllVerified(const std::string& folder) {
  std::vector<Block> blocks;
  for (const char* name : kSiblingNames) blocks.push_back(Verified(folder + "\\" + name));
  return blocks;
}

// The report as plain text on a pipe: the lines of the screen, each ended by CR LF.
std::string PlainReport(const std::string& folder) {
  e2e::Screen screen;
  screen.Banner();
  for (const char* name : kSiblingNames) screen.Verified(folder + "\\" + name);
  std::string text;
  for (char c : screen.Piped(true)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return text;
}

scenario::Outcome OutcomeOf(const dosrun::Result& result) {
  scenario::Outcome outcome;
  outcome.exitCode = static_cast<int>(result.exitCode);
  for (int row = 1; row <= dosrun::kRows; ++row) {
    outcome.texts.push_back(result.RowText(row));
    outcome.attributes.push_back(result.RowAttributes(row));
  }
  outcome.cursorRow = result.cursorRow;
  outcome.cursorColumn = result.cursorColumn;
  return outcome;
}

// The screen of a report of these blocks from the top of the cleared screen.
void ExpectReport(const dosrun::Result& result, const std::vector<Block>& blocks) {
  scenario::ExpectScreen(OutcomeOf(result), {false, programtest::ReportRows(blocks)}, "");
}

enum RunId {
  kDeepFolder,
  kBeyondCodePage437,
  kPipe,
  kCtrlCDuringTone,
  kCurrentFolderOfASharedForm,
  kProgramFolderOfASharedForm,
  kRunCount
};

// Two folders whose DOS form is the same, "p?": the run cannot name the first.
const char kSharedForm[] = "pł";
const char kOtherOfTheForm[] = "pń";

// A folder name of more than 260 characters below the run folder: twelve of 24 characters.
std::string DeepFolder() {
  std::string folder;
  for (int i = 0; i < 12; ++i) {
    if (i > 0) folder += '\\';
    folder += "DEEP";
    folder += std::to_string(10 + i);
    folder += '_';
    folder.append(17, 'x');
  }
  return folder;
}

// The row the cursor reaches after the first sibling's block when that file is missing: the tone
// sounds there.
int RowAfterMissingFirst() {
  return static_cast<int>(programtest::ReportRows({Missing(kSiblingNames[0])}).size()) + 1;
}

class WindowsProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    launch = std::make_unique<winrun::Launch>(VARNHOLT_WIN_RUNNER, winrun::BuildWine());
    const auto add = [](RunId id, winrun::RunSetup setup) {
      ASSERT_EQ(launch->NewRun(), id);
      setup.cellAttribute = scenario::kCellUnderCursor;
      launch->Set(id, setup);
    };
    // The siblings in the deep folder, found along PATH; the program started from the run folder.
    Install(launch->Folder(kDeepFolder) / scenario::HostName(DeepFolder()), false);
    Stamped(e2e::kProgram, launch->Folder(kDeepFolder) / "VARNHOLT.EXE");
    add(kDeepFolder,
        {.command = "VARNHOLT.EXE",
         .environment = {"PATH=" + launch->WindowsFolder(kDeepFolder) + "\\" + DeepFolder()},
         .pipe = true});
    Install(launch->Folder(kBeyondCodePage437) / fs::u8path("Zł"));
    add(kBeyondCodePage437, {.directory = "Zł", .command = "VARNHOLT.EXE"});
    Install(launch->Folder(kPipe));
    add(kPipe, {.command = "VARNHOLT.EXE", .pipe = true});
    Install(launch->Folder(kCtrlCDuringTone));
    fs::remove(launch->Folder(kCtrlCDuringTone) / kSiblingNames[0]);
    add(kCtrlCDuringTone, {.command = "VARNHOLT.EXE", .ctrlCAtRow = RowAfterMissingFirst()});
    // The current folder, then the program's, one of two folders of the same DOS form.
    for (RunId id : {kCurrentFolderOfASharedForm, kProgramFolderOfASharedForm}) {
      fs::create_directories(launch->Folder(id) / fs::u8path(kOtherOfTheForm));
      const bool current = id == kCurrentFolderOfASharedForm;
      Install(launch->Folder(id) / fs::u8path(kSharedForm), !current);
      if (current) Stamped(e2e::kProgram, launch->Folder(id) / "VARNHOLT.EXE");
      const std::string shared = launch->WindowsFolder(id) + "\\" + kSharedForm;
      add(id, {.directory = current ? kSharedForm : "",
               .command = (current ? launch->WindowsFolder(id) : shared) + "\\VARNHOLT.EXE",
               .errorPipe = true});
    }
    for (int run = 0; run < kRunCount; ++run) before.push_back(Contents(launch->Folder(run)));
    started = launch->Start();
    std::cout << "one Wine batch of " << kRunCount << " runs: " << launch->Elapsed().count()
              << " ms\n";
  }
  static void TearDownTestSuite() { launch.reset(); }

  void SetUp() override { ASSERT_TRUE(started) << launch->Log(); }

  static std::map<fs::path, scenario::HostFile> Contents(const fs::path& folder) {
    std::map<fs::path, scenario::HostFile> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) contents[entry.path()] = scenario::StateOf(entry.path());
    return contents;
  }
  static void ExpectFilesKept(RunId run) {
    EXPECT_TRUE(Contents(launch->Folder(run)) == before[static_cast<std::size_t>(run)]);
  }
  static const dosrun::Result& R(RunId run) { return launch->ResultOf(run); }

  static std::unique_ptr<winrun::Launch> launch;
  static std::vector<std::map<fs::path, scenario::HostFile>> before;
  static bool started;
};

std::unique_ptr<winrun::Launch> WindowsProgramTest::launch;
std::vector<std::map<fs::path, scenario::HostFile>> WindowsProgramTest::before;
bool WindowsProgramTest::started = false;

TEST_F(WindowsProgramTest, SiblingsInAFolderDeeperThan260CharactersAreVerifiedUnderTheirFullNames) {
  const dosrun::Result& r = R(kDeepFolder);
  ASSERT_TRUE(r.written);
  const std::string folder = launch->WindowsFolder(kDeepFolder) + "\\" + DeepFolder();
  ASSERT_GT(folder.size() + 1 + std::string(kSiblingNames[0]).size(), 260u);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(launch->Output(kDeepFolder), PlainReport(folder));
  ExpectFilesKept(kDeepFolder);
}

TEST_F(WindowsProgramTest, NameWithACharacterThatCodePage437LacksShowsAQuestionMark) {
  const dosrun::Result& r = R(kBeyondCodePage437);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.exitCode, 0);
  ExpectReport(r, AllVerified(launch->WindowsFolder(kBeyondCodePage437) + "\\Z?"));
  ExpectFilesKept(kBeyondCodePage437);
}

TEST_F(WindowsProgramTest, ReportIntoAPipeIsPlainTextAndLeavesTheConsoleAlone) {
  const dosrun::Result& r = R(kPipe);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(launch->Output(kPipe), PlainReport(launch->WindowsFolder(kPipe)));
  // The console keeps the runner's prompt, the cell under the cursor and the cursor.
  EXPECT_EQ(r.RowText(1), launch->WindowsFolder(kPipe) + ">VARNHOLT.EXE");
  for (int row = 2; row <= dosrun::kRows; ++row) EXPECT_EQ(r.RowText(row), "") << row;
  EXPECT_EQ(r.At(2, 1).attribute, scenario::kCellUnderCursor);
  EXPECT_EQ(r.cursorRow, 2);
  EXPECT_EQ(r.attributeAfter, 0x07);
  ExpectFilesKept(kPipe);
}

TEST_F(WindowsProgramTest, CtrlCDuringTheToneEndsTheRunWithTheConsolesColoursBack) {
  const dosrun::Result& r = R(kCtrlCDuringTone);
  ASSERT_TRUE(r.written);
  // The run ended at the tone after the first block: nothing after it was written, and the
  // console writes in its own colours again, not in the report's yellow.
  ExpectReport(r, {Missing(kSiblingNames[0])});
  EXPECT_EQ(r.attributeAfter, 0x07);
  EXPECT_EQ(r.exitCode, 0xC000013A);  // STATUS_CONTROL_C_EXIT, never 0 ("the files were reported")
  ExpectFilesKept(kCtrlCDuringTone);
}

// A folder that the run needs and whose DOS form another folder shares is refused with its name
// as Windows gives it, not by the form the run cannot use.
TEST_F(WindowsProgramTest, FolderWhoseDosFormAnotherSharesIsRefusedByItsWindowsName) {
  const struct {
    RunId run;
    const char* which;
  } cases[] = {{kCurrentFolderOfASharedForm, "the current folder"},
               {kProgramFolderOfASharedForm, "the program's folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.which);
    const dosrun::Result& r = R(c.run);
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(launch->ErrorOutput(c.run),
              std::string("VARNHOLT.EXE: ") + c.which + " has no DOS name that leads back to it: " +
                  launch->WindowsFolder(c.run) + "\\" + kSharedForm + "\r\n");
    ExpectFilesKept(c.run);
  }
}

// As a user who may not write it, a read-only sibling is verified and stays read-only: the run
// opens it for reading only.
TEST(WindowsProgramAsAnotherUser, ReadOnlySiblingIsVerifiedAndKeptReadOnly) {
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNoGroup = 65534;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  testsupport::TempFolder home("vhwine", "/tmp");
  winrun::Wine wine = winrun::BuildWine();
  const fs::path shared = wine.prefix;
  wine.prefix = home.Path() / "prefix";
  wine.user = kNobody;
  wine.group = kNoGroup;
  fs::permissions(home.Path(), fs::perms::all);
  std::string log;
  ASSERT_TRUE(winrun::MakeUserPrefix(wine, shared, log)) << log;

  winrun::Launch launch(VARNHOLT_WIN_RUNNER, wine);
  const int run = launch.NewRun();
  Install(launch.Folder(run));
  const fs::path readOnly = launch.Folder(run) / kSiblingNames[0];
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  launch.Set(run, {.command = "VARNHOLT.EXE", .cellAttribute = scenario::kCellUnderCursor});
  const scenario::HostFile kept = scenario::StateOf(readOnly);
  ASSERT_TRUE(launch.Start()) << launch.Log();

  const dosrun::Result& r = launch.ResultOf(run);
  ASSERT_TRUE(r.written) << launch.Log();
  EXPECT_EQ(r.exitCode, 0);
  ExpectReport(r, AllVerified(launch.WindowsFolder(run)));
  EXPECT_TRUE(scenario::StateOf(readOnly) == kept);
}

}  // namespace
