// The shipped VARNHOLT.EXE after what distribution packaging does to a program: the strip tools
// and `cmake --install --strip`. The program checks its own size, so whatever such a step leaves
// must still verify itself and the package.
#include <algorithm>
#include <chrono>
#include <string_view>

#include "ProgramRun.h"

namespace e2e {
namespace {

const fs::path kBuildDir = VARNHOLT_BUILD_DIR;
const fs::path kCmake = VARNHOLT_CMAKE;
const fs::path kInstallDir = VARNHOLT_INSTALL_DIR;  // below the prefix

// Runs a build tool to its end (exit code -1 when it did not end by itself).
Outcome RunTool(const std::vector<std::string>& argv, const fs::path& directory) {
  return Start(LaunchOf(argv, directory), std::chrono::seconds(120));
}

// The program at `program` verifies itself and the siblings beside it.
void ExpectVerifiesItsPackage(const Workspace& workspace, const fs::path& program) {
  const fs::path dir = program.parent_path();
  workspace.InstallSiblings(dir);
  SetModified(program, kValidStamp);
  Outcome run = RunChecked(workspace, LaunchOf({program.string()}, dir));
  EXPECT_EQ(run.out, AllVerified(dir).Piped(true));
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Packaging, StripToolsLeaveAProgramThatVerifiesItself) {
  if (!VARNHOLT_PROGRAM_STRIPPED) GTEST_SKIP() << "sanitizer builds keep the program's symbols";
  const struct {
    std::vector<std::string> command;  // the file's name is added at the end
    bool required;                     // binutils come with the compiler; LLVM's tools may not
  } tools[] = {
      {{"/usr/bin/strip"}, true},
      {{"/usr/bin/strip", "--strip-unneeded"}, true},
      // As distributions strip an executable: symbols, the compilers' notes and .note.
      {{"/usr/bin/strip", "--remove-section=.comment", "--remove-section=.note"}, true},
      // The build ID, which the program is linked without.
      {{"/usr/bin/objcopy", "--remove-section=.note.gnu.build-id"}, true},
      {{"/usr/bin/objcopy", "--strip-all"}, true},
      {{"/usr/bin/llvm-strip"}, false},
      {{"/usr/bin/llvm-objcopy", "--strip-all", "--remove-section=.comment"}, false},
  };
  const std::uintmax_t shipped = fs::file_size(kProgram);
  for (const auto& tool : tools) {
    std::string shown;
    for (const std::string& word : tool.command) shown += word + " ";
    SCOPED_TRACE(shown);
    if (!fs::exists(tool.command.front())) {
      EXPECT_FALSE(tool.required) << "not installed";
      continue;
    }
    Workspace workspace;
    const fs::path dir = workspace.Dir("pkg");
    const fs::path program = workspace.InstallProgram(dir);
    std::vector<std::string> argv = tool.command;
    argv.push_back(program.string());
    const Outcome run = RunTool(argv, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(fs::file_size(program), shipped) << "the tool changed the program's size";
    ExpectVerifiesItsPackage(workspace, program);
  }
}

// What `cmake --install BUILD --prefix DIR` installs, with and without --strip: the program and
// the user's guide in DIR/VARNHOLT_INSTALL_DIR, the program of the same size as the built one,
// and there, beside the package's files, it verifies them; each installed machine's program (the
// DOS and the Windows program) the same bytes and time stamp as the built one, with the guide,
// in a folder of its own below it, named after the machine.
TEST(Packaging, InstalledProgramAndGuideVerifyThePackage) {
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "--strip" : "no --strip");
    if (strip && !VARNHOLT_PROGRAM_STRIPPED) continue;  // sanitizer builds keep their symbols
    Workspace workspace;
    const fs::path prefix = workspace.Dir("prefix");
    std::vector<std::string> argv = {kCmake.string(), "--install", kBuildDir.string(), "--prefix",
                                     prefix.string()};
    if (strip) argv.push_back("--strip");
    const Outcome install = RunTool(argv, workspace.Root());
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

    const fs::path dir = prefix / kInstallDir;
    const fs::path program = dir / "VARNHOLT.EXE";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(fs::file_size(program), fs::file_size(kProgram));
    EXPECT_EQ(ReadBytes(dir / "QUOBRAND.TXT"), ReadBytes(kProgram.parent_path() / "QUOBRAND.TXT"));
    ExpectVerifiesItsPackage(workspace, program);

    std::string_view machines = VARNHOLT_INSTALLED_MACHINES;
    while (!machines.empty()) {
      const std::string_view item = machines.substr(0, machines.find(','));
      machines.remove_prefix(std::min(machines.size(), item.size() + 1));
      const std::string name(item.substr(0, item.find('=')));
      const fs::path built(std::string(item.substr(item.find('=') + 1)));
      SCOPED_TRACE(name);
      const fs::path installed = dir / name / "VARNHOLT.EXE";
      ASSERT_TRUE(fs::is_regular_file(installed));
      EXPECT_EQ(ReadBytes(installed), ReadBytes(built));
      // The time stamp to the second, which is what DOS and Windows keep of it.
      const auto seconds = [](const fs::path& file) {
        return std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file));
      };
      EXPECT_EQ(seconds(installed), seconds(built));
      EXPECT_EQ(ReadBytes(dir / name / "QUOBRAND.TXT"),
                ReadBytes(kProgram.parent_path() / "QUOBRAND.TXT"));
    }
  }
  // The build's DOS program is one of them.
  if (fs::exists(kBuildDir / "dos" / "VARNHOLT.EXE")) {
    EXPECT_NE(std::string_view(VARNHOLT_INSTALLED_MACHINES).find("dos="), std::string_view::npos);
  }
}

}  // namespace
}  // namespace e2e
