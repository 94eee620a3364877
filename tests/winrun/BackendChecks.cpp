// BACKEND.EXE: checks of the Windows backend's own pieces, linked with the backend and
// platform/hosted/ as VARNHOLT.EXE links them (without the program's entry and core), for the
// tests under Wine:
//   - whether a file open on a DOS handle is still the version its open found
//     (backend::ChangedWhileRead over the backend's VersionOf), after the checks wrote it through
//     Win32 or only read it;
//   - whether every open of a name has the file that its lookup found;
//   - what the backend answers of a file that the program never shows but reads: its DOS
//     attributes (read-only, hidden, system, archive, directory) and its stamp (the last write
//     time, not the change time, in the local time of that moment);
//   - what a Win32 error becomes: a device-level error (IsDeviceError) is a critical error through
//     the routine in the INT 24h slot, any other one a DOS error.
// It works in its current folder, where it makes its own files. Each failed case is one line
// "FAIL <table>: <case>: ..." on the standard output; the last line is "checks done". The exit
// code is 1 when a case failed, else 0.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/hosted/Critical.h"
#include "platform/hosted/Os.h"
#include "platform/hosted/View.h"
#include "platform/windows/Win32.h"

namespace {

int failures = 0;

// backend::ChangedWhileRead's answer; true for a check that could not be made.
bool Changed(std::uint16_t handle) {
  bool changed = true;
  return backend::ChangedWhileRead(handle, changed) != 0 || changed;
}

void Fail(const char* table, const char* name, const char* what) {
  std::printf("FAIL %s: %s: %s\n", table, name, what);
  ++failures;
}

// A FILETIME of 2020-01-01 00:00 UTC plus `days`.
FILETIME DayOf2020(int days) {
  const std::uint64_t steps =
      132223104000000000ULL + static_cast<std::uint64_t>(days) * 864000000000ULL;
  return {static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

// --- The version of a file written while it is open ------------------------------------------

constexpr DWORD kFileSize = 64;

// Makes `name` with kFileSize bytes 'a' and its last write time at the start of 2020, so that
// a write of the checks gives it a later one whatever the clock's step.
bool MakeFile(const char* name) {
  HANDLE file =
      ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char bytes[kFileSize];
  for (char& byte : bytes) byte = 'a';
  DWORD written = 0;
  const FILETIME old = DayOf2020(0);
  const bool made = ::WriteFile(file, bytes, kFileSize, &written, nullptr) &&
                    written == kFileSize && ::SetFileTime(file, nullptr, nullptr, &old);
  return ::CloseHandle(file) && made;
}

// What a case does to the file while the backend has it open: through a Win32 handle of its own
// (`file`, opened for reading and writing with every sharing mode), or through the DOS handle.
using Action = bool (*)(HANDLE file, const char* name, std::uint16_t handle);

bool Nothing(HANDLE, const char*, std::uint16_t) {
  return true;
}

bool ReadAgain(HANDLE file, const char*, std::uint16_t handle) {
  char bytes[kFileSize];
  DWORD read = 0;
  std::uint16_t got = 0;
  return ::ReadFile(file, bytes, kFileSize, &read, nullptr) && read == kFileSize &&
         dos::ReadHandle(handle, bytes, kFileSize, got) == 0 && got == kFileSize;
}

bool WriteAt(HANDLE file, LONG offset, char value) {
  DWORD written = 0;
  return ::SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ::WriteFile(file, &value, 1, &written, nullptr) && written == 1;
}

bool ChangeAByteInPlace(HANDLE file, const char*, std::uint16_t) {
  return WriteAt(file, 10, 'b');
}

bool AppendAByte(HANDLE file, const char*, std::uint16_t) {
  return WriteAt(file, kFileSize, 'a');
}

bool CutShorter(HANDLE file, const char*, std::uint16_t) {
  return ::SetFilePointer(file, kFileSize / 2, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ::SetEndOfFile(file);
}

bool SetOnlyTheLastWriteTime(HANDLE file, const char*, std::uint16_t) {
  const FILETIME later = DayOf2020(1);
  return ::SetFileTime(file, nullptr, nullptr, &later);
}

// Neither the bytes nor the last write time: only the change time moves.
bool MakeReadOnly(HANDLE, const char* name, std::uint16_t) {
  return ::SetFileAttributesA(name, FILE_ATTRIBUTE_READONLY);
}

void CheckVersions() {
  struct Case {
    const char* name;
    const char* file;
    Action action;
    bool changed;
  };
  const Case cases[] = {
      {"nothing done", "NOTHING.BIN", Nothing, false},
      {"read again through Win32 and the DOS handle", "READ.BIN", ReadAgain, false},
      {"a byte changed in place", "BYTE.BIN", ChangeAByteInPlace, true},
      {"a byte appended", "LONGER.BIN", AppendAByte, true},
      {"cut to half its size", "SHORTER.BIN", CutShorter, true},
      {"only its last write time set", "TIME.BIN", SetOnlyTheLastWriteTime, true},
      {"only made read-only", "READONLY.BIN", MakeReadOnly, true},
  };
  constexpr const char* kTable = "version";
  for (const Case& c : cases)
    if (!MakeFile(c.file)) Fail(kTable, c.name, "the file could not be made");
  // A change time in a later step of the host's clock than the files' own.
  ::Sleep(50);

  for (const Case& c : cases) {
    backend::RuntimeStarting();  // a fresh view, as each run has
    std::uint16_t handle = 0;
    if (dos::OpenHandle(c.file, 0, handle) != 0) {
      Fail(kTable, c.name, "the DOS open failed");
      continue;
    }
    if (Changed(handle)) Fail(kTable, c.name, "changed right after its open");
    HANDLE file = ::CreateFileA(c.file, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !c.action(file, c.file, handle))
      Fail(kTable, c.name, "the case's own access to the file failed");
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (Changed(handle) != c.changed)
      Fail(kTable, c.name, c.changed ? "not seen as changed" : "seen as changed");
    if (dos::CloseHandle(handle) != 0) Fail(kTable, c.name, "the DOS close failed");
  }

  // Under Wine every write also moves the change time, so the cases above cannot tell a version
  // without the last write time from a whole one: the version must hold the time that was set.
  backend::RuntimeStarting();
  constexpr const char* kWritten = "the version of TIME.BIN";
  std::uint16_t handle = 0;
  hosted::FileVersion version;
  const FILETIME set = DayOf2020(1);
  const std::int64_t steps = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(set.dwHighDateTime) << 32 | set.dwLowDateTime);
  if (dos::OpenHandle("TIME.BIN", 0, handle) != 0 ||
      hosted::os::VersionOf(hosted::RunView().handles[handle].file.descriptor, version) != 0)
    Fail(kTable, kWritten, "the DOS open or the version query failed");
  else if (version.written[0] != steps || version.written[1] != 0)
    Fail(kTable, kWritten, "its write time is not the last write time set");
  backend::RuntimeStarting();
}

// --- Every open has the file that the lookup found ---------------------------------------------

// Makes `name` with kFileSize bytes `fill`.
bool MakeFileOf(const char* name, char fill) {
  HANDLE file =
      ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char bytes[kFileSize];
  for (char& byte : bytes) byte = fill;
  DWORD written = 0;
  const bool made = ::WriteFile(file, bytes, kFileSize, &written, nullptr) && written == kFileSize;
  return ::CloseHandle(file) && made;
}

// Opens `name` on a DOS handle, reads its first byte and closes it: 0 with the byte, or the
// error of the open.
std::uint16_t FirstByte(const char* name, char& byte) {
  byte = 0;
  std::uint16_t handle = 0;
  const std::uint16_t error = dos::OpenHandle(name, 0, handle);
  if (error != 0) return error;
  std::uint16_t got = 0;
  if (dos::ReadHandle(handle, &byte, 1, got) != 0 || got != 1) byte = 0;
  dos::CloseHandle(handle);
  return 0;
}

// The file that the lookup of a run found (its volume serial number and file index) is the file
// of every open in that run: the lookup keeps the file open for the run's opens (the view's kept
// handle), so Windows lets no other file be put under its name while the run holds it, and an
// open of the name reads the lookup's file; the next run looks the name up again and opens the
// file under the name then.
void CheckIdentity() {
  constexpr const char* kTable = "identity";
  if (!MakeFileOf("ID.BIN", 'a') || !MakeFileOf("IDLATER.BIN", 'c')) {
    Fail(kTable, "set-up", "the files could not be made");
    return;
  }
  backend::RuntimeStarting();
  if (hosted::LookupName("ID.BIN").error != 0) Fail(kTable, "lookup", "ID.BIN not found");
  if (::MoveFileExA("IDLATER.BIN", "ID.BIN", MOVEFILE_REPLACE_EXISTING))
    Fail(kTable, "another file under the name", "put there while the run holds the lookup's");
  char byte = 0;
  if (FirstByte("ID.BIN", byte) != 0 || byte != 'a')
    Fail(kTable, "the lookup's file", "not the file opened");
  backend::RuntimeStarting();
  if (!::MoveFileExA("IDLATER.BIN", "ID.BIN", MOVEFILE_REPLACE_EXISTING))
    Fail(kTable, "the next run", "the file could not be put under the name");
  else if (FirstByte("ID.BIN", byte) != 0 || byte != 'c')
    Fail(kTable, "the next run", "the file now under the name not opened");
  backend::RuntimeStarting();
}

// --- What the backend answers of a file --------------------------------------------------------

// The DOS attributes of files made with each Win32 attribute and of a folder: Windows' own bits,
// archive set on every file (Wine shows every file as archive), directory on the folder.
void CheckAttributes() {
  struct Case {
    const char* name;
    DWORD win32;  // 0: a folder
    std::uint16_t dos;
  };
  const Case cases[] = {
      {"ATTRNORM.BIN", FILE_ATTRIBUTE_NORMAL, dos::kArchive},
      {"ATTRRO.BIN", FILE_ATTRIBUTE_READONLY, dos::kReadOnly | dos::kArchive},
      {"ATTRHID.BIN", FILE_ATTRIBUTE_HIDDEN, dos::kHidden | dos::kArchive},
      {"ATTRSYS.BIN", FILE_ATTRIBUTE_SYSTEM, dos::kSystem | dos::kArchive},
      {"ATTRALL.BIN", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
       dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive},
      {"ATTRDIR", 0, dos::kDirectory},
  };
  constexpr const char* kTable = "attributes";
  char what[160];
  for (const Case& c : cases) {
    const bool made = c.win32 == 0
                          ? ::CreateDirectoryA(c.name, nullptr) != 0
                          : MakeFileOf(c.name, 'a') && ::SetFileAttributesA(c.name, c.win32);
    if (!made) {
      Fail(kTable, c.name, "the file could not be made");
      continue;
    }
    backend::RuntimeStarting();
    std::uint16_t attributes = 0;
    const std::uint16_t error = dos::GetAttributes(c.name, attributes);
    if (error != 0 || attributes != c.dos) {
      std::snprintf(what, sizeof what, "error %u, attributes %02Xh, expected %02Xh", error,
                    attributes, c.dos);
      Fail(kTable, c.name, what);
    }
  }
  backend::RuntimeStarting();
}

// The stamp of a file whose last write time is a known local time, given by the time zone's own
// conversion the other way (TzSpecificLocalTimeToSystemTime), in winter and in summer; its change
// time is the moment the checks set it, years later. The stamp is that local time, the seconds
// halved as DOS keeps them.
void CheckStamps() {
  struct Case {
    const char* name;
    SYSTEMTIME local;  // year, month, day of week, day, hour, minute, second, milliseconds
  };
  const Case cases[] = {
      {"STAMPWIN.BIN", {2020, 1, 0, 15, 10, 20, 30, 0}},
      {"STAMPSUM.BIN", {2021, 7, 0, 1, 23, 59, 58, 0}},
      {"STAMPOLD.BIN", {1995, 12, 0, 31, 0, 0, 2, 0}},
  };
  constexpr const char* kTable = "stamp";
  char what[160];
  for (const Case& c : cases) {
    SYSTEMTIME universal;
    FILETIME written;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!MakeFileOf(c.name, 'a') ||
        !::TzSpecificLocalTimeToSystemTime(nullptr, &c.local, &universal) ||
        !::SystemTimeToFileTime(&universal, &written) ||
        (file = ::CreateFileA(c.name, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) == INVALID_HANDLE_VALUE ||
        !::SetFileTime(file, nullptr, nullptr, &written)) {
      Fail(kTable, c.name, "the file could not be made with its last write time");
      if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
      continue;
    }
    ::CloseHandle(file);
    backend::RuntimeStarting();
    std::uint16_t handle = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    if (dos::OpenHandle(c.name, 0, handle) != 0 || dos::GetHandleStamp(handle, time, date) != 0) {
      Fail(kTable, c.name, "the DOS open or the stamp query failed");
      continue;
    }
    dos::CloseHandle(handle);
    const SYSTEMTIME& t = c.local;
    const std::uint16_t wantTime =
        static_cast<std::uint16_t>(t.wHour << 11 | t.wMinute << 5 | t.wSecond / 2);
    const std::uint16_t wantDate =
        static_cast<std::uint16_t>((t.wYear - 1980) << 9 | t.wMonth << 5 | t.wDay);
    if (time != wantTime || date != wantDate) {
      std::snprintf(what, sizeof what, "time %04Xh date %04Xh, expected %04Xh %04Xh", time, date,
                    wantTime, wantDate);
      Fail(kTable, c.name, what);
    }
  }
  backend::RuntimeStarting();
}

// --- Win32 errors as DOS errors and critical errors --------------------------------------------

// A critical-error routine that records its call and answers fail.
struct Seen {
  int calls = 0;
  std::uint16_t ax = 0;
  std::uint16_t di = 0;
};
Seen seen;
std::uint8_t Recording(std::uint16_t ax, std::uint16_t di) {
  ++seen.calls;
  seen.ax = ax;
  seen.di = di;
  return dos::kCriticalFail;
}

constexpr int kNoCriticalError = -1;

void CheckErrors() {
  struct Case {
    const char* name;
    DWORD error;
    int critical;       // the critical-error code, or kNoCriticalError
    std::uint16_t dos;  // the DOS error the call returns
  };
  // Win32 errors 19 to 31 are DOS's critical-error codes 0 to 12; the routine answers fail, and the
  // call fails with 83. The errors DOS has by the same number keep it; a name with a placeholder
  // left in it is not found; a bad or too long path, a file where a folder should be and a share
  // that is not there are a path not found; everything else is a refusal.
  const Case cases[] = {
      {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT, 0, dos::kFailOnCriticalError},
      {"ERROR_BAD_UNIT", ERROR_BAD_UNIT, 1, dos::kFailOnCriticalError},
      {"ERROR_NOT_READY", ERROR_NOT_READY, 2, dos::kFailOnCriticalError},
      {"ERROR_BAD_COMMAND", ERROR_BAD_COMMAND, 3, dos::kFailOnCriticalError},
      {"ERROR_CRC", ERROR_CRC, 4, dos::kFailOnCriticalError},
      {"ERROR_BAD_LENGTH", ERROR_BAD_LENGTH, 5, dos::kFailOnCriticalError},
      {"ERROR_SEEK", ERROR_SEEK, 6, dos::kFailOnCriticalError},
      {"ERROR_NOT_DOS_DISK", ERROR_NOT_DOS_DISK, 7, dos::kFailOnCriticalError},
      {"ERROR_SECTOR_NOT_FOUND", ERROR_SECTOR_NOT_FOUND, 8, dos::kFailOnCriticalError},
      {"ERROR_OUT_OF_PAPER", ERROR_OUT_OF_PAPER, 9, dos::kFailOnCriticalError},
      {"ERROR_WRITE_FAULT", ERROR_WRITE_FAULT, 10, dos::kFailOnCriticalError},
      {"ERROR_READ_FAULT", ERROR_READ_FAULT, 11, dos::kFailOnCriticalError},
      {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE, 12, dos::kFailOnCriticalError},
      {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, kNoCriticalError, 2},
      {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, kNoCriticalError, 3},
      {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES, kNoCriticalError, 4},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, kNoCriticalError, 5},
      {"ERROR_INVALID_HANDLE", ERROR_INVALID_HANDLE, kNoCriticalError, 6},
      {"ERROR_INVALID_ACCESS", ERROR_INVALID_ACCESS, kNoCriticalError, 12},
      {"ERROR_INVALID_DRIVE", ERROR_INVALID_DRIVE, kNoCriticalError, 15},
      {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, kNoCriticalError, 2},
      {"ERROR_BAD_PATHNAME", ERROR_BAD_PATHNAME, kNoCriticalError, 3},
      {"ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE, kNoCriticalError, 3},
      {"ERROR_DIRECTORY", ERROR_DIRECTORY, kNoCriticalError, 3},
      {"ERROR_BAD_NETPATH", ERROR_BAD_NETPATH, kNoCriticalError, 3},
      {"ERROR_BAD_NET_NAME", ERROR_BAD_NET_NAME, kNoCriticalError, 3},
      {"ERROR_NO_MORE_FILES", ERROR_NO_MORE_FILES, kNoCriticalError, 5},  // 18, before the range
      {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, kNoCriticalError, 5},  // 32, after it
      {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, kNoCriticalError, 5},
      {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, kNoCriticalError, 5},
      {"ERROR_DISK_FULL", ERROR_DISK_FULL, kNoCriticalError, 5},
  };
  constexpr const char* kTable = "error";

  // A critical error says in AL the drive of the last name the run looked up: the current
  // folder's, here.
  char folder[MAX_PATH];
  std::uint16_t attributes = 0;
  if (::GetCurrentDirectoryA(MAX_PATH, folder) < 2 || folder[1] != ':' ||
      dos::GetAttributes("NOTHING.BIN", attributes) != 0) {
    Fail(kTable, "setup", "no current folder on a drive, or no NOTHING.BIN in it");
    return;
  }
  const std::uint8_t drive = static_cast<std::uint8_t>((folder[0] | 0x20) - 'a');

  const dos::InterruptVector saved = dos::GetVector(dos::kCriticalErrorInterrupt);
  dos::SetVector(dos::kCriticalErrorInterrupt, dos::VectorOf(Recording));
  char what[160];
  for (const Case& c : cases) {
    seen = {};
    const bool device = c.critical != kNoCriticalError;
    if (hosted::os::IsDeviceError(static_cast<int>(c.error)) != device)
      Fail(kTable, c.name, device ? "no device error" : "a device error");
    const hosted::Outcome outcome =
        hosted::os::OutcomeOfError(static_cast<int>(c.error), true, false, 0);
    if (outcome.kind != hosted::Outcome::kError || outcome.error != c.dos) {
      std::snprintf(what, sizeof what, "outcome %d with DOS error %u, expected DOS error %u",
                    static_cast<int>(outcome.kind), outcome.error, c.dos);
      Fail(kTable, c.name, what);
    }
    if (seen.calls != (device ? 1 : 0)) {
      std::snprintf(what, sizeof what, "the INT 24h routine was called %d times", seen.calls);
      Fail(kTable, c.name, what);
    } else if (device && ((seen.di & 0xFF) != c.critical || (seen.ax & 0xFF) != drive)) {
      std::snprintf(what, sizeof what,
                    "the INT 24h routine got code %u on drive %u, expected code %d on drive %u",
                    seen.di & 0xFF, seen.ax & 0xFF, c.critical, drive);
      Fail(kTable, c.name, what);
    }
  }
  dos::SetVector(dos::kCriticalErrorInterrupt, saved);
}

}  // namespace

int main() {
  windows::StartWindows();
  CheckVersions();
  CheckIdentity();
  CheckAttributes();
  CheckStamps();
  CheckErrors();
  std::printf("checks done\n");
  return failures == 0 ? 0 : 1;
}
