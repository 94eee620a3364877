// What the program says on the standard error beside the report (hosted/Failures.h): a folder it
// cannot name, and a report that could not be written. Both end the run with the exit code of a
// failed file access.
#include <windows.h>

#include <string>

#include "platform/hosted/CodePage437.h"
#include "platform/hosted/Failures.h"
#include "platform/windows/Win32.h"

namespace windows {
namespace {

// The first error met writing the report to an output that is no console (0: none).
DWORD outputError = 0;

// Writes a line of code page 437 characters and its line end to the standard error: a console
// gets the glyphs, anything else their UTF-8.
void SayOnStandardError(const std::string& line) {
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(error, &mode)) {
    std::wstring wide;
    for (char c : line)
      wide.push_back(static_cast<wchar_t>(hosted::Glyph(static_cast<unsigned char>(c))));
    wide.append(L"\r\n");
    ::WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string bytes;
  for (char c : line) hosted::AppendUtf8(bytes, hosted::Glyph(static_cast<unsigned char>(c)));
  bytes.append("\r\n");
  ::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The system's text for a Win32 error, without its full stop and line end.
std::string ReasonOf(DWORD error) {
  char text[256];
  DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' ' || text[length - 1] == '.'))
    --length;
  if (length == 0) return "Windows error " + std::to_string(error);
  return std::string(text, length);
}

}  // namespace

void NoteOutputError(unsigned long error) {
  // A reader that went away is the user's choice: the rest of the report is dropped without a
  // word. Windows says so in three ways: the pipe has ended, is being closed, or has no reader
  // (Wine, when the reader closed it before the first write).
  if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED)
    error = ERROR_BROKEN_PIPE;
  if (outputError == 0) outputError = error;
}

std::uint8_t ExitCodeAfterOutput(std::uint8_t exitCode) {
  if (outputError == 0 || outputError == ERROR_BROKEN_PIPE) return exitCode;
  SayOnStandardError(hosted::ReportNotWritten(ReasonOf(outputError)));
  return runtime::kFileAccessExit;
}

void Refuse(const std::string& line) {
  FinishConsole();
  SayOnStandardError(line);
  ::ExitProcess(runtime::kFileAccessExit);
}

}  // namespace windows
