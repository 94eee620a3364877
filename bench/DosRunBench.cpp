// dos_run_bench RUNNER REPETITIONS FOLDER [FOLDER...]: how long a run of the DOS program takes in
// DOSBox at the speeds its users run it at. FOLDER holds a VARNHOLT.EXE beside its package (as
// build/dos does); several folders compare builds.
//
// At each speed (`cycles=fixed 3000`, DOSBox's default in real mode, and 7800, about a 386DX-33)
// each folder's files are copied into a run folder of a fresh launch, and the launch is timed
// twice: once with the run of VARNHOLT.EXE through RUNNER.COM, once without it (the same folder,
// an empty batch). The difference of the two is what the run took. The launches of every speed
// and folder follow each other in turn, REPETITIONS times, the pair's order swapped each time, so
// that all of them meet the same state of the machine. A run must verify every file of the package,
// else the bench stops. Prints, per speed and folder, the median and the range over the repetitions
// of the launch with the run, the launch without it and their difference. Not a test: the figures
// depend on the machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "run/PackageLayout.h"
#include "tools/common/Arguments.h"
#include "tools/dosrun/DosRun.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSpeeds[] = {3000, 7800};
constexpr int kMostFolders = 8;

// The milliseconds of one launch at `cycles`, with or without the run of VARNHOLT.EXE among the
// files of `folder`. Stops the bench when DOSBox fails or the run does not verify its package.
double TimeLaunch(const fs::path& runner, const fs::path& folder, int cycles, bool withRun) {
  dosrun::Launch launch(runner);
  launch.SetCycles(cycles);
  const int run = launch.NewRun();
  if (const std::string error = dosrun::CopyFiles(folder, launch.Folder(run)); !error.empty()) {
    std::cerr << "dos_run_bench: " << error << "\n";
    std::exit(1);
  }
  if (withRun) {
    dosrun::RunSetup setup;
    setup.program = "VARNHOLT.EXE";
    launch.Set(run, setup);
  }
  if (!launch.Start()) {
    std::cerr << "dos_run_bench: DOSBox failed\n" << launch.Log() << "\n";
    std::exit(1);
  }
  if (withRun) {
    const dosrun::Result& result = launch.ResultOf(run);
    int verified = 0;
    for (int row = 1; row <= dosrun::kRows; ++row)
      if (result.RowText(row).find("File integrity verified.") != std::string::npos) ++verified;
    if (!result.written || result.execError != 0 || result.exitCode != 0 ||
        verified != run::kSiblingCount) {
      std::cerr << "dos_run_bench: the run in " << folder << " did not verify its package:\n"
                << dosrun::ScreenText(result);
      std::exit(1);
    }
  }
  return static_cast<double>(launch.Elapsed().count());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "median (lowest to highest)" in seconds.
std::string Spread(const std::vector<double>& ms) {
  const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.2f s (%.2f to %.2f)", Median(ms) / 1000, *low / 1000,
                *high / 1000);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end = toolargs::Check(
          argc, argv, 3, 2 + kMostFolders, "dos_run_bench", "RUNNER REPETITIONS FOLDER [FOLDER...]",
          "Times the run of each folder's VARNHOLT.EXE on its package in DOSBox at 3000 and 7800\n"
          "cycles against the same launch without it, and prints the medians and ranges.\n"
          "  RUNNER       the build's RUNNER.COM\n"
          "  REPETITIONS  how many times each launch is made\n"
          "  FOLDER       a folder with a VARNHOLT.EXE and its package");
      end >= 0)
    return end;
  const fs::path runner = argv[1];
  const int repetitions = std::atoi(argv[2]);
  if (repetitions < 1) {
    std::cerr << "dos_run_bench: REPETITIONS must be 1 or more\n";
    return 2;
  }
  const std::vector<fs::path> folders(argv + 3, argv + argc);

  struct Series {
    std::vector<double> with, without, run;
  };
  // series[speed][folder]
  std::vector<std::vector<Series>> series(std::size(kSpeeds), std::vector<Series>(folders.size()));
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    for (std::size_t speed = 0; speed < std::size(kSpeeds); ++speed) {
      for (std::size_t folder = 0; folder < folders.size(); ++folder) {
        double with = 0, without = 0;
        if (repetition % 2 == 0) {
          with = TimeLaunch(runner, folders[folder], kSpeeds[speed], true);
          without = TimeLaunch(runner, folders[folder], kSpeeds[speed], false);
        } else {
          without = TimeLaunch(runner, folders[folder], kSpeeds[speed], false);
          with = TimeLaunch(runner, folders[folder], kSpeeds[speed], true);
        }
        Series& s = series[speed][folder];
        s.with.push_back(with);
        s.without.push_back(without);
        s.run.push_back(with - without);
      }
    }
    std::cerr << "repetition " << repetition + 1 << " of " << repetitions << " done\n";
  }

  std::cout << repetitions << " repetitions; median (range) over them:\n";
  for (std::size_t speed = 0; speed < std::size(kSpeeds); ++speed) {
    for (std::size_t folder = 0; folder < folders.size(); ++folder) {
      const Series& s = series[speed][folder];
      std::cout << "cycles=fixed " << kSpeeds[speed] << "  " << folders[folder].string()
                << "\n  the run: " << Spread(s.run) << "\n  launch with it: " << Spread(s.with)
                << "\n  launch without it: " << Spread(s.without) << "\n";
    }
  }
  return 0;
}
