// DOS names on the host: drive C is the host's file system, other drives have nothing behind
// them, names are found without regard to case, and the current directory is the host's.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "HostTestSupport.h"
#include "platform/Dos.h"
#include "platform/host/Mapping.h"

namespace {

using hosttest::InDirectory;
using hosttest::TempTree;

TEST(HostNames, TranslateDriveRootRelativeAndOtherDrives) {
  struct Case {
    const char* dos;
    std::uint16_t error;
    const char* host;
  };
  const Case cases[] = {
      {"C:\\", 0, "/"},
      {"C:\\TOOLS\\PROG.EXE", 0, "/TOOLS/PROG.EXE"},
      {"c:\\tools\\prog.exe", 0, "/tools/prog.exe"},
      {"\\TOOLS\\PROG.EXE", 0, "/TOOLS/PROG.EXE"},
      {"PROG.EXE", 0, "PROG.EXE"},
      {"SUB\\PROG.EXE", 0, "SUB/PROG.EXE"},
      {"..\\PROG.EXE", 0, "../PROG.EXE"},
      {"C:PROG.EXE", 0, "PROG.EXE"},
      {"C:", 0, "."},
      {"D:\\PROG.EXE", dos::kInvalidDrive, ""},
      {"a:PROG.EXE", dos::kInvalidDrive, ""},
      {"1:PROG.EXE", dos::kInvalidDrive, ""},
      {"", dos::kPathNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string path = "stale";
    EXPECT_EQ(host::HostPathOf(c.dos, path), c.error) << c.dos;
    if (c.error == 0) {
      EXPECT_EQ(path, c.host) << c.dos;
    }
  }
}

TEST(HostNames, LookupIgnoresCaseButNeverGuessesBetweenTwoEntries) {
  TempTree tree;
  tree.Directory("Sub");
  tree.File("Sub/Data.Exe", "12345");
  tree.File("Sub/Twin.txt");
  tree.File("Sub/TWIN.TXT");
  tree.File("Plain");
  struct Case {
    const char* name;  // below the tree, in DOS form
    std::uint16_t error;
    std::uint16_t attributes;
  };
  const Case cases[] = {
      {"Sub\\Data.Exe", 0, dos::kArchive},  // as written
      {"SUB\\DATA.EXE", 0, dos::kArchive},  // every component by case
      {"sub", 0, dos::kDirectory},
      {"SUB\\twin.txt", dos::kFileNotFound, 0},  // two entries match: none is taken
      {"SUB\\TWIN.TXT", 0, dos::kArchive},       // the exact one exists
      {"SUB\\MISSING.EXE", dos::kFileNotFound, 0},
      {"NOWHERE\\DATA.EXE", dos::kPathNotFound, 0},
      {"PLAIN\\DATA.EXE", dos::kPathNotFound, 0},  // a file on the way
  };
  for (const Case& c : cases) {
    std::uint16_t attributes = 0xFFFF;
    EXPECT_EQ(dos::GetAttributes(tree.Dos(c.name).c_str(), attributes), c.error) << c.name;
    EXPECT_EQ(attributes, c.attributes) << c.name;
  }

  std::string path = tree.Path("SUB/DATA.EXE");
  struct stat info;
  ASSERT_EQ(host::ResolveCase(path, info), 0);
  EXPECT_EQ(path, tree.Path("Sub/Data.Exe"));
  EXPECT_EQ(info.st_size, 5);
}

TEST(HostNames, RelativeNamesAndOpensFollowTheWorkingDirectory) {
  TempTree tree;
  tree.Directory("Work");
  tree.File("Work/Prog.Exe", "abc");
  InDirectory inside(tree.Path("Work"));
  std::uint16_t attributes = 0;
  EXPECT_EQ(dos::GetAttributes("PROG.EXE", attributes), 0);
  EXPECT_EQ(dos::GetAttributes("C:PROG.EXE", attributes), 0);
  EXPECT_EQ(dos::GetAttributes("..\\WORK\\PROG.EXE", attributes), 0);
  std::uint16_t handle = 0;
  EXPECT_EQ(dos::OpenHandle("D:PROG.EXE", 0, handle), dos::kInvalidDrive);
  EXPECT_EQ(dos::GetAttributes("D:\\PROG.EXE", attributes), dos::kInvalidDrive);
  ASSERT_EQ(dos::OpenHandle("prog.exe", 0, handle), 0);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
}

TEST(HostNames, CurrentDirectoryIsTheHostsOnDriveCAlone) {
  TempTree tree;
  tree.Directory("Deep");
  InDirectory inside(tree.Path("Deep"));
  std::string expected = host::DosNameOfHostPath(tree.Path("Deep")).substr(3);

  EXPECT_EQ(dos::CurrentDrive(), 2);
  dos::DirectoryBuffer path;
  for (std::uint8_t drive : {0, 3}) {
    ASSERT_EQ(dos::GetCurrentDirectory(drive, path), 0);
    EXPECT_EQ(std::string(path), expected);
  }
  EXPECT_EQ(dos::GetCurrentDirectory(1, path), dos::kInvalidDrive);
  EXPECT_EQ(dos::GetCurrentDirectory(4, path), dos::kInvalidDrive);

  dos::DirectoryText text;
  dos::CurrentDirectoryText(0, text);
  EXPECT_EQ(std::string(text.Data(), text.Length()), "C:\\" + expected);
  dos::CurrentDirectoryText(4, text);
  EXPECT_EQ(std::string(text.Data(), text.Length()), "D:\\");
}

// DOS's 64 characters are not the host's limit: a working directory far deeper than that comes
// back whole, in the buffer and in the directory text.
TEST(HostNames, DeepWorkingDirectoryComesBackWhole) {
  TempTree tree;
  tree.Directory(std::string(200, 'd'));
  std::string relative = std::string(200, 'd') + "/" + std::string(250, 'e');
  tree.Directory(relative);
  InDirectory inside(tree.Path(relative));
  dos::DirectoryBuffer path;
  ASSERT_EQ(dos::GetCurrentDirectory(0, path), 0);
  std::string full = host::DosNameOfHostPath(tree.Path(relative));
  EXPECT_EQ(std::string(path), full.substr(3));
  dos::DirectoryText text;
  dos::CurrentDirectoryText(0, text);
  EXPECT_EQ(std::string(text.Data(), text.Length()), full);
}

}  // namespace
