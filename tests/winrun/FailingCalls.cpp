// The seam of the Windows backend (platform/windows/Calls.h) for the test build of VARNHOLT.EXE
// that the Win32 call sweep runs (tests/winrun/CallSweepTest.cpp): each call of the seam is
// counted by its kind and written to a trace, and one chosen call can be made to fail. The
// program's command line, which the program itself never reads, says what to do:
//
//   VARNHOLT.EXE [CALLS=file] [FAIL=Name,n,error]
//
// CALLS: the trace, one line per call of the seam, "Name n ok|FAIL handle name" (the call's kind
// and its number among the calls of its kind from 1, whether the seam failed it, the handle it
// was made on in hexadecimal or "-", the name it was given in UTF-8 or "-"), and after a call
// that gave a handle (CreateFileW, FindFirstFileExW, GetStdHandle) the line "gave handle".
// FAIL: the n-th call of kind Name (the Win32 name, as CALLS writes it) does not reach the system:
// it returns what Win32 returns on failure, with the last error `error` (decimal).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/windows/Calls.h"

namespace {

enum class Kind : int {
#define VARNHOLT_KIND(name) name,
  VARNHOLT_WIN32_CALLS(VARNHOLT_KIND)
#undef VARNHOLT_KIND
      kCount
};

constexpr const char* kNames[] = {
#define VARNHOLT_NAME(name) #name,
    VARNHOLT_WIN32_CALLS(VARNHOLT_NAME)
#undef VARNHOLT_NAME
};

struct Seam {
  bool read = false;
  HANDLE trace = INVALID_HANDLE_VALUE;
  int failKind = -1;
  unsigned failNumber = 0;
  DWORD failError = 0;
  unsigned counts[static_cast<int>(Kind::kCount)] = {};
};
Seam seam;

void Write(const char* text, std::size_t length) {
  if (seam.trace == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(seam.trace, text, static_cast<DWORD>(length), &written, nullptr);
}

// The words of the command line after the program's name, as CALLS= and FAIL= give them.
void ReadCommandLine() {
  seam.read = true;
  const wchar_t* line = ::GetCommandLineW();
  // Past the program's name, quoted or not.
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ') ++line;
  }
  while (*line != L'\0') {
    while (*line == L' ') ++line;
    const wchar_t* end = line;
    while (*end != L'\0' && *end != L' ') ++end;
    wchar_t word[MAX_PATH];
    const std::size_t length = static_cast<std::size_t>(end - line);
    if (length > 0 && length < MAX_PATH) {
      std::wmemcpy(word, line, length);
      word[length] = L'\0';
      if (std::wcsncmp(word, L"CALLS=", 6) == 0) {
        seam.trace = ::CreateFileW(word + 6, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
      } else if (std::wcsncmp(word, L"FAIL=", 5) == 0) {
        char narrow[MAX_PATH];
        for (std::size_t i = 0; i <= length; ++i) narrow[i] = static_cast<char>(word[i]);
        char name[64];
        unsigned number = 0;
        unsigned long error = 0;
        if (std::sscanf(narrow + 5, "%63[^,],%u,%lu", name, &number, &error) == 3)
          for (int kind = 0; kind < static_cast<int>(Kind::kCount); ++kind)
            if (std::strcmp(name, kNames[kind]) == 0) {
              seam.failKind = kind;
              seam.failNumber = number;
              seam.failError = error;
            }
      }
    }
    line = end;
  }
}

// Counts the call and writes its line; true when it is the one to fail.
bool Fails(Kind kind, const wchar_t* name, HANDLE handle) {
  if (!seam.read) ReadCommandLine();
  const int index = static_cast<int>(kind);
  const unsigned number = ++seam.counts[index];
  const bool fail = index == seam.failKind && number == seam.failNumber;
  char text[1200];
  int length =
      std::snprintf(text, sizeof text, "%s %u %s ", kNames[index], number, fail ? "FAIL" : "ok");
  if (handle != nullptr)
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%llx ",
                            static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(handle)));
  else
    text[length++] = '-', text[length++] = ' ';
  int bytes = 0;
  if (name != nullptr)
    bytes = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, text + length,
                                  static_cast<int>(sizeof text) - length - 2, nullptr, nullptr);
  if (bytes > 0)
    length += bytes - 1;  // without its NUL
  else
    text[length++] = '-';
  text[length++] = '\n';
  Write(text, static_cast<std::size_t>(length));
  if (fail) ::SetLastError(seam.failError);
  return fail;
}

HANDLE Gave(HANDLE handle) {
  char text[40];
  const int length =
      std::snprintf(text, sizeof text, "gave %llx\n",
                    static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(handle)));
  Write(text, static_cast<std::size_t>(length));
  return handle;
}

}  // namespace

namespace win32 {

// --- Files and folders ---------------------------------------------------------------------------

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE model) {
  if (Fails(Kind::CreateFileW, name, nullptr)) return INVALID_HANDLE_VALUE;
  return Gave(::CreateFileW(name, access, share, security, disposition, flags, model));
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (Fails(Kind::CloseHandle, nullptr, handle)) return FALSE;
  return ::CloseHandle(handle);
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID into, DWORD count, LPDWORD read, LPOVERLAPPED at) {
  if (Fails(Kind::ReadFile, nullptr, handle)) {
    if (read != nullptr) *read = 0;
    return FALSE;
  }
  return ::ReadFile(handle, into, count, read, at);
}

BOOL WINAPI GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info) {
  if (Fails(Kind::GetFileInformationByHandle, nullptr, handle)) return FALSE;
  return ::GetFileInformationByHandle(handle, info);
}

BOOL WINAPI GetFileInformationByHandleEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                         DWORD size) {
  if (Fails(Kind::GetFileInformationByHandleEx, nullptr, handle)) return FALSE;
  return ::GetFileInformationByHandleEx(handle, kind, info, size);
}

BOOL WINAPI GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  if (Fails(Kind::GetFileSizeEx, nullptr, handle)) return FALSE;
  return ::GetFileSizeEx(handle, size);
}

DWORD WINAPI GetFileType(HANDLE handle) {
  if (Fails(Kind::GetFileType, nullptr, handle)) return FILE_TYPE_UNKNOWN;
  return ::GetFileType(handle);
}

HANDLE WINAPI FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID found,
                               FINDEX_SEARCH_OPS search, LPVOID filter, DWORD flags) {
  if (Fails(Kind::FindFirstFileExW, pattern, nullptr)) return INVALID_HANDLE_VALUE;
  return Gave(::FindFirstFileExW(pattern, level, found, search, filter, flags));
}

BOOL WINAPI FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW found) {
  if (Fails(Kind::FindNextFileW, nullptr, search)) return FALSE;
  return ::FindNextFileW(search, found);
}

// --- Names, drives, the environment and times ----------------------------------------------------

DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD room, LPWSTR full, LPWSTR* part) {
  if (Fails(Kind::GetFullPathNameW, name, nullptr)) return 0;
  return ::GetFullPathNameW(name, room, full, part);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD room, LPWSTR folder) {
  if (Fails(Kind::GetCurrentDirectoryW, nullptr, nullptr)) return 0;
  return ::GetCurrentDirectoryW(room, folder);
}

DWORD WINAPI GetLogicalDrives() {
  if (Fails(Kind::GetLogicalDrives, nullptr, nullptr)) return 0;
  return ::GetLogicalDrives();
}

LPWCH WINAPI GetEnvironmentStringsW() {
  if (Fails(Kind::GetEnvironmentStringsW, nullptr, nullptr)) return nullptr;
  return ::GetEnvironmentStringsW();
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR name, DWORD room) {
  if (Fails(Kind::GetModuleFileNameW, nullptr, nullptr)) return 0;
  return ::GetModuleFileNameW(module, name, room);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME system) {
  if (Fails(Kind::FileTimeToSystemTime, nullptr, nullptr)) return FALSE;
  return ::FileTimeToSystemTime(time, system);
}

BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                            const SYSTEMTIME* universal, LPSYSTEMTIME local) {
  if (Fails(Kind::SystemTimeToTzSpecificLocalTime, nullptr, nullptr)) return FALSE;
  return ::SystemTimeToTzSpecificLocalTime(zone, universal, local);
}

// --- The standard streams and the console --------------------------------------------------------

HANDLE WINAPI GetStdHandle(DWORD which) {
  if (Fails(Kind::GetStdHandle, nullptr, nullptr)) return INVALID_HANDLE_VALUE;
  return Gave(::GetStdHandle(which));
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED at) {
  if (Fails(Kind::WriteFile, nullptr, handle)) {
    if (written != nullptr) *written = 0;
    return FALSE;
  }
  return ::WriteFile(handle, bytes, count, written, at);
}

BOOL WINAPI WriteConsoleW(HANDLE handle, const VOID* text, DWORD count, LPDWORD written,
                          LPVOID reserved) {
  if (Fails(Kind::WriteConsoleW, nullptr, handle)) {
    if (written != nullptr) *written = 0;
    return FALSE;
  }
  return ::WriteConsoleW(handle, text, count, written, reserved);
}

BOOL WINAPI GetConsoleMode(HANDLE handle, LPDWORD mode) {
  if (Fails(Kind::GetConsoleMode, nullptr, handle)) return FALSE;
  return ::GetConsoleMode(handle, mode);
}

BOOL WINAPI SetConsoleMode(HANDLE handle, DWORD mode) {
  if (Fails(Kind::SetConsoleMode, nullptr, handle)) return FALSE;
  return ::SetConsoleMode(handle, mode);
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE handle, PCONSOLE_SCREEN_BUFFER_INFO info) {
  if (Fails(Kind::GetConsoleScreenBufferInfo, nullptr, handle)) return FALSE;
  return ::GetConsoleScreenBufferInfo(handle, info);
}

BOOL WINAPI SetConsoleTextAttribute(HANDLE handle, WORD attribute) {
  if (Fails(Kind::SetConsoleTextAttribute, nullptr, handle)) return FALSE;
  return ::SetConsoleTextAttribute(handle, attribute);
}

BOOL WINAPI ReadConsoleOutputAttribute(HANDLE handle, LPWORD attributes, DWORD count, COORD at,
                                       LPDWORD read) {
  if (Fails(Kind::ReadConsoleOutputAttribute, nullptr, handle)) return FALSE;
  return ::ReadConsoleOutputAttribute(handle, attributes, count, at, read);
}

BOOL WINAPI FillConsoleOutputCharacterW(HANDLE handle, WCHAR c, DWORD count, COORD at,
                                        LPDWORD done) {
  if (Fails(Kind::FillConsoleOutputCharacterW, nullptr, handle)) return FALSE;
  return ::FillConsoleOutputCharacterW(handle, c, count, at, done);
}

BOOL WINAPI FillConsoleOutputAttribute(HANDLE handle, WORD attribute, DWORD count, COORD at,
                                       LPDWORD done) {
  if (Fails(Kind::FillConsoleOutputAttribute, nullptr, handle)) return FALSE;
  return ::FillConsoleOutputAttribute(handle, attribute, count, at, done);
}

BOOL WINAPI SetConsoleCursorPosition(HANDLE handle, COORD at) {
  if (Fails(Kind::SetConsoleCursorPosition, nullptr, handle)) return FALSE;
  return ::SetConsoleCursorPosition(handle, at);
}

BOOL WINAPI ScrollConsoleScreenBufferW(HANDLE handle, const SMALL_RECT* area,
                                       const SMALL_RECT* clip, COORD to, const CHAR_INFO* fill) {
  if (Fails(Kind::ScrollConsoleScreenBufferW, nullptr, handle)) return FALSE;
  return ::ScrollConsoleScreenBufferW(handle, area, clip, to, fill);
}

BOOL WINAPI Beep(DWORD hertz, DWORD milliseconds) {
  if (Fails(Kind::Beep, nullptr, nullptr)) return FALSE;
  return ::Beep(hertz, milliseconds);
}

// --- Memory -------------------------------------------------------------------------------------

LPVOID WINAPI VirtualAlloc(LPVOID at, SIZE_T bytes, DWORD kind, DWORD protection) {
  if (Fails(Kind::VirtualAlloc, nullptr, nullptr)) return nullptr;
  return ::VirtualAlloc(at, bytes, kind, protection);
}

}  // namespace win32
