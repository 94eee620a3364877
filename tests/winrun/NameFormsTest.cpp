// A sample of the Windows name-form fuzzer's cases (fuzz/WindowsCases.h), run by the Windows
// VARNHOLT.EXE under Wine in one batch: each in its run folder T:\Rnn, with its current folder and
// its PATH, the program in the run folder's BIN and started by its full name, the report into a
// pipe. Every run must keep the fuzzer's rule (fuzz/NameForms.h): each block names, as Windows
// reads the name it shows, the file that the lookup should find, and says "verified" exactly when
// that file holds the mastered bytes; no file changes. The sample leaves out the network share
// and short names, which the prefix does not have as the fuzzer's Windows does, and reads
// "\\?\" names as Wine does.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "fuzz/NameForms.h"
#include "fuzz/WindowsCases.h"
#include "fuzz/WindowsNames.h"
#include "tools/winrun/WinRun.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSampleSize = 48;

TEST(WindowsNameForms, ASampleOfTheFuzzersCasesKeepsItsRule) {
  const std::vector<std::string> mastered = nameforms::MasteredBytes(VARNHOLT_TEST_PACKAGE_DIR);
  winrun::Launch launch(VARNHOLT_WIN_RUNNER, winrun::BuildWine());
  std::vector<windowscases::Case> cases;
  for (int i = 0; i < kSampleSize; ++i) {
    const int run = launch.NewRun();
    // The case of a one-byte input; the generator of Choices makes the rest of it.
    const std::uint8_t input[1] = {static_cast<std::uint8_t>(i)};
    nameforms::Choices choices(input, sizeof input);
    cases.push_back(windowscases::ChooseCase(choices, launch.WindowsFolder(run), false, false));
    const windowscases::Case& c = cases.back();
    windowscases::MakeFolders(launch.Folder(run));
    std::map<fs::path, nameforms::State> placed;
    nameforms::PlaceLayout(launch.Folder(run), c.layout, mastered, placed);
    fs::copy_file(VARNHOLT_PROGRAM,
                  launch.Folder(run) / windowscases::kProgramFolder / "VARNHOLT.EXE");
    launch.Set(run, {.directory = c.below,
                     .command = c.program,
                     .environment = {"PATH=" + c.pathValue},
                     .pipe = true});
  }
  const auto facts = [&] {
    std::vector<std::map<fs::path, nameforms::FileFacts>> all;
    for (int run = 0; run < kSampleSize; ++run)
      all.push_back(nameforms::FactsBelow(launch.Folder(run)));
    return all;
  };
  const auto before = facts();
  ASSERT_TRUE(launch.Start()) << launch.Log();
  std::cout << "one Wine batch of " << kSampleSize << " runs: " << launch.Elapsed().count()
            << " ms\n";

  for (int run = 0; run < kSampleSize; ++run) {
    const windowscases::Case& c = cases[static_cast<std::size_t>(run)];
    const winmodel::Model model = {launch.Drive(), launch.Root(), launch.Root() / "no share",
                                   c.current, true};
    const dosrun::Result& result = launch.ResultOf(run);
    ASSERT_TRUE(result.written) << launch.Log();
    const std::string& output = launch.Output(run);
    EXPECT_EQ(
        nameforms::Broken(
            static_cast<int>(result.exitCode), nameforms::ReadReport(output),
            windowscases::Expected(model, c),
            [&](const std::string& shown) { return winmodel::Place(model, shown); }, mastered),
        "")
        << "case " << run << ": current folder " << c.current << ", PATH=" << c.pathValue
        << "\noutput:\n"
        << output;
  }
  EXPECT_TRUE(facts() == before) << "a file changed";
}

// A PATH entry written with the short name (8.3) that Wine gives a long folder: the siblings
// there are changed, intact copies lie in another folder whose name begins alike. The short name
// is asked of Wine by PROBE.EXE in the same prefix, first; then the program runs with it, and each
// block shows the name as the lookup formed it from the entry and reports the changed file.
TEST(WindowsNameForms, APathEntryByAShortNameReportsTheFilesOfItsFolder) {
  const std::vector<std::string> mastered = nameforms::MasteredBytes(VARNHOLT_TEST_PACKAGE_DIR);
  winrun::Launch launch(VARNHOLT_WIN_RUNNER, winrun::BuildWine());
  const int probe = launch.NewRun();
  const int run = launch.NewRun();
  const fs::path folder = launch.Folder(run);
  const std::vector<std::string> names = nameforms::SiblingNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    fs::create_directories(folder / "Long Folder");
    fs::create_directories(folder / "Long Folder Two");
    std::ofstream(folder / "Long Folder" / names[i], std::ios::binary)
        << nameforms::ChangedBytes(mastered[i]);
    std::ofstream(folder / "Long Folder Two" / names[i], std::ios::binary) << mastered[i];
  }
  fs::copy_file(VARNHOLT_PROBE, launch.Folder(probe) / "PROBE.EXE");
  launch.Set(probe, {.command = "PROBE.EXE 0 \"~" + launch.WindowsFolder(run) + "\\Long Folder\""});
  ASSERT_TRUE(launch.Start()) << launch.Log();
  std::string shortName;
  for (int row = 1; row <= dosrun::kRows; ++row)
    if (launch.ResultOf(probe).RowText(row).rfind("short ", 0) == 0)
      shortName = launch.ResultOf(probe).RowText(row).substr(6);
  ASSERT_NE(shortName.find('~'), std::string::npos) << "no short name: " << shortName;
  std::cout << "Wine's short name of the folder: " << shortName << "\n";

  fs::copy_file(VARNHOLT_PROGRAM, folder / "VARNHOLT.EXE");
  launch.Set(run, {.command = "VARNHOLT.EXE", .environment = {"PATH=" + shortName}, .pipe = true});
  const auto before = nameforms::FactsBelow(folder);
  ASSERT_TRUE(launch.Start()) << launch.Log();
  const std::vector<nameforms::Shown> blocks = nameforms::ReadReport(launch.Output(run));
  ASSERT_EQ(blocks.size(), names.size()) << launch.Output(run);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(blocks[i].name, shortName + "\\" + names[i]);
    EXPECT_EQ(blocks[i].verdict, nameforms::Verdict::kModified) << names[i];
  }
  EXPECT_EQ(launch.ResultOf(run).exitCode, 0);
  EXPECT_TRUE(nameforms::FactsBelow(folder) == before) << "a file changed";
}

}  // namespace
