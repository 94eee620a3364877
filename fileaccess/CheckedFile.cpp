// The checked file operations and the file-access error report.
#include "fileaccess/CheckedFile.h"

#include "platform/Capacity.h"
#include "platform/Console.h"
#include "platform/ExitCodes.h"
#include "platform/Runtime.h"

namespace fileaccess {

const ShortString<33> CriticalTexts[14] = {
    "No error",         "Invalid drive number",
    "Drive not ready",  "Unknown command",
    "CRC error",        "Bad request structure length",
    "Seek error",       "Disk format not recognized",
    "Sector not found", "",
    "Write error",      "Read error",
    "General failure",  "Attempted write protect violation",
};

const ShortString<25> IoTexts[7] = {
    "Disk read error",        "Disk write error",        "File not assigned",
    "File not open",          "File not open for input", "File not open for output",
    "Invalid numeric format",
};

namespace {

constexpr std::uint8_t kMessageLimit = 80;
constexpr std::uint8_t kFirstIoCode = 100;
constexpr std::uint8_t kLastIoCode = 106;
constexpr std::uint8_t kLastCriticalIndex = 13;

// The names of the DOS error codes, for a low byte that is not one of the file layer's own codes
// (a DOS call that failed, or 0 when only a critical error was met). Codes without a row here
// print kUnknownText.
constexpr const char kUnknownText[] = "Unknown error";
struct DosErrorName {
  std::uint8_t code;
  const char* text;
};
constexpr DosErrorName kDosErrorNames[] = {
    {0, "No error"},
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "Access denied"},
    {6, "Invalid handle"},
    {7, "Memory control blocks destroyed"},
    {8, "Insufficient memory"},
    {9, "Invalid memory block address"},
    {10, "Invalid environment"},
    {11, "Invalid format"},
    {12, "Invalid access code"},
    {13, "Invalid data"},
    {15, "Invalid drive"},
    {16, "Attempt to remove current directory"},
    {17, "Not same device"},
    {18, "No more files"},
    {19, "Disk write-protected"},
    {20, "Unknown unit"},
    {21, "Drive not ready"},
    {22, "Unknown command"},
    {23, "CRC error"},
    {24, "Bad request structure length"},
    {25, "Seek error"},
    {26, "Unknown media type"},
    {27, "Sector not found"},
    {28, "Printer out of paper"},
    {29, "Write fault"},
    {30, "Read fault"},
    {31, "General failure"},
    {32, "Sharing violation"},
    {33, "Lock violation"},
    {34, "Invalid disk change"},
    {35, "FCB unavailable"},
    {36, "Sharing buffer overflow"},
    {50, "Network request not supported"},
    {51, "Remote computer not listening"},
    {52, "Duplicate name on network"},
    {53, "Network path not found"},
    {54, "Network busy"},
    {55, "Network device no longer exists"},
    {56, "Network BIOS command limit exceeded"},
    {57, "Network adapter hardware error"},
    {58, "Incorrect response from network"},
    {59, "Unexpected network error"},
    {60, "Incompatible remote adapter"},
    {61, "Print queue full"},
    {62, "Not enough space for print file"},
    {63, "Print file deleted"},
    {64, "Network name deleted"},
    {65, "Network access denied"},
    {66, "Network device type incorrect"},
    {67, "Network name not found"},
    {68, "Network name limit exceeded"},
    {69, "Network BIOS session limit exceeded"},
    {70, "Temporarily paused"},
    {71, "Network request not accepted"},
    {72, "Print or disk redirection paused"},
    {80, "File exists"},
    {82, "Cannot make directory entry"},
    {83, "Fail on INT 24"},
    {84, "Too many redirections"},
    {85, "Duplicate redirection"},
    {86, "Invalid password"},
    {87, "Invalid parameter"},
    {88, "Network data fault"},
};

void WriteText(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  console::Write(text, length);
}

void WriteDosErrorName(std::uint8_t code) {
  for (const DosErrorName& row : kDosErrorNames) {
    if (row.code == code) {
      WriteText(row.text);
      return;
    }
  }
  WriteText(kUnknownText);
}

// The text after " - " on the DOS error line. A critical-error code above 13 has no row in
// CriticalTexts; DOS numbers its extended error for such a code as 19 plus the code, so the
// DOS error names give the critical errors 14 to 17 (lock violation to sharing buffer overflow).
void WriteCriticalText(std::uint8_t index) {
  constexpr std::uint8_t kCriticalToDosError = 19;
  constexpr std::uint8_t kLastNamedCritical = 17;
  if (index <= kLastCriticalIndex) {
    console::Write(CriticalTexts[index]);
  } else if (index <= kLastNamedCritical) {
    WriteDosErrorName(static_cast<std::uint8_t>(index + kCriticalToDosError));
  } else {
    WriteText(kUnknownText);
  }
}

void WriteIoText(std::uint8_t code) {
  if (code >= kFirstIoCode && code <= kLastIoCode) {
    console::Write(IoTexts[code - kFirstIoCode]);
  } else {
    WriteDosErrorName(code);
  }
}

void Check(const char* message, std::size_t length) {
  const FileStatus status = ReadFileStatus();
  if (!status.Ok()) FileAccessFailure(message, length, status);
}

template <std::size_t N>
void Check(const char (&message)[N]) {
  Check(message, N - 1);
}

}  // namespace

void CheckedOpen(filelayer::BlockFile& file, const char* name, std::size_t length, bool create) {
  if (length <= capacity::kName)
    filelayer::BindName(file, name, length);
  else
    filelayer::BindUnfitName(file);
  if (create) {
    filelayer::CreateFile(file, 1);
  } else {
    filelayer::OpenExisting(file, 1);
  }
  Check("Error while opening file.");
}

void CheckedClose(filelayer::BlockFile& file) {
  filelayer::CloseFile(file);
  Check("Error while closing file.");
}

void CheckedRead(filelayer::BlockFile& file, void* buffer, std::uint16_t count) {
  // Taking the count read makes a short read at the end of the file no error; the count itself
  // is not needed.
  std::uint16_t read = 0;
  filelayer::ReadBlock(file, buffer, count, &read);
  Check("Error while reading file.");
}

void CheckedSeek(filelayer::BlockFile& file, std::int32_t position) {
  filelayer::SeekTo(file, position);
  Check("Unable to write string offset information to file.");
}

bool CheckedChangedWhileRead(const filelayer::BlockFile& file) {
  const bool changed = filelayer::ChangedWhileRead(file);
  Check("Error while reading file.");
  return changed;
}

void FileAccessFailure(const char* message, std::size_t length, FileStatus status) {
  ShortString<kMessageLimit> text;
  text.Assign(message, length);
  const std::uint8_t high = status.CriticalIndex();
  const std::uint8_t low = status.IoResult();

  console::EndLine();
  console::Write("A file access error has occured!");
  console::EndLine();
  console::Write(text);
  console::EndLine();
  console::EndLine();
  console::Write("DOS Error:        ");
  console::WriteUnsigned(high);
  console::Write(" - ");
  WriteCriticalText(high);
  console::EndLine();
  console::Write("IOResult Errors:  ");
  console::WriteUnsigned(low);
  console::Write(" - ");
  WriteIoText(low);
  console::EndLine();
  runtime::Exit(runtime::kFileAccessExit);
}

}  // namespace fileaccess
