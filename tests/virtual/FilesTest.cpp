// Names, handles, reads and seeks, stamps, create and attributes on the virtual DOS machine.
#include <cstring>
#include <string>
#include <vector>

#include "platform/Dos.h"
#include "platform/virtual/DosCall.h"
#include "tests/support/VirtualDosTest.h"

namespace vdos {
namespace {

// What opening a name and reading it whole gave: the DOS error, or the bytes of the file.
struct Opened {
  std::uint16_t error = 0;
  std::string bytes;
  bool operator==(const Opened&) const = default;
};

void PrintTo(const Opened& o, std::ostream* os) {
  *os << "{" << o.error << ", \"" << o.bytes << "\"}";
}

Opened OpenAndRead(const char* name, std::uint8_t mode = 0) {
  std::uint16_t handle = 0;
  Opened result;
  result.error = dos::OpenHandle(name, mode, handle);
  if (result.error != 0) return result;
  char buffer[64];
  std::uint16_t got = 0;
  if (mode != 1 && dos::ReadHandle(handle, buffer, sizeof buffer, got) == 0)
    result.bytes.assign(buffer, got);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
  return result;
}

class VirtualFilesTest : public VirtualDosTest {
 protected:
  void SetUp() override {
    machine.AddFile("C:\\PLAIN.EXE", "0123456789");
    machine.AddFile("C:\\LOCKED.EXE", "locked", dos::kReadOnly | dos::kArchive);
    machine.AddFile("C:\\TOOLS\\SUB\\DEEP.TXT", "deep");
    machine.AddFile("C:\\TOOLS\\PLAIN.EXE", "tools copy");
    machine.AddVolumeLabel('C', "DISK1");
    machine.AddDrive('D');
    machine.AddFile("D:\\WORK\\PLAIN.EXE", "on d");
    machine.SetCurrentDirectory('D', "\\WORK");
  }
};

struct OpenCase {
  const char* name;
  std::uint8_t mode;
  Opened expected;
};

TEST_F(VirtualFilesTest, OpenFollowsAccessModesAndNameRules) {
  const std::string tooLong = "C:\\" + std::string(120, 'A') + "\\" + std::string(10, 'B');
  const OpenCase cases[] = {
      {"C:\\PLAIN.EXE", 0, {0, "0123456789"}},
      {"C:\\PLAIN.EXE", 1, {0, ""}},
      {"C:\\PLAIN.EXE", 2, {0, "0123456789"}},
      {"C:\\PLAIN.EXE", 3, {dos::kInvalidAccessCode, ""}},
      {"C:\\LOCKED.EXE", 0, {0, "locked"}},
      {"C:\\LOCKED.EXE", 1, {dos::kAccessDenied, ""}},
      {"C:\\LOCKED.EXE", 2, {dos::kAccessDenied, ""}},
      {"C:\\TOOLS", 0, {dos::kAccessDenied, ""}},
      {"C:\\DISK1", 0, {dos::kAccessDenied, ""}},
      {"C:\\MISSING.EXE", 0, {dos::kFileNotFound, ""}},
      {"C:\\NODIR\\PLAIN.EXE", 0, {dos::kPathNotFound, ""}},
      {"C:\\PLAIN.EXE\\X", 0, {dos::kPathNotFound, ""}},
      {"Q:\\PLAIN.EXE", 0, {dos::kInvalidDrive, ""}},
      {"1:\\PLAIN.EXE", 0, {dos::kInvalidDrive, ""}},
      {"", 0, {dos::kFileNotFound, ""}},
      {"C:", 0, {dos::kFileNotFound, ""}},
      {"C:\\TOOLS\\", 0, {dos::kPathNotFound, ""}},
      {"C:\\", 0, {dos::kPathNotFound, ""}},
      {"C:\\TOOLS\\\\PLAIN.EXE", 0, {dos::kPathNotFound, ""}},
      {"C:\\PL*.EXE", 0, {dos::kFileNotFound, ""}},
      {"C:\\TO?LS\\PLAIN.EXE", 0, {dos::kPathNotFound, ""}},
      {tooLong.c_str(), 0, {dos::kPathNotFound, ""}},
      // Case, '/', "." and "..", and ".." at the root staying there.
      {"plain.exe", 0, {0, "0123456789"}},
      {"c:/tools/sub/deep.txt", 0, {0, "deep"}},
      {"C:\\TOOLS\\.\\SUB\\..\\PLAIN.EXE", 0, {0, "tools copy"}},
      {"C:\\..\\..\\PLAIN.EXE", 0, {0, "0123456789"}},
      {"D:PLAIN.EXE", 0, {0, "on d"}},
      {"d:\\work\\plain.EXE", 0, {0, "on d"}},
      // A dot with no extension after it: the name alone.
      {"C:\\TOOLS.\\SUB.\\DEEP.TXT", 0, {0, "deep"}},
  };
  for (const OpenCase& c : cases)
    EXPECT_EQ(OpenAndRead(c.name, c.mode), c.expected) << c.name << " mode " << int(c.mode);
}

TEST_F(VirtualFilesTest, RelativeNamesUseTheDrivesCurrentDirectory) {
  machine.SetCurrentDirectory('C', "TOOLS");
  const OpenCase cases[] = {
      {"PLAIN.EXE", 0, {0, "tools copy"}},       {"SUB\\DEEP.TXT", 0, {0, "deep"}},
      {"C:SUB\\DEEP.TXT", 0, {0, "deep"}},       {"..\\PLAIN.EXE", 0, {0, "0123456789"}},
      {"\\PLAIN.EXE", 0, {0, "0123456789"}},     {"DEEP.TXT", 0, {dos::kFileNotFound, ""}},
      {"D:..\\WORK\\PLAIN.EXE", 0, {0, "on d"}},
  };
  for (const OpenCase& c : cases) EXPECT_EQ(OpenAndRead(c.name, c.mode), c.expected) << c.name;

  char path[64];
  EXPECT_EQ(dos::GetCurrentDirectory(0, path), 0);
  EXPECT_STREQ(path, "TOOLS");
  EXPECT_EQ(dos::GetCurrentDirectory(4, path), 0);
  EXPECT_STREQ(path, "WORK");
  EXPECT_EQ(dos::GetCurrentDirectory(1, path), dos::kInvalidDrive);  // no drive A:
  EXPECT_EQ(dos::GetCurrentDirectory(27, path), dos::kInvalidDrive);
  ShortString<64> text;
  dos::CurrentDirectoryText(0, text);
  EXPECT_EQ(std::string(text.Data(), text.Length()), "C:\\TOOLS");
}

TEST_F(VirtualFilesTest, HandlesRunOutAtTheLimitAndAreReused) {
  std::uint16_t handle = 0;
  std::vector<std::uint16_t> opened;
  while (dos::OpenHandle("C:\\PLAIN.EXE", 0, handle) == 0) opened.push_back(handle);
  // FILES=20: handles 5 to 19.
  ASSERT_EQ(opened.size(), 15u);
  EXPECT_EQ(opened.front(), 5);
  EXPECT_EQ(opened.back(), 19);
  EXPECT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), dos::kTooManyOpenFiles);
  EXPECT_EQ(dos::CreateHandle("C:\\NEW.DAT", 0, handle), dos::kTooManyOpenFiles);
  EXPECT_EQ(dos::CloseHandle(9), 0);
  EXPECT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
  EXPECT_EQ(handle, 9);

  for (std::uint16_t h : machine.OpenHandles()) EXPECT_EQ(dos::CloseHandle(h), 0);
  machine.SetHandleLimit(7);
  EXPECT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
  EXPECT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
  EXPECT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), dos::kTooManyOpenFiles);
}

TEST_F(VirtualFilesTest, InvalidHandlesGiveSix) {
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
  ASSERT_EQ(dos::CloseHandle(handle), 0);
  char buffer[4];
  std::uint16_t got = 1;
  std::uint32_t position = 1;
  std::uint16_t time = 1;
  std::uint16_t date = 1;
  for (std::uint16_t bad : {handle, std::uint16_t{12}, std::uint16_t{300}}) {
    EXPECT_EQ(dos::CloseHandle(bad), dos::kInvalidHandle) << bad;
    EXPECT_EQ(dos::ReadHandle(bad, buffer, 4, got), dos::kInvalidHandle) << bad;
    EXPECT_EQ(dos::SeekHandle(bad, 0, dos::kFromStart, position), dos::kInvalidHandle) << bad;
    EXPECT_EQ(dos::GetHandleStamp(bad, time, date), dos::kInvalidHandle) << bad;
    EXPECT_EQ(got, 0);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(date, 0);
  }
}

TEST_F(VirtualFilesTest, ReadsAdvanceAndSeeksPastTheEndAreNoError) {
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  std::uint16_t got = 0;
  std::uint32_t position = 0;
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 4, got), 0);
  EXPECT_EQ(std::string(buffer, got), "0123");
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 16, got), 0);
  EXPECT_EQ(std::string(buffer, got), "456789");
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 16, got), 0);
  EXPECT_EQ(got, 0);

  struct SeekCase {
    std::int32_t offset;
    std::uint8_t origin;
    std::uint16_t error;
    std::uint32_t position;
    std::string readThere;
  };
  const SeekCase cases[] = {
      {2, dos::kFromStart, 0, 2, "23456789"},
      {-3, dos::kFromEnd, 0, 7, "789"},
      {0, dos::kFromEnd, 0, 10, ""},
      {25, dos::kFromStart, 0, 25, ""},
      {5, dos::kFromEnd, 0, 15, ""},
      // Before the start: no error, the position wraps far past the end.
      {-1, dos::kFromStart, 0, 0xFFFFFFFFu, ""},
  };
  for (const SeekCase& c : cases) {
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(dos::SeekHandle(handle, c.offset, c.origin, position), c.error) << c.offset;
    EXPECT_EQ(position, c.position) << c.offset;
    EXPECT_EQ(dos::ReadHandle(handle, buffer, 16, got), 0) << c.offset;
    EXPECT_EQ(std::string(buffer, got), c.readThere) << c.offset;
    EXPECT_EQ(buffer[got], '#') << "a read wrote past what it delivered";
  }
  ASSERT_EQ(dos::SeekHandle(handle, 4, dos::kFromStart, position), 0);
  EXPECT_EQ(dos::SeekHandle(handle, -2, dos::kFromCurrent, position), 0);
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(dos::SeekHandle(handle, 0, 3, position), 1);
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 0, got), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(dos::CloseHandle(handle), 0);

  ASSERT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 1, handle), 0);
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 4, got), dos::kAccessDenied);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(machine.FileBytes("C:\\PLAIN.EXE"), "0123456789");
}

TEST_F(VirtualFilesTest, StampIsHandedBackRawAsTimeAndDate) {
  const std::uint32_t stamps[] = {Stamp(1991, 6, 14, 12, 30, 29), Stamp(1991, 6, 14, 12, 30, 30),
                                  Stamp(2000, 1, 1, 23, 59, 31), 0};
  for (std::uint32_t stamp : stamps) {
    machine.SetStampOf("C:\\PLAIN.EXE", stamp);
    std::uint16_t handle = 0;
    ASSERT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
    std::uint16_t time = 1;
    std::uint16_t date = 1;
    EXPECT_EQ(dos::GetHandleStamp(handle, time, date), 0);
    EXPECT_EQ(time, stamp & 0xFFFF);
    EXPECT_EQ(date, stamp >> 16);
    EXPECT_EQ(dos::CloseHandle(handle), 0);
  }
}

TEST_F(VirtualFilesTest, CreateMakesOrEmptiesAFile) {
  machine.SetClock(Stamp(1995, 3, 3, 8, 0, 1));
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::CreateHandle("C:\\TOOLS\\NEW.DAT", dos::kHidden, handle), 0);
  EXPECT_TRUE(machine.Exists("C:\\TOOLS\\NEW.DAT"));
  EXPECT_EQ(machine.AttributesOf("C:\\TOOLS\\NEW.DAT"), dos::kHidden);
  EXPECT_EQ(machine.StampOf("C:\\TOOLS\\NEW.DAT"), Stamp(1995, 3, 3, 8, 0, 1));
  EXPECT_EQ(dos::CloseHandle(handle), 0);

  ASSERT_EQ(dos::CreateHandle("c:\\plain.exe", 0, handle), 0);
  EXPECT_EQ(machine.FileBytes("C:\\PLAIN.EXE"), "");
  EXPECT_EQ(machine.AttributesOf("C:\\PLAIN.EXE"), 0);
  char buffer[4];
  std::uint16_t got = 1;
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 4, got), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(dos::CloseHandle(handle), 0);

  const std::pair<const char*, std::uint16_t> refused[] = {
      {"C:\\LOCKED.EXE", dos::kAccessDenied}, {"C:\\TOOLS", dos::kAccessDenied},
      {"C:\\DISK1", dos::kAccessDenied},      {"C:\\NODIR\\NEW.DAT", dos::kPathNotFound},
      {"Q:\\NEW.DAT", dos::kInvalidDrive},
  };
  for (const auto& [name, error] : refused)
    EXPECT_EQ(dos::CreateHandle(name, 0, handle), error) << name;
  EXPECT_EQ(dos::CreateHandle("C:\\DIR.NEW", dos::kDirectory, handle), dos::kAccessDenied);
  EXPECT_EQ(machine.FileBytes("C:\\LOCKED.EXE"), "locked");
  EXPECT_TRUE(machine.OpenHandles().empty());
}

TEST_F(VirtualFilesTest, GetAttributesOfFilesDirectoriesAndLabels) {
  machine.AddDirectory("C:\\HIDDEN", dos::kDirectory | dos::kHidden);
  const std::tuple<const char*, std::uint16_t, std::uint16_t> cases[] = {
      {"C:\\PLAIN.EXE", 0, dos::kArchive},    {"C:\\LOCKED.EXE", 0, dos::kReadOnly | dos::kArchive},
      {"c:\\tools", 0, dos::kDirectory},      {"C:\\HIDDEN", 0, dos::kDirectory | dos::kHidden},
      {"C:\\DISK1", 0, dos::kVolumeLabel},    {"C:\\TOOLS\\SUB\\.", 0, dos::kDirectory},
      {"C:\\MISSING", dos::kFileNotFound, 0}, {"C:\\NODIR\\X", dos::kPathNotFound, 0},
      {"C:\\TOOLS\\", dos::kPathNotFound, 0}, {"Q:\\PLAIN.EXE", dos::kInvalidDrive, 0},
  };
  for (const auto& [name, error, attributes] : cases) {
    std::uint16_t got = 0xFFFF;
    EXPECT_EQ(dos::GetAttributes(name, got), error) << name;
    EXPECT_EQ(got, attributes) << name;
  }
}

TEST_F(VirtualFilesTest, SetAttributesChangesOnlyTheFileBits) {
  EXPECT_EQ(dos::SetAttributes("C:\\LOCKED.EXE", dos::kArchive), 0);
  EXPECT_EQ(machine.AttributesOf("C:\\LOCKED.EXE"), dos::kArchive);
  EXPECT_EQ(machine.FileBytes("C:\\LOCKED.EXE"), "locked");
  EXPECT_EQ(OpenAndRead("C:\\LOCKED.EXE", 2), (Opened{0, "locked"}));

  EXPECT_EQ(dos::SetAttributes("C:\\TOOLS", dos::kHidden), 0);
  EXPECT_EQ(machine.AttributesOf("C:\\TOOLS"), dos::kDirectory | dos::kHidden);

  const std::tuple<const char*, std::uint16_t, std::uint16_t> refused[] = {
      {"C:\\PLAIN.EXE", dos::kDirectory, dos::kAccessDenied},
      {"C:\\PLAIN.EXE", dos::kVolumeLabel, dos::kAccessDenied},
      {"C:\\PLAIN.EXE", dos::kArchive | 0x40, dos::kAccessDenied},
      {"C:\\DISK1", dos::kArchive, dos::kAccessDenied},
      {"C:\\MISSING", dos::kArchive, dos::kFileNotFound},
      {"C:\\NODIR\\X", dos::kArchive, dos::kPathNotFound},
      {"Q:\\X", dos::kArchive, dos::kInvalidDrive},
  };
  for (const auto& [name, attributes, error] : refused)
    EXPECT_EQ(dos::SetAttributes(name, attributes), error) << name << " " << attributes;
  EXPECT_EQ(machine.AttributesOf("C:\\PLAIN.EXE"), dos::kArchive);
  EXPECT_EQ(machine.AttributesOf("C:\\DISK1"), dos::kVolumeLabel);
}

}  // namespace
}  // namespace vdos

namespace vdos {
namespace {

// The machine's record of each boundary call holds AH, AL and the request registers that the
// function's descriptor names, and no other: AX=4300h and AX=5700h carry no CX or DX, which are
// what they give back, while AX=4301h carries the attributes it sets.
TEST_F(VirtualFilesTest, EachCallIsRecordedWithTheRegistersOfItsRequest) {
  std::uint16_t handle = 0;
  char buffer[4];
  std::uint16_t got = 0;
  std::uint16_t time = 0, date = 0, attributes = 0;
  std::uint32_t position = 0;
  ASSERT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 2, handle), 0);
  ASSERT_EQ(dos::ReadHandle(handle, buffer, sizeof buffer, got), 0);
  ASSERT_EQ(dos::SeekHandle(handle, 0x12345, dos::kFromStart, position), 0);
  ASSERT_EQ(dos::GetHandleStamp(handle, time, date), 0);
  ASSERT_EQ(dos::CloseHandle(handle), 0);
  ASSERT_EQ(dos::GetAttributes("C:\\PLAIN.EXE", attributes), 0);
  ASSERT_EQ(dos::SetAttributes("C:\\PLAIN.EXE", dos::kArchive), 0);
  const std::vector<DosCall> expected = {
      {.function = 0x3D, .al = 2, .name = "C:\\PLAIN.EXE"},
      {.function = 0x3F, .bx = handle, .cx = 4},
      {.function = 0x42, .al = 0, .bx = handle, .cx = 0x0001, .dx = 0x2345},
      {.function = 0x57, .al = 0, .bx = handle},
      {.function = 0x3E, .bx = handle},
      {.function = 0x43, .al = 0, .name = "C:\\PLAIN.EXE"},
      {.function = 0x43, .al = 1, .cx = dos::kArchive, .name = "C:\\PLAIN.EXE"},
  };
  ASSERT_EQ(machine.DosCalls().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Describe(machine.DosCalls()[i]), Describe(expected[i])) << "call " << i + 1;
}

}  // namespace
}  // namespace vdos
