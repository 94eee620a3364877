// The checked file operations: each performs one operation of the file layer, reads the
// FileStatus right after it, and returns only when it is 0. Any other status ends the program
// through FileAccessFailure with the file-access error report and exit code 5.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileaccess/Latch.h"
#include "platform/BlockFile.h"
#include "platform/ShortString.h"

namespace fileaccess {

// Binds `file` to the name and opens it with record size 1: an existing file in the current access
// mode (create false), or a new or emptied one (create true; kept as the design has it, though
// every caller passes false). A name longer than a TargetFile's
// Name (capacity::kName) is never cut and opened, since its first characters may name another
// file: the open fails as for a name DOS cannot find (path not found), with the report.
void CheckedOpen(filelayer::BlockFile& file, const char* name, std::size_t length, bool create);
template <std::uint16_t N>
inline void CheckedOpen(filelayer::BlockFile& file, const ShortString<N>& name, bool create) {
  CheckedOpen(file, name.Data(), name.Length(), create);
}

void CheckedClose(filelayer::BlockFile& file);

// Reads up to `count` bytes from the current position; fewer at the end of the file is no error,
// and how many came is not handed back.
void CheckedRead(filelayer::BlockFile& file, void* buffer, std::uint16_t count);

// Sets the position to `position` bytes from the start of the file.
void CheckedSeek(filelayer::BlockFile& file, std::int32_t position);

// Whether the open file changed since its open found it (filelayer::ChangedWhileRead), asked after
// a pass has read it. The check is part of reading the file: one that cannot be made ends the run
// as a failed read does, with the report's read message.
bool CheckedChangedWhileRead(const filelayer::BlockFile& file);

// Prints the file-access error report for `status` (not 0) under the message (cut to 80
// characters) and ends the program with exit code 5.
[[noreturn]] void FileAccessFailure(const char* message, std::size_t length, FileStatus status);
template <std::size_t N>
[[noreturn]] inline void FileAccessFailure(const char (&message)[N], FileStatus status) {
  FileAccessFailure(message, N - 1, status);
}

// The texts of the report's DOS error line, indexed by FileStatus::CriticalIndex (0 to 13), and
// of its I/O status line, indexed by FileStatus::IoResult minus 100 (codes 100 to 106).
extern const ShortString<33> CriticalTexts[14];
extern const ShortString<25> IoTexts[7];

}  // namespace fileaccess
