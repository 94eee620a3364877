// The DOS stamp of a file's last write on Windows: the local time of that moment, packed as
// every hosted backend packs a local time.
#include <windows.h>

#include "platform/hosted/LocalStamp.h"
#include "platform/hosted/Os.h"
#include "platform/windows/Calls.h"

namespace hosted::os {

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

}  // namespace hosted::os
