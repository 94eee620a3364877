// varnholt-wine-prefix: makes the build's Wine prefix unless it is there already. Exits with 0
// when the prefix is ready, 1 with Wine's output when it could not be made.
#include <iostream>
#include <string>

#include "tools/common/Arguments.h"
#include "tools/winrun/WinRun.h"

int main(int argc, char** argv) {
  if (const int end = toolargs::Check(
          argc, argv, 0, "varnholt-wine-prefix", "",
          "Makes the build's Wine prefix, which the tests under Wine and the demo run in, unless\n"
          "it is there already: about 700 MB in the build folder (wineprefix), Wine's output in\n"
          "wineprefix.log.");
      end >= 0)
    return end;
  const winrun::Wine wine = winrun::BuildWine();
  std::string log;
  if (!winrun::MakePrefix(wine, log)) {
    std::cerr << "varnholt-wine-prefix: cannot make " << wine.prefix << "\n" << log << "\n";
    return 1;
  }
  return 0;
}
