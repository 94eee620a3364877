// RUNNER.EXE: starts Windows console programs one after another in its own console, the way a
// prompt starts them, and records what each left behind, as RUNNER.COM does in DOS.
//
//   RUNNER BATCH
//
// BATCH is a UTF-8 text file of runs. A run is a group of lines, each a keyword and its value,
// that ends with its START line:
//   RESULT file     where the run's result goes (required)
//   DIR folder      the current directory of the run (required); the prompt shows it
//   ENV NAME=VALUE  one string of the program's environment block, in the order given (none: an
//                   empty block)
//   ATTR hh         gives the cell under the cursor the attribute hh (hexadecimal) before the start
//   CODEPAGE n      the console's output code page before the start (437 unless given)
//   CTRLC row       sends Ctrl-C to the console once the cursor has reached `row` (1-based)
//   PIPE file       the program's standard output goes into a pipe, whose bytes are kept in file
//   ERRPIPE file    the program's standard error goes into a pipe, whose bytes are kept in file
//   START command   the program and its arguments, as typed at the prompt
// Before each start the console's output mode is processed output with wrapping at the end of a
// row, the 80x25 screen is cleared in attribute 07h, the first row shows a prompt
// (the current directory, ">", the command) and the cursor stands at the start of the second row.
// The program is found as a prompt finds it: in the current directory, then along the runner's
// PATH. Afterwards RESULT is written in the layout of RUNNER.COM's result, format 2: 32 bytes of
// header and the 80x25 screen as code page 437 bytes with attributes:
//   0  "VRES"           4  format (2)           6  CreateProcess's error (0: the program ran)
//  10  cursor row, column (0-based)            12  columns, rows of the console
//  14  Windows version (major * 256 + minor)   19  FFh
//  20  the console's output mode at the start (16 bits)
//  22  the console's output mode after the run (16 bits)
//  24  the whole exit code (32 bits)           28  the output code page after the run (16 bits)
//  30  the text attribute after the run        other bytes 0
// The runner ends with exit code 0 when every result was written, 1 when one was not, 2 when the
// batch cannot be read.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "tools/dosrun/Cp437Table.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kHeaderSize = 32;
constexpr int kLine = 32768;  // the longest line of a batch, in characters

HANDLE console = INVALID_HANDLE_VALUE;

// The console's character as a code page 437 byte; '?' for one that the code page lacks.
unsigned char Cp437Byte(wchar_t c) {
  if (c == 0) return ' ';
  if (c >= 0x20 && c < 0x7F) return static_cast<unsigned char>(c);
  for (int byte = 1; byte < 256; ++byte)
    if (dosrun::kCp437[byte] == static_cast<char16_t>(c)) return static_cast<unsigned char>(byte);
  return '?';
}

struct Run {
  wchar_t result[MAX_PATH] = L"";
  wchar_t directory[kLine] = L"";
  wchar_t pipe[MAX_PATH] = L"";
  wchar_t errorPipe[MAX_PATH] = L"";
  wchar_t command[kLine] = L"";
  wchar_t environment[kLine] = L"";  // NUL-separated, ends with two NULs
  int environmentLength = 0;         // characters used, the last NUL not counted
  int attribute = -1;
  unsigned codePage = 437;
  int ctrlCRow = 0;
};

void Copy(wchar_t* to, int room, const wchar_t* from) {
  wcsncpy(to, from, static_cast<size_t>(room) - 1);
  to[room - 1] = 0;
}

// The runner ignores the Ctrl-C that it sends to the program; a handler routine, unlike the
// ignore flag, is not passed on to the program.
BOOL WINAPI IgnoreCtrlC(DWORD) {
  return TRUE;
}

void PrepareScreen(const Run& run) {
  const COORD origin = {0, 0};
  DWORD done = 0;
  SetConsoleOutputCP(run.codePage);
  // The console's own mode, whatever the run before left.
  SetConsoleMode(console, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  SetConsoleTextAttribute(console, 0x07);
  FillConsoleOutputCharacterW(console, L' ', kColumns * kRows, origin, &done);
  FillConsoleOutputAttribute(console, 0x07, kColumns * kRows, origin, &done);
  wchar_t prompt[kColumns + 1];
  _snwprintf(prompt, kColumns, L"%ls>%ls", run.directory, run.command);
  prompt[kColumns] = 0;
  WriteConsoleOutputCharacterW(console, prompt, static_cast<DWORD>(wcslen(prompt)), origin, &done);
  const COORD below = {0, 1};
  if (run.attribute >= 0) {
    const WORD attribute = static_cast<WORD>(run.attribute);
    WriteConsoleOutputAttribute(console, &attribute, 1, below, &done);
  }
  SetConsoleCursorPosition(console, below);
}

// Copies the pipe's bytes into the file until the program's end closes it. A read of no bytes
// is no end: a write of no bytes gives one.
void DrainPipe(HANDLE pipe, const wchar_t* file) {
  FILE* out = _wfopen(file, L"wb");
  char bytes[4096];
  DWORD got = 0;
  while (ReadFile(pipe, bytes, sizeof bytes, &got, nullptr))
    if (out != nullptr && got > 0) fwrite(bytes, 1, got, out);
  if (out != nullptr) fclose(out);
}

// A pipe whose write end the program inherits; false when none could be made.
bool InheritedPipe(HANDLE* readEnd, HANDLE* writeEnd) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(readEnd, writeEnd, &inherit, 0)) return false;
  SetHandleInformation(*readEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// The standard error's pipe is drained in a thread of its own, so that neither pipe fills while
// the runner waits on the other.
struct Drain {
  HANDLE pipe;
  const wchar_t* file;
};

DWORD WINAPI DrainInThread(void* drain) {
  DrainPipe(static_cast<Drain*>(drain)->pipe, static_cast<Drain*>(drain)->file);
  return 0;
}

// Sends Ctrl-C once the cursor has reached the row, unless the program ends first.
void InterruptAtRow(HANDLE process, int row) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  while (WaitForSingleObject(process, 1) == WAIT_TIMEOUT)
    if (GetConsoleScreenBufferInfo(console, &info) && info.dwCursorPosition.Y + 1 >= row) {
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      return;
    }
}

void PutWord(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

bool WriteResult(const Run& run, DWORD error, DWORD exitCode, DWORD modeAtStart) {
  static unsigned char bytes[kHeaderSize + kColumns * kRows * 2];
  memset(bytes, 0, sizeof bytes);
  memcpy(bytes, "VRES", 4);
  PutWord(bytes + 4, 2);
  PutWord(bytes + 6, error);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return false;
  bytes[10] = static_cast<unsigned char>(info.dwCursorPosition.Y);
  bytes[11] = static_cast<unsigned char>(info.dwCursorPosition.X);
  bytes[12] = static_cast<unsigned char>(info.dwSize.X);
  bytes[13] = static_cast<unsigned char>(info.dwSize.Y);
  const DWORD version = GetVersion();
  PutWord(bytes + 14, (version & 0xFF) << 8 | (version >> 8 & 0xFF));
  bytes[19] = 0xFF;
  DWORD mode = 0;
  GetConsoleMode(console, &mode);
  PutWord(bytes + 20, modeAtStart);
  PutWord(bytes + 22, mode);
  PutWord(bytes + 24, exitCode & 0xFFFF);
  PutWord(bytes + 26, exitCode >> 16);
  PutWord(bytes + 28, GetConsoleOutputCP());
  bytes[30] = static_cast<unsigned char>(info.wAttributes);

  static CHAR_INFO cells[kColumns * kRows];
  SMALL_RECT area = {0, 0, kColumns - 1, kRows - 1};
  if (!ReadConsoleOutputW(console, cells, COORD{kColumns, kRows}, COORD{0, 0}, &area)) return false;
  for (int i = 0; i < kColumns * kRows; ++i) {
    bytes[kHeaderSize + 2 * i] = Cp437Byte(cells[i].Char.UnicodeChar);
    bytes[kHeaderSize + 2 * i + 1] = static_cast<unsigned char>(cells[i].Attributes);
  }
  FILE* out = _wfopen(run.result, L"wb");
  if (out == nullptr) return false;
  const bool whole = fwrite(bytes, 1, sizeof bytes, out) == sizeof bytes;
  return fclose(out) == 0 && whole;
}

// How often a start that Wine failed with ERROR_INTERNAL_ERROR is tried (waiting 0.1 to 1.6 s).
constexpr int kStartAttempts = 5;

// Starts the run's program and waits for its end; false when its result could not be written.
bool Execute(const Run& run) {
  PrepareScreen(run);
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  HANDLE errorRead = nullptr, errorWrite = nullptr;
  const bool piped = run.pipe[0] != 0 || run.errorPipe[0] != 0;
  if (piped) {
    if (run.pipe[0] != 0 && !InheritedPipe(&readEnd, &writeEnd)) return false;
    if (run.errorPipe[0] != 0 && !InheritedPipe(&errorRead, &errorWrite)) return false;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd != nullptr ? writeEnd : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = errorWrite != nullptr ? errorWrite : GetStdHandle(STD_ERROR_HANDLE);
  }
  // The prompt's search: the program's name is taken in the current directory first.
  SetCurrentDirectoryW(run.directory);
  static wchar_t command[kLine];
  Copy(command, kLine, run.command);
  static wchar_t environment[kLine];
  memcpy(environment, run.environment, sizeof environment);
  PROCESS_INFORMATION process;
  DWORD error = 0, exitCode = 0, modeAtStart = 0;
  GetConsoleMode(console, &modeAtStart);
  // Wine's process start fails now and then with ERROR_INTERNAL_ERROR on a loaded machine, before
  // anything of the program ran: such a start is tried again, a few times, and every other error
  // is the run's result.
  BOOL started = FALSE;
  DWORD startError = 0;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    started = CreateProcessW(nullptr, command, nullptr, nullptr, piped, CREATE_UNICODE_ENVIRONMENT,
                             environment, run.directory, &startup, &process);
    if (started) break;
    startError = GetLastError();
    if (startError != ERROR_INTERNAL_ERROR) break;
    Copy(command, kLine, run.command);  // CreateProcessW may have written into it
    Sleep(100u << attempt);
  }
  if (started) {
    CloseHandle(process.hThread);
    HANDLE errorDrain = nullptr;
    Drain drain = {errorRead, run.errorPipe};
    if (errorWrite != nullptr) {
      CloseHandle(errorWrite);
      errorWrite = nullptr;
      errorDrain = CreateThread(nullptr, 0, DrainInThread, &drain, 0, nullptr);
    }
    if (writeEnd != nullptr) {
      CloseHandle(writeEnd);
      writeEnd = nullptr;
      DrainPipe(readEnd, run.pipe);
    }
    if (run.ctrlCRow > 0) InterruptAtRow(process.hProcess, run.ctrlCRow);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    if (errorDrain != nullptr) {
      WaitForSingleObject(errorDrain, INFINITE);
      CloseHandle(errorDrain);
    }
  } else {
    error = startError;
  }
  if (writeEnd != nullptr) CloseHandle(writeEnd);
  if (readEnd != nullptr) CloseHandle(readEnd);
  if (errorWrite != nullptr) CloseHandle(errorWrite);
  if (errorRead != nullptr) CloseHandle(errorRead);
  return WriteResult(run, error, exitCode, modeAtStart);
}

// Reads one line of the batch as UTF-16, its line end dropped; false at the end of the file.
bool ReadLine(FILE* in, wchar_t* line) {
  static char bytes[kLine * 3];
  if (fgets(bytes, sizeof bytes, in) == nullptr) return false;
  size_t length = strlen(bytes);
  while (length > 0 && (bytes[length - 1] == '\n' || bytes[length - 1] == '\r')) --length;
  const int written =
      MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), line, kLine - 1);
  line[written] = 0;
  return true;
}

bool Starts(const wchar_t* line, const wchar_t* keyword, const wchar_t** value) {
  const size_t length = wcslen(keyword);
  if (wcsncmp(line, keyword, length) != 0 || line[length] != L' ') return false;
  *value = line + length + 1;
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  console = GetStdHandle(STD_OUTPUT_HANDLE);
  FILE* batch = argc == 2 ? _wfopen(argv[1], L"rb") : nullptr;
  if (batch == nullptr) {
    fputs("usage: RUNNER BATCH\n", stderr);
    return 2;
  }
  SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
  static wchar_t line[kLine];
  // On the heap: its initial values would otherwise take its whole size in the file.
  Run* run = new Run;
  bool allWritten = true;
  const wchar_t* value = nullptr;
  while (ReadLine(batch, line)) {
    if (Starts(line, L"RESULT", &value)) {
      Copy(run->result, MAX_PATH, value);
    } else if (Starts(line, L"DIR", &value)) {
      Copy(run->directory, kLine, value);
    } else if (Starts(line, L"ENV", &value)) {
      const int length = static_cast<int>(wcslen(value));
      if (run->environmentLength + length + 2 > kLine) return 2;
      memcpy(run->environment + run->environmentLength, value, (length + 1) * sizeof(wchar_t));
      run->environmentLength += length + 1;
      run->environment[run->environmentLength] = 0;
    } else if (Starts(line, L"ATTR", &value)) {
      run->attribute = static_cast<int>(wcstol(value, nullptr, 16));
    } else if (Starts(line, L"CODEPAGE", &value)) {
      run->codePage = static_cast<unsigned>(wcstoul(value, nullptr, 10));
    } else if (Starts(line, L"CTRLC", &value)) {
      run->ctrlCRow = static_cast<int>(wcstol(value, nullptr, 10));
    } else if (Starts(line, L"PIPE", &value)) {
      Copy(run->pipe, MAX_PATH, value);
    } else if (Starts(line, L"ERRPIPE", &value)) {
      Copy(run->errorPipe, MAX_PATH, value);
    } else if (Starts(line, L"START", &value)) {
      Copy(run->command, kLine, value);
      if (run->result[0] == 0 || run->directory[0] == 0) return 2;
      allWritten = Execute(*run) && allWritten;
      delete run;
      run = new Run;
    } else if (line[0] != 0) {
      return 2;
    }
  }
  delete run;
  fclose(batch);
  return allWritten ? 0 : 1;
}
