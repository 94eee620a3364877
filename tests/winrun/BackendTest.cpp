// The Windows backend's own checks (BACKEND.EXE, see its source) under Wine, in a run folder of
// their own: each case that failed there is one failure here, with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/winrun/WinRun.h"

namespace {

TEST(WindowsBackend, FileVersionsAndWin32ErrorsAsTheBackendSeesThem) {
  winrun::Launch launch(VARNHOLT_WIN_RUNNER, winrun::BuildWine());
  const int run = launch.NewRun();
  std::filesystem::copy_file(VARNHOLT_BACKEND_CHECKS, launch.Folder(run) / "BACKEND.EXE");
  launch.Set(run, {.command = "BACKEND.EXE", .pipe = true});
  ASSERT_TRUE(launch.Start()) << launch.Log();
  std::cout << "one Wine batch of 1 run: " << launch.Elapsed().count() << " ms\n";

  const dosrun::Result& r = launch.ResultOf(run);
  ASSERT_TRUE(r.written);
  ASSERT_EQ(r.execError, 0);
  const std::string& output = launch.Output(run);
  std::istringstream lines(output);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("FAIL ", 0) == 0) ADD_FAILURE() << line;
    last = line;
  }
  EXPECT_EQ(last, "checks done") << output;
  EXPECT_EQ(r.exitCode, 0) << output;
}

}  // namespace
