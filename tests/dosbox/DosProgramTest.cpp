// The real-mode VARNHOLT.EXE in DOSBox, started by RUNNER.COM beside copies of the package: the
// whole screen with its attributes, the cursor and the exit code, against the screens that the
// whole-program tests of the virtual machine expect. All scenarios share one DOSBox launch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/Passes.h"
#include "tests/run/ProgramSupport.h"
#include "tests/support/HostFiles.h"
#include "tools/dosrun/DosRun.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using dosrun::Launch;
using dosrun::Result;
using dosrun::RunSetup;

// The attribute the runner gives the cell under the cursor: blink set, so that the kit's start-up
// must clear it and the refusals show in 1Eh.
constexpr std::uint8_t kCellUnderCursor = 0x9E;
constexpr std::uint8_t kTakenOver = 0x1E;
constexpr std::uint8_t kPromptAttribute = 0x07;

using hostfiles::kValidStamp;
using hostfiles::ReadBytes;

void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  timespec times[2] = {{kValidStamp, 0}, {kValidStamp, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// What a scenario lays out in its run folder. `folder` is the host folder, `dos` its DOS name
// ("C:\\R01"); the layout fills in where the program starts and what it is typed as.
struct Layout {
  int run = 0;
  fs::path folder;
  std::string dos;
  RunSetup setup;

  // A host path below the folder, from a DOS-style relative name.
  fs::path Host(std::string relative) const {
    for (char& c : relative)
      if (c == '\\') c = '/';
    return folder / relative;
  }
  void Program(const std::string& relative = "VARNHOLT.EXE", int extraBytes = 0) const {
    WriteBytes(Host(relative), ReadBytes(VARNHOLT_DOS_PROGRAM) + std::string(extraBytes, 'Z'));
  }
  void Sibling(int index, const std::string& directory = "") const {
    WriteBytes(folder / directory / kSiblingNames[index], Package()[index]);
  }
  void Siblings(const std::string& directory = "") const {
    for (int i = 0; i < 3; ++i) Sibling(i, directory);
  }
  // The package file `index` with the bytes at `offsets` changed.
  void ChangedSibling(int index, const std::vector<std::size_t>& offsets) const {
    std::string bytes = Package()[index];
    for (std::size_t at : offsets) bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x5A);
    WriteBytes(folder / kSiblingNames[index], bytes);
  }
  // The DOS name of a file in the folder or below it ("" for the folder itself, with a backslash).
  std::string Dos(const std::string& relative = "") const { return dos + "\\" + relative; }
};

// What the screen must show: `rows` from row `first` on, cells no row covers in `blank`, row 1
// the runner's prompt when `first` is 2; then the cursor at the start of the row after the last.
struct Expected {
  int exitCode = 0;
  Rows rows;
  int first = 1;
  std::uint8_t blank = kGreen;
};

Expected Report(const std::vector<Block>& blocks) {
  return {0, ReportRows(blocks), 1, kGreen};
}

Expected BelowPrompt(const std::vector<std::string>& texts) {
  Rows rows;
  for (const std::string& text : texts) AddLine(rows, text, kTakenOver);
  return {1, rows, 2, kPromptAttribute};
}

std::vector<Block> AllVerified(const std::string& directory) {
  return {Verified(directory + kSiblingNames[0]), Verified(directory + kSiblingNames[1]),
          Verified(directory + kSiblingNames[2])};
}

struct Scenario {
  const char* name;
  std::function<void(Layout&)> lay;
  std::function<Expected(const Layout&)> expect;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  scenarios.push_back({"IntactPackage",
                       [](Layout& l) {
                         l.Program();
                         l.Siblings();
                       },
                       [](const Layout& l) { return Report(AllVerified(l.Dos())); }});
  const char* const changed[3] = {"FirstSiblingChanged", "SecondSiblingChanged",
                                  "ThirdSiblingChanged"};
  const char* const missing[3] = {"FirstSiblingMissing", "SecondSiblingMissing",
                                  "ThirdSiblingMissing"};
  for (int i = 0; i < 3; ++i) {
    scenarios.push_back({changed[i],
                         [i](Layout& l) {
                           l.Program();
                           l.Siblings();
                           l.ChangedSibling(i, {Package()[i].size() / 2});
                         },
                         [i](const Layout& l) {
                           std::vector<Block> blocks = AllVerified(l.Dos());
                           blocks[i] = Levels(l.Dos(kSiblingNames[i]), true, false, true);
                           return Report(blocks);
                         }});
    scenarios.push_back({missing[i],
                         [i](Layout& l) {
                           l.Program();
                           for (int j = 0; j < 3; ++j)
                             if (j != i) l.Sibling(j);
                         },
                         [i](const Layout& l) {
                           std::vector<Block> blocks = AllVerified(l.Dos());
                           blocks[i] = Missing(kSiblingNames[i]);
                           return Report(blocks);
                         }});
  }
  // Both edges of the window and a byte between them: the checksum leaves them out.
  scenarios.push_back(
      {"BytesInsideTheWindow",
       [](Layout& l) {
         l.Program();
         l.Siblings();
         l.ChangedSibling(2, {run::HeadLength, run::HeadLength + 231, run::TailStart - 1});
       },
       [](const Layout& l) { return Report(AllVerified(l.Dos())); }});
  scenarios.push_back({"OwnFileOneByteLonger",
                       [](Layout& l) {
                         l.Program("VARNHOLT.EXE", 1);
                         l.Siblings();
                       },
                       [](const Layout&) {
                         return BelowPrompt({std::begin(kRefusalTexts), std::end(kRefusalTexts)});
                       }});
  scenarios.push_back({"OwnFileRenamed",
                       [](Layout& l) {
                         l.Program("VERIFY.EXE");
                         l.Siblings();
                         l.setup.program = "VERIFY.EXE";
                       },
                       [](const Layout&) {
                         return BelowPrompt({kNotFoundTexts[0], kNotFoundTexts[1]});
                       }});
  scenarios.push_back({"StartedByFullPathFromAnotherDirectory",
                       [](Layout& l) {
                         l.Program("PKG\\VARNHOLT.EXE");
                         l.Siblings("PKG");
                         fs::create_directories(l.folder / "WORK");
                         l.setup.directory = "WORK";
                         l.setup.program = l.Dos("PKG\\VARNHOLT.EXE");
                       },
                       [](const Layout& l) { return Report(AllVerified(l.Dos("PKG\\"))); }});
  scenarios.push_back({"SiblingsOnlyAlongPath",
                       [](Layout& l) {
                         l.Program();
                         l.Siblings("LIB");
                         fs::create_directories(l.folder / "BIN");
                         l.setup.path = l.Dos("BIN") + ";" + l.Dos("LIB");
                       },
                       [](const Layout& l) { return Report(AllVerified(l.Dos("LIB\\"))); }});
  return scenarios;
}

class DosProgramTest : public ::testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < 3; ++i)
      ASSERT_FALSE(Package()[i].empty()) << "cannot read " << kSiblingNames[i];
    launch = std::make_unique<Launch>(VARNHOLT_RUNNER);
    for (const Scenario& scenario : Scenarios()) {
      const int run = launch->NewRun();
      Layout layout{run, launch->Folder(run), launch->DosFolder(run), RunSetup{}};
      layout.setup.program = "VARNHOLT.EXE";
      layout.setup.cellAttribute = kCellUnderCursor;
      scenario.lay(layout);
      launch->Set(run, layout.setup);
      layouts[scenario.name] = layout;
      for (const auto& entry : fs::recursive_directory_iterator(layout.folder))
        if (entry.is_regular_file()) files[entry.path()] = ReadBytes(entry.path());
    }
    started = launch->Start();
    std::cout << "one launch of " << layouts.size() << " runs: " << launch->Elapsed().count()
              << " ms\n";
  }
  static void TearDownTestSuite() { launch.reset(); }

  static std::unique_ptr<Launch> launch;
  static std::map<std::string, Layout> layouts;
  static std::map<fs::path, std::string> files;
  static bool started;
};

std::unique_ptr<Launch> DosProgramTest::launch;
std::map<std::string, Layout> DosProgramTest::layouts;
std::map<fs::path, std::string> DosProgramTest::files;
bool DosProgramTest::started = false;

TEST_P(DosProgramTest, ScreenCursorAndExitCodeAreTheSystemsOwn) {
  ASSERT_TRUE(started) << launch->Log();
  const Scenario& scenario = GetParam();
  const Layout& layout = layouts.at(scenario.name);
  const Result& r = launch->ResultOf(layout.run);
  ASSERT_TRUE(r.written) << launch->Log();
  ASSERT_EQ(r.execError, 0);
  const Expected expected = scenario.expect(layout);
  EXPECT_EQ(r.exitType, 0);
  EXPECT_EQ(r.exitCode, expected.exitCode);

  if (expected.first == 2) {
    std::string prompt = layout.dos;
    if (!layout.setup.directory.empty()) prompt += "\\" + layout.setup.directory;
    EXPECT_EQ(r.RowText(1), prompt + ">" + layout.setup.program);
    EXPECT_EQ(r.RowAttributes(1), AttributesOf(Row{}, kPromptAttribute));
  }
  for (int row = expected.first; row <= dosrun::kRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const std::size_t index = static_cast<std::size_t>(row - expected.first);
    const Row model = index < expected.rows.size() ? expected.rows[index] : Row{};
    EXPECT_EQ(r.RowText(row), TextOf(model));
    EXPECT_EQ(r.RowAttributes(row), AttributesOf(model, expected.blank));
  }
  EXPECT_EQ(r.cursorRow, expected.first + static_cast<int>(expected.rows.size()));
  EXPECT_EQ(r.cursorColumn, 1);

  // The run changed no file of its folder.
  for (const auto& [path, bytes] : files) {
    if (path.string().rfind(layout.folder.string() + "/", 0) != 0) continue;
    EXPECT_EQ(ReadBytes(path), bytes) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DosProgramTest, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
