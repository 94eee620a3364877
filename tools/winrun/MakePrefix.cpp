// varnholt-wine-prefix: makes the build's Wine prefix unless it is there already. Exits with 0
// when the prefix is ready, 1 with Wine's output when it could not be made.
#include <iostream>
#include <string>

#include "tools/winrun/WinRun.h"

int main() {
  const winrun::Wine wine = winrun::BuildWine();
  std::string log;
  if (!winrun::MakePrefix(wine, log)) {
    std::cerr << "varnholt-wine-prefix: cannot make " << wine.prefix << "\n" << log << "\n";
    return 1;
  }
  return 0;
}
