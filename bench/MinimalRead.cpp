// MINREAD.EXE: the least a Windows program does to read the package, for the Windows start
// bench (bench/windows-start.sh): it opens each file named on its command line, reads it to its
// end in pieces of 48 KiB and closes it, then ends with exit code 0 (1 when a file could not be
// read).
#include <windows.h>

namespace {

char piece[49152];

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    HANDLE file = ::CreateFileW(argv[i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      failed = 1;
      continue;
    }
    DWORD got = 0;
    while (::ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) {
    }
    ::CloseHandle(file);
  }
  return failed;
}
