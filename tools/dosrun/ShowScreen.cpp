// varnholt-dos-screen RUNNER FOLDER [PROGRAM]: copies the files of FOLDER into a run folder of a
// DOSBox launch, starts PROGRAM there (VARNHOLT.EXE unless given) through RUNNER.COM and prints
// the screen it left, code page 437 as UTF-8 inside a frame, then its exit code. On a terminal
// (and without NO_COLOR) the cells keep their colours. Exits with 0 when the program ran.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/common/Arguments.h"
#include "tools/dosrun/DosRun.h"

int main(int argc, char** argv) {
  if (const int end = toolargs::Check(
          argc, argv, 2, 3, "varnholt-dos-screen", "RUNNER FOLDER [PROGRAM]",
          "Runs a DOS program once in DOSBox, in a copy of a folder, and prints the\n"
          "screen it left (in colour on a terminal) and its exit code.\n"
          "  RUNNER   the build's RUNNER.COM (build/tools/dosrun/RUNNER.COM)\n"
          "  FOLDER   the folder whose files are copied into the run's folder\n"
          "  PROGRAM  the program to start there (VARNHOLT.EXE unless given)");
      end >= 0)
    return end;
  namespace fs = std::filesystem;
  const std::string program = argc == 4 ? argv[3] : "VARNHOLT.EXE";
  dosrun::Launch launch(argv[1]);
  const int run = launch.NewRun();
  if (const std::string error = dosrun::CopyFiles(argv[2], launch.Folder(run)); !error.empty()) {
    std::cerr << "varnholt-dos-screen: " << error << "\n";
    return 1;
  }
  dosrun::RunSetup setup;
  setup.program = program;
  launch.Set(run, setup);
  const bool started = launch.Start();
  const dosrun::Result& result = launch.ResultOf(run);
  if (!started || !result.written) {
    std::cerr << "varnholt-dos-screen: DOSBox gave no result\n" << launch.Log() << "\n";
    return 1;
  }
  if (result.execError != 0) {
    std::cerr << "varnholt-dos-screen: DOS could not start " << program << " (error "
              << result.execError << ")\n";
    return 1;
  }

  std::cout << program << " in DOSBox, started at the prompt of " << launch.DosFolder(run) << ":\n"
            << dosrun::FramedScreen(result, ::isatty(1) && std::getenv("NO_COLOR") == nullptr)
            << "exit code " << result.exitCode << "\n";
  return 0;
}
