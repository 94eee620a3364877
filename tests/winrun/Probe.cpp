// PROBE.EXE: a Windows console program that shows on its console what it was given, for the
// Windows runner's tests.
//
//   PROBE CODE [WORDS...]
//
// It writes at the cursor, one row each: "PROBE" with the attribute of the cell under the cursor
// (hexadecimal), the cursor's row and column (1-based) and the output code page; its current
// directory; each string of its environment block in brackets. Then, for each word:
//   mark   sets code page 437 and attribute 1Eh and writes the check mark, byte FBh
//   pipe   writes "piped" and the kind of its standard output (1 disk, 2 character, 3 pipe) to
//          the standard output, and "erred" and the kind of its standard error to the standard
//          error, with WriteFile
//   ticks  writes a numbered row every 20 ms, 200 of them
//   @NAME  writes NAME and its attributes as GetFileAttributes gives them (hexadecimal)
//   ~NAME  writes "short" and NAME's short form as GetShortPathName gives it
// On Ctrl-C it writes "CTRL-C" and ends with exit code 42.
// It ends with CODE (decimal, or hexadecimal after 0x).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

HANDLE console = INVALID_HANDLE_VALUE;

void Row(const char* text) {
  DWORD written = 0;
  WriteConsoleA(console, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  WriteConsoleA(console, "\r\n", 2, &written, nullptr);
}

BOOL WINAPI OnCtrlC(DWORD) {
  Row("CTRL-C");
  ExitProcess(42);
}

}  // namespace

int main(int argc, char** argv) {
  console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  SetConsoleCtrlHandler(OnCtrlC, TRUE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(console, &info);
  WORD under = 0;
  DWORD got = 0;
  ReadConsoleOutputAttribute(console, &under, 1, info.dwCursorPosition, &got);
  static char text[40000];
  snprintf(text, sizeof text, "PROBE %02X %d %d %u", under, info.dwCursorPosition.Y + 1,
           info.dwCursorPosition.X + 1, GetConsoleOutputCP());
  Row(text);
  GetCurrentDirectoryA(sizeof text, text);
  Row(text);
  char* block = GetEnvironmentStringsA();
  for (char* string = block; *string != 0; string += strlen(string) + 1) {
    snprintf(text, sizeof text, "[%s]", string);
    Row(text);
  }
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "mark") == 0) {
      SetConsoleOutputCP(437);
      SetConsoleTextAttribute(console, 0x1E);
      Row("\xFB");
    } else if (strcmp(argv[i], "pipe") == 0) {
      HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
      snprintf(text, sizeof text, "piped %lu\n", GetFileType(out));
      WriteFile(out, text, static_cast<DWORD>(strlen(text)), &got, nullptr);
      HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
      snprintf(text, sizeof text, "erred %lu\n", GetFileType(error));
      WriteFile(error, text, static_cast<DWORD>(strlen(text)), &got, nullptr);
    } else if (argv[i][0] == '~') {
      char shortName[MAX_PATH] = "";
      GetShortPathNameA(argv[i] + 1, shortName, sizeof shortName);
      snprintf(text, sizeof text, "short %s", shortName);
      Row(text);
    } else if (argv[i][0] == '@') {
      snprintf(text, sizeof text, "%s %02lX", argv[i] + 1, GetFileAttributesA(argv[i] + 1));
      Row(text);
    } else if (strcmp(argv[i], "ticks") == 0) {
      for (int tick = 1; tick <= 200; ++tick) {
        snprintf(text, sizeof text, "tick %d", tick);
        Row(text);
        Sleep(20);
      }
    }
  }
  return argc > 1 ? static_cast<int>(strtoul(argv[1], nullptr, 0)) : 0;
}
