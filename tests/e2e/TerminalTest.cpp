// The real VARNHOLT.EXE on a terminal (a pseudo-terminal of script(1)): the cleared screen, the
// colours of each piece, the bell, the check mark in the locale's characters, and no escape byte
// of a file name reaching the terminal.
#include "ProgramRun.h"

namespace e2e {
namespace {

constexpr const char* kScript = "/usr/bin/script";

// The program's output as it wrote it: the terminal's own output processing puts a carriage
// return before each line feed, which is taken out again.
std::string AsWritten(const std::string& fromTerminal) {
  std::string out;
  for (char c : fromTerminal) {
    if (c == '\n' && !out.empty() && out.back() == '\r') out.pop_back();
    out.push_back(c);
  }
  return out;
}

Outcome RunOnTerminal(const Workspace& workspace, Launch launch) {
  launch.argv = {kScript, "-q", "-e", "-c", "exec '" + launch.argv.at(0) + "'", "/dev/null"};
  Outcome outcome = RunChecked(workspace, launch);
  outcome.out = AsWritten(outcome.out);
  return outcome;
}

class OnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kScript, X_OK) != 0) GTEST_SKIP() << "no script(1) to give the program a terminal";
  }
};

TEST_F(OnTerminal, ClearedScreenInTheColoursOfTheAttributes) {
  for (const auto& [locale, utf8] : {std::pair{"C.UTF-8", true}, std::pair{"C", false}}) {
    SCOPED_TRACE(locale);
    Workspace workspace;
    fs::path dir = workspace.Dir("pkg");
    fs::path program = workspace.InstallAll(dir);
    Launch launch = LaunchOf({program.string()}, dir);
    launch.locale = locale;

    Outcome run = RunOnTerminal(workspace, launch);
    EXPECT_EQ(run.out, AllVerified(dir).OnTerminal(utf8));
    EXPECT_EQ(run.exitCode, 0);
    if (utf8) {
      EXPECT_NE(run.out.find("\xE2\x88\x9A"), std::string::npos) << "U+221A";
    }
  }
}

TEST_F(OnTerminal, MissingSiblingSoundsTheBellAfterItsBlock) {
  Workspace workspace;
  fs::path dir = workspace.Dir("pkg");
  fs::path program = workspace.InstallAll(dir);
  fs::remove(dir / SiblingName(1));

  Outcome run = RunOnTerminal(workspace, LaunchOf({program.string()}, dir));
  EXPECT_EQ(run.out, ReportOf(dir, {{1, ""}}).OnTerminal(true));
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(OnTerminal, RefusalKeepsTheScreenAndRingsAtTheEndOfTheFourthRow) {
  Workspace workspace;
  fs::path dir = workspace.Dir("pkg");
  fs::path program = workspace.InstallAll(dir);
  std::ofstream(program, std::ios::binary | std::ios::app) << '\0';
  SetModified(program, kValidStamp);

  Outcome run = RunOnTerminal(workspace, LaunchOf({program.string()}, dir));
  EXPECT_EQ(run.out, Screen().ModifiedRefusal().OnTerminal(true));
  EXPECT_EQ(run.exitCode, 1);
}

// The sibling files lie in a directory on PATH whose name holds an escape sequence: the report
// shows the name with the glyph of ESC, and the sequence never reaches the terminal.
TEST_F(OnTerminal, EscapeByteInANameDoesNotReachTheTerminal) {
  Workspace workspace;
  fs::path package = workspace.Dir("k\x1b[31mX");
  workspace.InstallSiblings(package);
  fs::path program = workspace.InstallProgram(workspace.Dir("prog"));
  Launch launch = LaunchOf({program.string()}, workspace.Dir("work"));
  launch.path = "/usr/bin:/bin:" + package.string();

  Outcome run = RunOnTerminal(workspace, launch);
  EXPECT_EQ(run.out, AllVerified(package).OnTerminal(true));
  EXPECT_EQ(run.out.find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(run.exitCode, 0);
}

}  // namespace
}  // namespace e2e
