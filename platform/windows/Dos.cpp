// The DOS services over the Win32 file API: the files and their handles, the memory, the drives
// and their current folders, and the program's end. The drives, their current folders and the
// names are Windows' own; the run's names are the code page 437 form of Windows' names (Names.h),
// and a name with a placeholder is found again by its form (Matching.cpp). The handles, the
// attribute changes and the answers of the host live in the run's view (platform/hosted/View.h).
// The program never changes a file: every file is opened for reading, and a change of attributes
// stays in the view. The error map, the folder listing, the environment block and the stamps
// are the other parts (Parts.h).
#include "platform/Dos.h"

#include <windows.h>
// <windows.h> names the ANSI or wide form of a call by a macro of the plain name; this file
// defines dos::GetCurrentDirectory and calls the wide forms by their own names.
#undef GetCurrentDirectory

#include <optional>
#include <string_view>

#include "platform/hosted/Environment.h"
#include "platform/hosted/Failures.h"
#include "platform/hosted/Memory.h"
#include "platform/hosted/Os.h"
#include "platform/hosted/View.h"
#include "platform/windows/Calls.h"
#include "platform/windows/Names.h"
#include "platform/windows/Parts.h"
#include "platform/windows/Win32.h"

namespace windows {
namespace {

using hosted::EntryKind;
using hosted::HostEntry;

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

[[noreturn]] void Terminate(std::uint8_t exitCode) {
  windows::FinishConsole();
  ::ExitProcess(windows::ExitCodeAfterOutput(exitCode));
}

}  // namespace dos
