// How the POSIX host looks to the program: the host's file system as drive C:, host errors as
// DOS errors and critical errors, host file modes and times as DOS attributes and stamps, and the
// host environment as a DOS environment block. Pure functions (the name lookup aside, which asks
// the file system), so that each rule is tested without running the program.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/hosted/CodePage437.h"
#include "platform/hosted/Environment.h"
#include "platform/hosted/Text.h"
#include "platform/hosted/View.h"

namespace posix {

// The drive that the host's file system is: C:, drive number 3 (0 = the default drive).
inline constexpr char kHostDriveLetter = 'C';
inline constexpr std::uint8_t kHostDriveNumber = 3;

// Host names are UTF-8, DOS names code page 437, in the DOS form of hosted/CodePage437.h; a
// host path's slashes become backslashes.

// Turns a DOS name into a host path, before the letter case is resolved: "C:\" or a leading
// backslash is the host's root, a name without a drive (or with drive C and no backslash after
// the colon) is relative to the current directory, backslashes become slashes, code page 437
// characters become UTF-8 (a placeholder stays '?'). Any other drive gives kInvalidDrive; an empty
// name, and one whose host path would be longer than the host's paths, gives kPathNotFound.
// Returns 0 on success.
std::uint16_t HostPathOf(const char* dosName, hosted::Text& path);

// Looks the host path up (following symbolic links) in the run's view. When it does not exist
// as written, each component that is missing is replaced by the one entry of its directory whose
// DOS form matches the component's without regard to the case of ASCII letters (so a placeholder
// matches the character it stands for); a component that several entries match, or none, stays
// as written. Returns the entry of the final lookup (its error the errno). Each path and each
// folder is asked of the host once a run.
// A path found that would be longer than the host's paths stays as written.
hosted::HostEntry ResolveCase(hosted::Text& path);

// What the host says of one path (stat, or lstat when `follow` is false), with the DOS
// attributes of AttributesOf: the question that the run's view asks once a path.
hosted::HostEntry AskHost(const hosted::Text& path, bool follow);

// Whether the DOS name, looked up as the program's names are, is the host directory
// `directory` itself (the same file, not only the same name).
bool LeadsBackTo(std::string_view dosName, std::string_view directory);

// The DOS error code of a host error that is not a device-level error. `directoryExists` tells,
// for ENOENT, whether the directory that should hold the name exists (2 file not found) or not
// (3 path not found).
std::uint16_t DosErrorOf(int error, bool directoryExists);

// Whether the directory part of a host path exists as a directory (for DosErrorOf), in the
// run's view.
bool DirectoryOfExists(std::string_view path);

// The DOS critical-error code of a device-level host error, or nothing for an ordinary error:
// EROFS 0 (write-protect), ENXIO, ENODEV and the system's "no medium" (ENOMEDIUM on Linux) 2
// (drive not ready), EIO 11 (read fault)
// during a read and 12 (general failure) otherwise.
std::optional<std::uint8_t> CriticalCodeOf(int error, bool reading);

// The DOS attributes of a host file: 0x10 a directory, 0x20 a regular file, 0x01 when the
// owner's write bit is clear, 0x02 when `name` (the last component) starts with a dot. False for
// anything that is neither a regular file nor a directory: it does not count as a file.
bool AttributesOf(const struct stat& info, std::string_view name, std::uint16_t& attributes);

// The last component of a host path ("" for the root).
std::string_view LastComponent(std::string_view path);

// A modification time in the packed DOS form, converted in local time (TZ applies, read again
// when it differs from the run's last conversion): the time
// word (seconds / 2, minutes, hours) and the date word (day, month, years since 1980). Times
// before 1980 give 1980-01-01 00:00:00, times after 2107 give 2107-12-31 23:59:58. A time inside
// a leap second gives the seconds field 30.
void DosStampOf(std::time_t modified, std::uint16_t& time, std::uint16_t& date);

// Appends a host path in DOS form to `name`: an absolute path on drive C ("/usr/bin" gives
// "C:\usr\bin"), a relative one relative with backslashes, the empty path (the current directory)
// ".", every name in its DOS form. False when it does not fit `name` (three characters more than
// the path always do).
bool DosNameOfHostPath(std::string_view path, hosted::Text& name,
                       hosted::DosFormKind* kind = nullptr);

// The value of the host's PATH in DOS form: each entry turned into a DOS name, joined with
// semicolons. An entry whose DOS form does not lead back to it is left out: one that holds a
// semicolon (it would split) or a backslash (it would name another directory), and one with
// placeholders that does not lead back to the directory it names (an entry that does not exist,
// or that the lookup cannot tell from another entry of the same form). `value` has the room of
// hosted::PathValueRoom.
void DosPathValue(std::string_view hostValue, hosted::Text& value);

// The DOS environment block (hosted::BuildEnvironmentBlock) of the host's environment `strings`
// (null-terminated list) and of the running program's host path, with the PATH value of
// DosPathValue and the program's DOS name.
void BuildEnvironmentBlock(const char* const* strings, std::string_view programPath,
                           hosted::EnvironmentBytes& block);

}  // namespace posix
