// The Windows backend's one way to the system: each Win32 call of the backend that can fail is
// made as win32::<its Win32 name>. In the program these names are the Win32 functions
// themselves (using-declarations), so the program calls the system exactly as without them. A
// test build of the program (VARNHOLT_WIN32_SEAM) declares them as functions of the same types
// that the test build defines (tests/winrun/FailingCalls.cpp): each call is counted by its kind
// and the n-th call of one kind can be made to fail with a chosen Win32 error, without reaching
// the system.
//
// The rest go to Win32 directly: the calls that cannot fail (the critical section, the last error,
// the end of the process, the error mode, the Ctrl-C handler, Sleep and the tick count), those
// whose result nothing reads (FindClose, FreeEnvironmentStringsW, VirtualFree), the system's text
// of an error (FormatMessageW, which has its own fallback) and the pure conversions (UTF-8 and
// UTF-16, the ordinal comparison of names).
#pragma once

#include <windows.h>

// Every call of the seam, by its Win32 name.
#define VARNHOLT_WIN32_CALLS(CALL)      \
  CALL(CreateFileW)                     \
  CALL(CloseHandle)                     \
  CALL(ReadFile)                        \
  CALL(GetFileInformationByHandle)      \
  CALL(GetFileInformationByHandleEx)    \
  CALL(GetFileSizeEx)                   \
  CALL(GetFileType)                     \
  CALL(FindFirstFileExW)                \
  CALL(FindNextFileW)                   \
  CALL(GetFullPathNameW)                \
  CALL(GetCurrentDirectoryW)            \
  CALL(GetLogicalDrives)                \
  CALL(GetEnvironmentStringsW)          \
  CALL(GetModuleFileNameW)              \
  CALL(FileTimeToSystemTime)            \
  CALL(SystemTimeToTzSpecificLocalTime) \
  CALL(GetStdHandle)                    \
  CALL(WriteFile)                       \
  CALL(WriteConsoleW)                   \
  CALL(GetConsoleMode)                  \
  CALL(SetConsoleMode)                  \
  CALL(GetConsoleScreenBufferInfo)      \
  CALL(SetConsoleTextAttribute)         \
  CALL(ReadConsoleOutputAttribute)      \
  CALL(FillConsoleOutputCharacterW)     \
  CALL(FillConsoleOutputAttribute)      \
  CALL(SetConsoleCursorPosition)        \
  CALL(ScrollConsoleScreenBufferW)      \
  CALL(Beep)                            \
  CALL(VirtualAlloc)

namespace win32 {

#ifdef VARNHOLT_WIN32_SEAM
#define VARNHOLT_WIN32_CALL(name) decltype(::name) name;
#else
#define VARNHOLT_WIN32_CALL(name) using ::name;
#endif
VARNHOLT_WIN32_CALLS(VARNHOLT_WIN32_CALL)
#undef VARNHOLT_WIN32_CALL

}  // namespace win32
