#include "tools/common/Arguments.h"

#include <cstdio>
#include <cstring>

namespace toolargs {

int Check(int argc, char** argv, int operands, const char* tool, const char* usage,
          const char* about) {
  return Check(argc, argv, operands, operands, tool, usage, about);
}

int Check(int argc, char** argv, int fewest, int most, const char* tool, const char* usage,
          const char* about) {
  // A tool without operands has an empty usage: its line is the tool's name alone.
  const char* gap = usage[0] == '\0' ? "" : " ";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: %s%s%s\n\n%s\n", tool, gap, usage, about);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
      std::fprintf(stderr, "%s: unknown option '%s'\nusage: %s%s%s\n", tool, arg, tool, gap, usage);
      return 2;
    }
  }
  if (argc - 1 < fewest || argc - 1 > most) {
    std::fprintf(stderr, "usage: %s%s%s\n", tool, gap, usage);
    return 2;
  }
  return -1;
}

}  // namespace toolargs
