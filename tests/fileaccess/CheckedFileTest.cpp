// The checked file operations and the file-access error report on the virtual DOS machine.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FileAccessTest.h"

namespace fileaccess_test {
namespace {

using vdos::Service;

constexpr char kData[] = "C:\\DATA.BIN";
constexpr char kContents[] = "0123456789";

const std::string kOpening = "Error while opening file.";
const std::string kClosing = "Error while closing file.";
const std::string kReading = "Error while reading file.";
const std::string kSeeking = "Unable to write string offset information to file.";

std::string DosLine(const std::string& rest) {
  return "DOS Error:        " + rest;
}
std::string IoLine(const std::string& rest) {
  return "IOResult Errors:  " + rest;
}

void OpenData(filelayer::BlockFile& file) {
  fileaccess::CheckedOpen(file, ShortString<64>(kData), false);
}

class CheckedFileTest : public FileAccessTest {};

// Each failing operation prints its message and both bytes of the status, then ends the program
// with exit code 5 and nothing more on the screen.
TEST_F(CheckedFileTest, AFailureEndsTheProgramWithTheReport) {
  struct Case {
    const char* name;
    std::function<void(vdos::Machine&)> setup;
    std::function<void()> operation;
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {"close_not_open", [](vdos::Machine&) {},
       [] {
         filelayer::BlockFile file;
         fileaccess::CheckedClose(file);
       },
       Report(kClosing, DosLine("0 - No error"), IoLine("103 - File not open"))},
      {"open_missing", [](vdos::Machine&) {},
       [] {
         filelayer::BlockFile file;
         fileaccess::CheckedOpen(file, ShortString<64>("C:\\NOFILE.BIN"), false);
       },
       Report(kOpening, DosLine("0 - No error"), IoLine("2 - File not found"))},
      {"open_read_only_file_in_read_write_mode",
       [](vdos::Machine& m) { m.SetAttributesOf(kData, dos::kReadOnly); },
       [] {
         filelayer::BlockFile file;
         OpenData(file);
       },
       Report(kOpening, DosLine("0 - No error"), IoLine("5 - Access denied"))},
      {"read_dos_error", [](vdos::Machine& m) { m.FailCall(Service::kRead, dos::kInvalidHandle); },
       [] {
         filelayer::BlockFile file;
         OpenData(file);
         char buffer[4];
         fileaccess::CheckedRead(file, buffer, sizeof buffer);
       },
       Report(kReading, DosLine("0 - No error"), IoLine("6 - Invalid handle"))},
      {"seek_dos_error", [](vdos::Machine& m) { m.FailCall(Service::kSeek, 25); },
       [] {
         filelayer::BlockFile file;
         OpenData(file);
         fileaccess::CheckedSeek(file, 4);
       },
       Report(kSeeking, DosLine("0 - No error"), IoLine("25 - Seek error"))},
      {"close_dos_error",
       [](vdos::Machine& m) { m.FailCall(Service::kClose, dos::kInvalidHandle); },
       [] {
         filelayer::BlockFile file;
         OpenData(file);
         fileaccess::CheckedClose(file);
       },
       Report(kClosing, DosLine("0 - No error"), IoLine("6 - Invalid handle"))},
      {"open_drive_not_ready_both_bytes",
       [](vdos::Machine& m) { m.CriticalOnCall(Service::kOpen, vdos::kDriveNotReady); },
       [] {
         filelayer::BlockFile file;
         OpenData(file);
       },
       Report(kOpening, DosLine("2 - Drive not ready"), IoLine("83 - Fail on INT 24"))},
      {"create_on_write_protected_disk",
       [](vdos::Machine& m) { m.SetDriveState('C', vdos::DriveState::kWriteProtected); },
       [] {
         filelayer::BlockFile file;
         fileaccess::CheckedOpen(file, ShortString<64>("C:\\NEW.BIN"), true);
       },
       Report(kOpening, DosLine("13 - Attempted write protect violation"),
              IoLine("83 - Fail on INT 24"))},
      {"critical_9_has_nothing_after_the_dash",
       [](vdos::Machine& m) { m.CriticalOnCall(Service::kRead, 9); },
       [] {
         filelayer::BlockFile file;
         OpenData(file);
         char buffer[4];
         fileaccess::CheckedRead(file, buffer, sizeof buffer);
       },
       Report(kReading, DosLine("9 - "), IoLine("83 - Fail on INT 24"))},
      {"dos2_ignored_error_only_high_byte",
       [](vdos::Machine& m) {
         m.SetVersion(2, 11);
         m.CriticalOnCall(Service::kRead, vdos::kWriteProtect);
       },
       [] {
         filelayer::BlockFile file;
         OpenData(file);
         char buffer[4];
         fileaccess::CheckedRead(file, buffer, sizeof buffer);
       },
       Report(kReading, DosLine("13 - Attempted write protect violation"), IoLine("0 - No error"))},
      {"latched_in_unchecked_open_fails_next_checked_open",
       [](vdos::Machine& m) { m.CriticalOnCall(Service::kOpen, vdos::kDriveNotReady); },
       [] {
         filelayer::BlockFile probe;
         filelayer::BindName(probe, ShortString<79>(kData));
         filelayer::OpenExisting(probe, 1);
         filelayer::TakeIoStatus();
         filelayer::BlockFile file;
         OpenData(file);
       },
       Report(kOpening, DosLine("2 - Drive not ready"), IoLine("0 - No error"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.Reset();
    machine.AddFile(kData, kContents);
    c.setup(machine);
    bool returned = false;
    int code = RunLatched([&] {
      c.operation();
      returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(Lines(), c.report);
  }
}

// The texts after " - ": CriticalTexts for a high byte to 13, the critical errors 14 to 17 by
// their DOS names, IoTexts for 100 to 106, DOS error names for the other low bytes, and
// "Unknown error" for everything without a name.
TEST_F(CheckedFileTest, TheReportNamesBothBytes) {
  struct Case {
    fileaccess::FileStatus status;
    const char* dosLine;
    const char* ioLine;
  };
  const Case cases[] = {
      {{0x01, 100}, "1 - Invalid drive number", "100 - Disk read error"},
      {{0x02, 0}, "2 - Drive not ready", "0 - No error"},
      {{0x08, 101}, "8 - Sector not found", "101 - Disk write error"},
      {{0x09, 102}, "9 - ", "102 - File not assigned"},
      {{0x0C, 104}, "12 - General failure", "104 - File not open for input"},
      {{0x0D, 105}, "13 - Attempted write protect violation", "105 - File not open for output"},
      {{0x0E, 106}, "14 - Lock violation", "106 - Invalid numeric format"},
      {{0x11, 3}, "17 - Sharing buffer overflow", "3 - Path not found"},
      {{0x12, 4}, "18 - Unknown error", "4 - Too many open files"},
      {{0x1F, 6}, "31 - Unknown error", "6 - Invalid handle"},
      {{0xFF, 255}, "255 - Unknown error", "255 - Unknown error"},
      {{0, 12}, "0 - No error", "12 - Invalid access code"},
      {{0, 14}, "0 - No error", "14 - Unknown error"},
      {{0, 15}, "0 - No error", "15 - Invalid drive"},
      {{0, 80}, "0 - No error", "80 - File exists"},
      {{0, 88}, "0 - No error", "88 - Network data fault"},
      {{0, 89}, "0 - No error", "89 - Unknown error"},
      {{0, 99}, "0 - No error", "99 - Unknown error"},
      {{0, 107}, "0 - No error", "107 - Unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status.Word());
    machine.Reset();
    int code = RunLatched([&] { FileAccessFailure("Error while reading file.", c.status); });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(Lines(), Report(kReading, DosLine(c.dosLine), IoLine(c.ioLine)));
  }
}

TEST_F(CheckedFileTest, TheMessageIsCutTo80Characters) {
  const std::string eighty(80, 'M');
  for (const std::string& message : {eighty, eighty + "TAIL"}) {
    machine.Reset();
    RunLatched([&] {
      FileAccessFailure(message.data(), message.size(),
                        fileaccess::FileStatus(0, filelayer::kNotOpen));
    });
    EXPECT_EQ(Lines(), Report(eighty, DosLine("0 - No error"), IoLine("103 - File not open")));
  }
}

// Reading to the end, seeking past it and reading nothing are no errors; the buffer keeps the
// bytes past those read, and a read of 0 bytes leaves the position where it was.
TEST_F(CheckedFileTest, TheEndOfTheFileAndACountOf0AreNoError) {
  machine.AddFile(kData, kContents);
  std::string shortRead, atEnd, pastEnd, countZero, afterZero;
  int code = RunLatched([&] {
    filelayer::BlockFile file;
    OpenData(file);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    fileaccess::CheckedRead(file, buffer, sizeof buffer);
    shortRead.assign(buffer, sizeof buffer);
    std::memset(buffer, '#', sizeof buffer);
    fileaccess::CheckedRead(file, buffer, 4);
    atEnd.assign(buffer, 4);
    fileaccess::CheckedSeek(file, 1000);
    fileaccess::CheckedRead(file, buffer, 4);
    pastEnd.assign(buffer, 4);
    fileaccess::CheckedSeek(file, 3);
    fileaccess::CheckedRead(file, buffer, 0);
    countZero.assign(buffer, 4);
    fileaccess::CheckedRead(file, buffer, 2);
    afterZero.assign(buffer, 2);
    fileaccess::CheckedClose(file);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(shortRead, "0123456789######");
  EXPECT_EQ(atEnd, "####");
  EXPECT_EQ(pastEnd, "####");
  EXPECT_EQ(countZero, "####");
  EXPECT_EQ(afterZero, "34");
  EXPECT_TRUE(machine.OpenHandles().empty());
}

// A name one character longer than a record's Name is not cut and opened: its first 64
// characters name another file here. The open fails as for a name DOS cannot find, without a DOS
// call, and a name of exactly 64 characters is opened whole.
TEST_F(CheckedFileTest, ANameLongerThan64CharactersIsNeverCutAndOpened) {
  const std::string first64 =
      "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\FILE.EX";
  ASSERT_EQ(first64.size(), 64u);
  const std::string longer = first64 + "E";
  machine.AddFile(first64, "decoy");
  machine.AddFile(longer, "whole");
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "create" : "open");
    machine.ResetCounters();
    int code = RunLatched([&] {
      filelayer::BlockFile file;
      fileaccess::CheckedOpen(file, longer.data(), longer.size(), create);
    });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(Lines(), Report(kOpening, DosLine("0 - No error"), IoLine("3 - Path not found")));
    EXPECT_EQ(machine.Calls(Service::kOpen) + machine.Calls(Service::kCreate), 0);
    EXPECT_EQ(machine.FileBytes(first64), "decoy");
  }

  std::string contents;
  int code = RunLatched([&] {
    filelayer::BlockFile file;
    fileaccess::CheckedOpen(file, first64.data(), first64.size(), false);
    char buffer[5];
    fileaccess::CheckedRead(file, buffer, sizeof buffer);
    contents.assign(buffer, sizeof buffer);
    fileaccess::CheckedClose(file);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(contents, "decoy");
}

// The file layer itself never cuts a bound name either: a name beyond its 79 characters binds the
// file to no name, and the open records path not found (3) without a DOS call.
TEST_F(CheckedFileTest, FileLayerNeverCutsABoundName) {
  std::string first79 = "C:\\";
  for (int i = 0; i < 8; ++i) first79 += std::string(8, static_cast<char>('A' + i)) + "\\";
  first79 += "F.EX";
  ASSERT_EQ(first79.size(), 79u);
  machine.AddFile(first79, "decoy");
  machine.AddFile(first79 + "E", "whole");
  machine.ResetCounters();
  std::uint16_t status = 0;
  int code = RunLatched([&] {
    filelayer::BlockFile file;
    filelayer::BindName(file, (first79 + "E").data(), first79.size() + 1);
    filelayer::OpenExisting(file, 1);
    status = filelayer::TakeIoStatus();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(status, dos::kPathNotFound);
  EXPECT_EQ(machine.Calls(Service::kOpen), 0);
}

TEST_F(CheckedFileTest, CreateMakesOrEmptiesTheFile) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing" : "new");
    machine.Reset();
    if (existing) machine.AddFile(kData, kContents);
    int code = RunLatched([&] {
      filelayer::BlockFile file;
      fileaccess::CheckedOpen(file, ShortString<64>(kData), true);
      fileaccess::CheckedClose(file);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(machine.Exists(kData));
    EXPECT_EQ(machine.FileBytes(kData), "");
    EXPECT_TRUE(Lines().empty());
  }
}

}  // namespace
}  // namespace fileaccess_test
