// The Win32 errors of the Windows backend's DOS calls as DOS errors and critical errors: Win32
// errors 19 to 31 are the DOS critical errors 0 to 12 (write-protect to general failure), which
// go to the routine in the INT 24h slot with the drive of the call at hand; every other one is
// the DOS error of the same number where DOS has it.
#include <windows.h>

#include "platform/Dos.h"
#include "platform/hosted/Critical.h"
#include "platform/hosted/Os.h"
#include "platform/hosted/View.h"
#include "platform/windows/Parts.h"

namespace windows {
namespace {

constexpr int kFirstCriticalError = ERROR_WRITE_PROTECT;
constexpr int kLastCriticalError = ERROR_GEN_FAILURE;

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

}  // namespace

// The drive of the name a call was given, or of the last named call for a read or close (every
// file is opened, read and closed within one pass); the view resets it with each run.
void NoteDrive(const WidePath& path) {
  const std::size_t at = path.text[0] == L'\\' && path.text[1] == L'\\' ? 4 : 0;
  const wchar_t letter = path.text[at];
  std::uint8_t& callDrive = hosted::RunView().callDrive;
  if (path.text[at + 1] == L':' && letter >= L'A' && letter <= L'Z')
    callDrive = static_cast<std::uint8_t>(letter - L'A');
  else if (path.text[at + 1] == L':' && letter >= L'a' && letter <= L'z')
    callDrive = static_cast<std::uint8_t>(letter - L'a');
}

}  // namespace windows

namespace hosted::os {

bool IsDeviceError(int error) {
  return error >= windows::kFirstCriticalError && error <= windows::kLastCriticalError;
}

Outcome OutcomeOfError(int error, bool /*reading*/, bool writing, int attempt,
                       const Text* /*path*/) {
  if (IsDeviceError(error))
    return OutcomeOfCriticalError(static_cast<std::uint8_t>(error - windows::kFirstCriticalError),
                                  RunView().callDrive, writing, attempt);
  return {Outcome::kError, windows::DosErrorOf(static_cast<DWORD>(error))};
}

}  // namespace hosted::os
