// varnholt-dos-screen RUNNER FOLDER [PROGRAM]: copies the files of FOLDER into a run folder of a
// DOSBox launch, starts PROGRAM there (VARNHOLT.EXE unless given) through RUNNER.COM and prints
// the screen it left, code page 437 as UTF-8 inside a frame, then its exit code. On a terminal
// (and without NO_COLOR) the cells keep their colours. Exits with 0 when the program ran.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/common/Arguments.h"
#include "tools/dosrun/DosRun.h"

namespace {

// The SGR colours of the PC's text attribute: foreground in bits 0 to 3, background in 4 to 6.
std::string Colour(std::uint8_t attribute) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour order to ANSI order
  const int foreground = (attribute & 0x08 ? 90 : 30) + kAnsi[attribute & 0x07];
  const int background = 40 + kAnsi[attribute >> 4 & 0x07];
  return "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background) + "m";
}

}  // namespace

int main(int argc, char** argv) {
  if (const int end =
          toolargs::Check(argc, argv, 2, 3, "varnholt-dos-screen", "RUNNER FOLDER [PROGRAM]");
      end >= 0)
    return end;
  namespace fs = std::filesystem;
  const std::string program = argc == 4 ? argv[3] : "VARNHOLT.EXE";
  dosrun::Launch launch(argv[1]);
  const int run = launch.NewRun();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(argv[2], error))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), launch.Folder(run) / entry.path().filename());
  if (error) {
    std::cerr << "varnholt-dos-screen: cannot read " << argv[2] << ": " << error.message() << "\n";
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

  const bool colour = ::isatty(1) && std::getenv("NO_COLOR") == nullptr;
  std::cout << program << " in DOSBox, started at the prompt of " << launch.DosFolder(run) << ":\n";
  const std::string rule = "+" + std::string(dosrun::kColumns, '-') + "+\n";
  std::cout << rule;
  for (int row = 1; row <= dosrun::kRows; ++row) {
    std::string line = "|";
    std::uint8_t last = 0;
    for (int column = 1; column <= dosrun::kColumns; ++column) {
      const dosrun::Cell cell = result.At(row, column);
      if (colour && (column == 1 || cell.attribute != last)) line += Colour(cell.attribute);
      last = cell.attribute;
      line += dosrun::Cp437(cell.character);
    }
    if (colour) line += "\x1b[0m";
    std::cout << line << "|\n";
  }
  std::cout << rule << "exit code " << result.exitCode << "\n";
  return 0;
}
