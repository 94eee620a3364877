// The DOS services over the Win32 file API: the drives, their current folders and the names are
// Windows' own; the run's names are the code page 437 form of Windows' names (Names.h), and a
// name with a placeholder is found again by its form. The handles, the attribute changes and the
// answers of the host live in the run's view (platform/hosted/View.h). The program never changes
// a file: every file is opened for reading, and a change of attributes stays in the view.
#include "platform/Dos.h"

#include <windows.h>
// <windows.h> names the ANSI or wide form of a call by a macro of the plain name; this file
// defines dos::GetCurrentDirectory and calls the wide forms by their own names.
#undef GetCurrentDirectory

#include <optional>
#include <string_view>

#include "platform/hosted/CodePage437.h"
#include "platform/hosted/Critical.h"
#include "platform/hosted/Environment.h"
#include "platform/hosted/Failures.h"
#include "platform/hosted/LocalStamp.h"
#include "platform/hosted/Memory.h"
#include "platform/hosted/Os.h"
#include "platform/hosted/View.h"
#include "platform/windows/Calls.h"
#include "platform/windows/Names.h"
#include "platform/windows/Win32.h"

namespace windows {
namespace {

using hosted::EntryKind;
using hosted::HostEntry;

// Win32 errors 19 to 31 are the DOS critical errors 0 to 12 (write-protect to general failure).
constexpr int kFirstCriticalError = ERROR_WRITE_PROTECT;
constexpr int kLastCriticalError = ERROR_GEN_FAILURE;

// The drive of the DOS call at hand (0 = A), for AL of the critical-error call: the drive of the
// name it was given, or of the last named call for a read or close (every file is opened, read
// and closed within one pass).
std::uint8_t callDrive = 2;

void NoteDrive(const WidePath& path) {
  const std::size_t at = path.text[0] == L'\\' && path.text[1] == L'\\' ? 4 : 0;
  const wchar_t letter = path.text[at];
  if (path.text[at + 1] == L':' && letter >= L'A' && letter <= L'Z')
    callDrive = static_cast<std::uint8_t>(letter - L'A');
  else if (path.text[at + 1] == L':' && letter >= L'a' && letter <= L'z')
    callDrive = static_cast<std::uint8_t>(letter - L'a');
}

// The DOS error of a Win32 error that is no critical error: the errors that DOS has by the same
// number keep it, a name Windows cannot take (a placeholder left in it) is not found, everything
// else is a refusal.
std::uint16_t DosErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_DRIVE:
      return static_cast<std::uint16_t>(error);
    case ERROR_INVALID_NAME:
      return dos::kFileNotFound;
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return dos::kPathNotFound;
    default:
      return dos::kAccessDenied;
  }
}

std::uint64_t Join(DWORD high, DWORD low) {
  return static_cast<std::uint64_t>(high) << 32 | low;
}

// The DOS attributes that Windows keeps for a file: read-only, hidden, system, directory and
// archive have the DOS bits.
constexpr DWORD kDosAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                    FILE_ATTRIBUTE_ARCHIVE;

// What an open handle says of its file.
HostEntry EntryOfHandle(HANDLE handle) {
  HostEntry entry;
  BY_HANDLE_FILE_INFORMATION info;
  if (!win32::GetFileInformationByHandle(handle, &info)) {
    entry.error = static_cast<int>(::GetLastError());
    return entry;
  }
  entry.identity = {info.dwVolumeSerialNumber, Join(info.nFileIndexHigh, info.nFileIndexLow)};
  entry.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  entry.attributes = static_cast<std::uint16_t>(info.dwFileAttributes & kDosAttributeBits);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    entry.kind = EntryKind::kDirectory;
  else if (win32::GetFileType(handle) == FILE_TYPE_DISK)
    entry.kind = EntryKind::kFile;
  return entry;
}

// The version of an open file: its size, and the times of the last write and of the last change
// of the file (contents, attributes or name) that FileBasicInfo gives. 0, or the Win32 error.
int VersionOfHandle(HANDLE handle, hosted::FileVersion& version) {
  FILE_BASIC_INFO basic;
  LARGE_INTEGER size;
  if (!win32::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !win32::GetFileSizeEx(handle, &size))
    return static_cast<int>(::GetLastError());
  version = {size.QuadPart, {basic.LastWriteTime.QuadPart, 0}, {basic.ChangeTime.QuadPart, 0}};
  return 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Keeps `handle`, open for reading on the file `entry`, in the view for the run's opens of the
// file, with the version the file has now; false when the view keeps this file's handle already,
// has no room for another or the version could not be read (the caller then closes it).
bool KeepForOpens(HANDLE handle, const HostEntry& entry) {
  hosted::View& view = hosted::RunView();
  if (view.kept.Size() >= hosted::kKeptFiles || view.kept.Find(entry.identity) != nullptr)
    return false;
  hosted::FileVersion version;
  if (VersionOfHandle(handle, version) != 0) return false;
  view.kept.Add(entry.identity, {reinterpret_cast<hosted::Descriptor>(handle), entry.identity,
                                 version, version.written[0]});
  return true;
}

// The folder entries of `folder` (a full Windows path ending in a backslash) by their folded DOS
// form, read once a run.
const hosted::FolderEntries* EntriesOf(const hosted::Text& folder) {
  const HostEntry entry = hosted::EntryOf(folder, true);
  if (entry.error != 0 || entry.kind != EntryKind::kDirectory) return nullptr;
  hosted::View& view = hosted::RunView();
  if (const hosted::FolderEntries* read = view.folders.Find(entry.identity)) return read;
  WidePath pattern;
  if (!WideOf(folder, pattern) || pattern.length + 2 > kWideRoom) return nullptr;
  pattern.text[pattern.length++] = L'*';
  pattern.text[pattern.length] = L'\0';
  WIN32_FIND_DATAW found;
  HANDLE search = win32::FindFirstFileExW(pattern.text, FindExInfoBasic, &found,
                                          FindExSearchNameMatch, nullptr, 0);
  hosted::FolderEntries entries;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::size_t length = 0;
      while (found.cFileName[length] != L'\0') ++length;
      if ((length == 1 || length == 2) && found.cFileName[0] == L'.' &&
          found.cFileName[length - 1] == L'.')
        continue;
      hosted::PathText name;
      if (Utf8Of(found.cFileName, length, name)) hosted::AddFolderEntry(entries, name);
    } while (win32::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  return &view.folders.Add(entry.identity, entries);
}

// Replaces each component of a full path that holds a placeholder by the one entry of its folder
// whose DOS form it is. Returns 0, or the Win32 error of a name that is not there:
// ERROR_PATH_NOT_FOUND for a folder of the path and ERROR_FILE_NOT_FOUND for the last component
// that no entry, or more than one, matches.
DWORD FindByForm(hosted::Text& path) {
  WidePath wide;
  if (!WideOf(path, wide)) return ERROR_PATH_NOT_FOUND;
  std::size_t start = RootLength(wide);
  hosted::PathText resolved;
  if (!Utf8Of(wide.text, start, resolved)) return ERROR_PATH_NOT_FOUND;
  hosted::PathText name;
  while (start < wide.length) {
    std::size_t end = start;
    while (end < wide.length && wide.text[end] != L'\\') ++end;
    name.Clear();
    if (!Utf8Of(wide.text + start, end - start, name)) return ERROR_PATH_NOT_FOUND;
    const bool last = end >= wide.length;
    if (hosted::Holds(name, hosted::kPlaceholder)) {
      const hosted::FolderEntries* entries = EntriesOf(resolved);
      const std::string_view match =
          entries == nullptr ? std::string_view() : hosted::OneFormMatch(*entries, name);
      if (match.empty()) return last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
      resolved.Append(match);
    } else {
      resolved.Append(name);
    }
    if (!last) resolved.Append('\\');
    start = end + 1;
  }
  // A match longer than the name it stands for may take the path past Windows' longest.
  if (!resolved.Whole()) return ERROR_FILENAME_EXCED_RANGE;
  path.Assign(resolved);
  return 0;
}

// Whether a DOS form with placeholders of the Windows path `original` leads back to it.
bool LeadsBack(const hosted::Text& dosName, const WidePath& original) {
  const hosted::Answer answer = hosted::LookupName(dosName.CString());
  if (answer.error != 0) return false;
  hosted::PathText wantedPath;
  if (!Utf8Of(original.text, original.length, wantedPath)) return false;
  const HostEntry wanted = hosted::EntryOf(wantedPath, true);
  return wanted.error == 0 && wanted.identity == answer.entry.identity;
}

// The DOS form of a Windows path into `name`, or the refusal of `which` when it has none that
// leads back to it, which names the folder as Windows does.
void DosNameOf(const WidePath& path, const char* which, hosted::Text& name) {
  name.Clear();
  DosFormOf(path.text, path.length, name);
  if (hosted::Holds(name, hosted::kPlaceholder) && !LeadsBack(name, path)) {
    hosted::PathText windowsName;
    if (!Utf8Of(path.text, path.length, windowsName)) windowsName.Assign(name);
    hosted::FailureText line;
    hosted::FolderWithoutDosName(line, which, windowsName);
    hosted::os::Refuse(line);
  }
}

// The DOS form of the value of Windows' PATH (already in the run's code page): an entry with a
// placeholder stays only when it leads to a folder that is there.
void PathValueOf(std::string_view value, hosted::Text& kept) {
  bool first = true;
  hosted::PathText entry;
  while (true) {
    const std::size_t semicolon = value.find(';');
    // An entry longer than Windows' paths names no folder.
    bool keep = entry.Assign(hosted::Prefix(value, semicolon));
    if (keep && hosted::Holds(entry, hosted::kPlaceholder)) {
      const hosted::Answer answer = hosted::LookupName(entry.CString());
      keep = answer.error == 0 && answer.entry.kind == EntryKind::kDirectory;
    }
    if (keep) {
      if (!first) kept.Append(';');
      kept.Append(entry);
      first = false;
    }
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
}

// The DOS environment block: Windows' strings in the run's code page (the variable that
// Windows, whose names are case-blind, calls Path is DOS's PATH), then the program's own name.
// The strings that Windows keeps for each drive's current folder ("=C:=C:\...") are no
// variables and stay out.
void BuildBlock(const char* const* /*strings*/, hosted::EnvironmentBytes& environment) {
  // The strings in the run's code page, in the run's memory, and the list of them.
  wchar_t* block = win32::GetEnvironmentStringsW();
  std::size_t count = 0;
  for (const wchar_t* string = block; string != nullptr && *string != L'\0';) {
    std::size_t length = 0;
    while (string[length] != L'\0') ++length;
    ++count;
    string += length + 1;
  }
  const char** list = static_cast<const char**>(hosted::Take((count + 1) * sizeof(const char*)));
  std::size_t listed = 0;
  for (const wchar_t* string = block; string != nullptr && *string != L'\0';) {
    std::size_t length = 0;
    while (string[length] != L'\0') ++length;
    if (string[0] != L'=') {
      // A string's form has no more characters than the string has UTF-16 units.
      hosted::ArenaText form(3 * length);
      DosFormOf(string, length, form);
      if (form.Size() >= 5 && ::CompareStringOrdinal(string, 5, L"PATH=", 5, TRUE) == CSTR_EQUAL)
        for (std::size_t i = 0; i < 4; ++i) form[i] = "PATH"[i];
      list[listed++] = form.CString();
    }
    string += length + 1;
  }
  list[listed] = nullptr;
  if (block != nullptr) ::FreeEnvironmentStringsW(block);

  // The lookup takes the program's folder from its name, up to the last backslash: that part
  // must lead back to the folder the program lies in (a drive's root keeps its backslash).
  WidePath program;
  const DWORD length = win32::GetModuleFileNameW(nullptr, program.text, kWideRoom);
  program.length = length < kWideRoom ? length : 0;
  WidePath folder = program;
  while (folder.length > 0 && folder.text[folder.length - 1] != L'\\') --folder.length;
  if (folder.length > RootLength(folder)) --folder.length;
  folder.text[folder.length] = L'\0';
  hosted::PathText name;
  DosNameOf(folder, "the program's folder", name);
  name.Clear();
  DosFormOf(program.text, program.length, name);
  hosted::BuildEnvironmentBlock(list, name, PathValueOf, environment);
}

constexpr char kFolderTooLong[] =
    "the current folder has a name longer than the program's names can hold";

// The process's current folder, asked once a run (the view keeps it), so that every question of
// the run gets the one answer; false when it has no drive letter (a folder of a share). A folder
// that Windows could not give, or one too long for the run's names, refuses the run: without its
// name the folder's files would be looked for in another one.
bool CurrentFolder(WidePath& folder) {
  hosted::View& view = hosted::RunView();
  if (!view.folderAsked) {
    view.folderAsked = true;
    const DWORD length = win32::GetCurrentDirectoryW(kWideRoom, folder.text);
    if (length == 0)
      view.folderError = static_cast<int>(::GetLastError());
    else if (length >= kWideRoom || !Utf8Of(folder.text, length, view.folder))
      view.folderError = ERROR_FILENAME_EXCED_RANGE;
  }
  hosted::FailureText line;
  if (view.folderError == ERROR_FILENAME_EXCED_RANGE) {
    hosted::FailureLine(line, kFolderTooLong);
    hosted::os::Refuse(line);
  }
  if (view.folderError != 0) {
    hosted::FailureLine(line, "the current folder has no name: ");
    ReasonOf(static_cast<unsigned long>(view.folderError), line);
    hosted::os::Refuse(line);
  }
  return WideOf(view.folder.View(), folder) && folder.length >= 3 && folder.text[1] == L':';
}

// The current drive (0 = A), or hosted::kDriveOfShare: asked once a run, as nothing but the
// program could change it and the program changes no current folder.
std::uint8_t AskedCurrentDrive() {
  hosted::View& view = hosted::RunView();
  if (!view.currentDrive) {
    WidePath folder;
    if (!CurrentFolder(folder)) {
      view.currentDrive = hosted::kDriveOfShare;
    } else {
      const wchar_t letter = folder.text[0];
      view.currentDrive = static_cast<std::uint8_t>(letter >= L'a' ? letter - L'a' : letter - L'A');
    }
  }
  return *view.currentDrive;
}

// Whether drive `index` (0 = A) is there, the drives asked once a run.
bool DriveThere(std::uint8_t index) {
  hosted::View& view = hosted::RunView();
  if (!view.drives) view.drives = static_cast<std::uint32_t>(win32::GetLogicalDrives());
  return index < 26 && (*view.drives & (1UL << index)) != 0;
}

}  // namespace

void StartWindows() {
  // A drive that is not ready fails the call at once instead of asking the user; the run's own
  // critical-error routine hears of it.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  hosted::TakeEnvironment(nullptr);
}

}  // namespace windows

namespace hosted::os {

std::uint16_t PathOfName(const char* name, Text& path, Text& key) {
  windows::WidePath full;
  if (std::uint16_t error = windows::FullPathOf(name, full)) return error;
  windows::NoteDrive(full);
  key.Clear();
  if (!windows::Utf8Of(full.text, full.length, key)) return dos::kPathNotFound;
  path.Assign(key);
  return 0;
}

HostEntry FindEntry(Text& path) {
  HostEntry entry;
  entry.error = static_cast<int>(windows::FindByForm(path));
  return entry.error != 0 ? entry : hosted::EntryOf(path, true);
}

HostEntry AskHost(const Text& path, bool /*follow*/) {
  // Windows follows a symbolic link on every open: a name is what it leads to. The path is
  // opened for reading where Windows lets it, and the handle of a file is kept in the view for
  // the run's opens of that file (View::kept, with the version it has now), so that an open asks
  // Windows nothing more and is of the very file the lookup found. Where reading is refused (a
  // file the user may not read, or one that another program holds open without sharing), the
  // path is opened for its attributes alone, and the open that follows meets the refusal.
  HostEntry entry;
  windows::WidePath wide;
  if (!windows::WideOf(path, wide)) {
    entry.error = ERROR_INVALID_NAME;
    return entry;
  }
  HANDLE handle = win32::CreateFileW(wide.text, GENERIC_READ, windows::kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool readable = handle != INVALID_HANDLE_VALUE;
  if (!readable) {
    DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      handle = win32::CreateFileW(wide.text, FILE_READ_ATTRIBUTES, windows::kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (handle == INVALID_HANDLE_VALUE) error = ::GetLastError();
    }
    if (handle == INVALID_HANDLE_VALUE) {
      entry.error = static_cast<int>(error);
      return entry;
    }
  }
  entry = windows::EntryOfHandle(handle);
  if (!readable || entry.error != 0 || entry.kind != EntryKind::kFile ||
      !windows::KeepForOpens(handle, entry))
    win32::CloseHandle(handle);
  return entry;
}

bool IsDeviceError(int error) {
  return error >= windows::kFirstCriticalError && error <= windows::kLastCriticalError;
}

std::uint16_t OpenFile(const char* path, OpenedFile& opened) {
  windows::WidePath wide;
  if (!windows::WideOf(path, wide)) return dos::kPathNotFound;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0;; ++attempt) {
    handle = win32::CreateFileW(wide.text, GENERIC_READ, windows::kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    Outcome outcome = OutcomeOfError(static_cast<int>(::GetLastError()), false, false, attempt);
    if (outcome.kind == Outcome::kRetry) continue;
    return outcome.kind == Outcome::kIgnore ? dos::kFileNotFound : outcome.error;
  }
  const HostEntry entry = windows::EntryOfHandle(handle);
  FileVersion version;
  if (entry.error != 0 || entry.kind != EntryKind::kFile ||
      windows::VersionOfHandle(handle, version) != 0) {
    win32::CloseHandle(handle);
    return dos::kAccessDenied;
  }
  opened.descriptor = reinterpret_cast<Descriptor>(handle);
  opened.identity = entry.identity;
  opened.version = version;
  opened.modified = version.written[0];  // the last write, in FILETIME's steps
  return 0;
}

int VersionOf(Descriptor descriptor, FileVersion& version) {
  return windows::VersionOfHandle(reinterpret_cast<HANDLE>(descriptor), version);
}

int ReadAt(Descriptor descriptor, void* into, std::uint16_t count, std::int64_t offset,
           std::uint16_t& got) {
  got = 0;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD read = 0;
  if (!win32::ReadFile(reinterpret_cast<HANDLE>(descriptor), into, count, &read, &at)) {
    const DWORD error = ::GetLastError();
    return error == ERROR_HANDLE_EOF ? 0 : static_cast<int>(error);
  }
  got = static_cast<std::uint16_t>(read);
  return 0;
}

int CloseFile(Descriptor descriptor) {
  return win32::CloseHandle(reinterpret_cast<HANDLE>(descriptor))
             ? 0
             : static_cast<int>(::GetLastError());
}

Outcome OutcomeOfError(int error, bool /*reading*/, bool writing, int attempt,
                       const Text* /*path*/) {
  if (IsDeviceError(error))
    return OutcomeOfCriticalError(static_cast<std::uint8_t>(error - windows::kFirstCriticalError),
                                  windows::callDrive, writing, attempt);
  return {Outcome::kError, windows::DosErrorOf(static_cast<DWORD>(error))};
}

void StampOf(std::int64_t modified, std::uint16_t& time, std::uint16_t& date) {
  // In the local time of the moment itself, with the summer time of its date (as the POSIX
  // host's localtime), not shifted by today's as FileTimeToLocalFileTime would.
  const FILETIME utc = {static_cast<DWORD>(modified), static_cast<DWORD>(modified >> 32)};
  SYSTEMTIME universal;
  SYSTEMTIME when;
  hosted::LocalTime at;
  if (win32::FileTimeToSystemTime(&utc, &universal) &&
      win32::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &when))
    at = {when.wYear, when.wMonth, when.wDay, when.wHour, when.wMinute, when.wSecond};
  else
    at.year = 30828;  // past the last year Windows' times hold
  hosted::PackLocalTime(at, time, date);
}

void* TakeMemory(std::size_t bytes) {
  return win32::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void GiveMemory(void* block, std::size_t /*bytes*/) {
  ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace hosted::os

namespace dos {

std::uint8_t CurrentDrive() {
  // A folder of a share has no drive: the refusal comes with its current directory.
  const std::uint8_t drive = windows::AskedCurrentDrive();
  return drive == hosted::kDriveOfShare ? 2 : drive;
}

// Each drive's current folder is asked once a run and kept in the view: nothing but the program
// could change it, and the program changes none.
std::uint16_t GetCurrentDirectory(std::uint8_t drive, DirectoryBuffer& path) {
  using windows::kFolderTooLong;
  path[0] = '\0';
  hosted::FailureText line;
  if (windows::AskedCurrentDrive() == hosted::kDriveOfShare) {
    hosted::FailureLine(line, "the current folder is on a share, which has no drive letter");
    hosted::os::Refuse(line);
  }
  const std::uint8_t index = drive == 0 ? CurrentDrive() : static_cast<std::uint8_t>(drive - 1);
  // The current folder's drive is there; only another one is looked for among the drives.
  if (index != CurrentDrive() && !windows::DriveThere(index)) return kInvalidDrive;
  std::optional<std::string_view>& kept = hosted::RunView().driveFolders[index];
  if (kept) {
    for (std::size_t i = 0; i < kept->size(); ++i) path[i] = (*kept)[i];
    path[kept->size()] = '\0';
    return 0;
  }
  windows::WidePath folder;
  if (index == CurrentDrive()) {
    windows::CurrentFolder(folder);
  } else {
    // Windows keeps each drive's current folder; "X:" alone is the current folder of drive X.
    const wchar_t driveOnly[3] = {static_cast<wchar_t>(L'A' + index), L':', L'\0'};
    const DWORD length =
        win32::GetFullPathNameW(driveOnly, windows::kWideRoom, folder.text, nullptr);
    if (length < 3) return kInvalidDrive;  // Windows could not name the drive's folder
    if (length >= windows::kWideRoom) {
      hosted::FailureLine(line, kFolderTooLong);
      hosted::os::Refuse(line);
    }
    folder.length = length;
    // Wine gives the folder with a backslash after it.
    if (folder.length > 3 && folder.text[folder.length - 1] == L'\\')
      folder.text[--folder.length] = L'\0';
  }
  hosted::PathText name;
  windows::DosNameOf(folder, "the current folder", name);
  // The DOS form without "X:\".
  if (name.Size() - 3 >= sizeof path) {
    hosted::FailureLine(line, kFolderTooLong);
    hosted::os::Refuse(line);
  }
  for (std::size_t i = 3; i < name.Size(); ++i) path[i - 3] = name[i];
  path[name.Size() - 3] = '\0';
  kept = hosted::Keep(std::string_view(name.Data() + 3, name.Size() - 3));
  return 0;
}

EnvironmentBlock Environment() {
  return hosted::EnvironmentOnce(windows::BuildBlock);
}

[[noreturn]] void Terminate(std::uint8_t exitCode) {
  windows::FinishConsole();
  ::ExitProcess(windows::ExitCodeAfterOutput(exitCode));
}

}  // namespace dos
