// varnholt-win-screen FOLDER [PROGRAM]: copies the files of FOLDER into a run folder, starts
// PROGRAM there (VARNHOLT.EXE unless given) under Wine through RUNNER.EXE, in the build's prefix
// (made first when it is not there), and prints the console it left, code page 437 as UTF-8
// inside a frame, then its exit code. On a terminal (and without NO_COLOR) the cells keep their
// colours. Exits with 0 when the program ran.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/common/Arguments.h"
#include "tools/dosrun/DosRun.h"
#include "tools/winrun/WinRun.h"

int main(int argc, char** argv) {
  if (const int end = toolargs::Check(
          argc, argv, 1, 2, "varnholt-win-screen", "FOLDER [PROGRAM]",
          "Runs a Windows console program once under Wine, in a copy of a folder and in the\n"
          "build's Wine prefix (made first when it is not there, about 700 MB), and prints the\n"
          "console it left (in colour on a terminal) and its exit code.\n"
          "  FOLDER   the folder whose files are copied into the run's folder\n"
          "  PROGRAM  the program to start there (VARNHOLT.EXE unless given)");
      end >= 0)
    return end;
  const std::string program = argc == 3 ? argv[2] : "VARNHOLT.EXE";
  const winrun::Wine wine = winrun::BuildWine();
  std::string log;
  // The prefix is made once, by the first run of the build: say so, since it takes a while and
  // some 700 MB.
  if (!winrun::PrefixReady(wine))
    std::cout << "varnholt-win-screen: making the build's Wine prefix " << wine.prefix.string()
              << " (about 700 MB, once; Wine's output in " << wine.prefix.string() << ".log)"
              << std::endl;
  if (!winrun::MakePrefix(wine, log)) {
    std::cerr << "varnholt-win-screen: cannot make the Wine prefix " << wine.prefix << "\n"
              << log << "\n";
    return 1;
  }
  winrun::Launch launch(VARNHOLT_WIN_RUNNER, wine);
  const int run = launch.NewRun();
  if (const std::string error = dosrun::CopyFiles(argv[1], launch.Folder(run)); !error.empty()) {
    std::cerr << "varnholt-win-screen: " << error << "\n";
    return 1;
  }
  launch.Set(run, {.command = program, .environment = {"PATH=C:\\windows\\system32;C:\\windows"}});
  const bool started = launch.Start();
  const dosrun::Result& result = launch.ResultOf(run);
  if (!started || !result.written) {
    std::cerr << "varnholt-win-screen: Wine gave no result\n" << launch.Log() << "\n";
    return 1;
  }
  if (result.execError != 0) {
    std::cerr << "varnholt-win-screen: Windows could not start " << program << " (error "
              << result.execError << ")\n";
    return 1;
  }
  std::cout << program << " under Wine, started at the prompt of " << launch.WindowsFolder(run)
            << ":\n"
            << dosrun::FramedScreen(result, ::isatty(1) && std::getenv("NO_COLOR") == nullptr)
            << "exit code " << result.exitCode << "\n";
  return 0;
}
