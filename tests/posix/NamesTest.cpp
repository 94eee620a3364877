// DOS names on the host: drive C is the host's file system, other drives have nothing behind
// them, names are found without regard to case, and the current directory is the host's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "PosixTestSupport.h"
#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/hosted/CodePage437.h"
#include "platform/hosted/View.h"
#include "platform/posix/Mapping.h"

namespace {

using posixtest::DosName;
using posixtest::InDirectory;
using posixtest::PathValue;
using posixtest::TempTree;

TEST(PosixNames, TranslateDriveRootRelativeAndOtherDrives) {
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
    hosted::PathText path("stale");
    EXPECT_EQ(posix::HostPathOf(c.dos, path), c.error) << c.dos;
    if (c.error == 0) {
      EXPECT_EQ(path.View(), c.host) << c.dos;
    }
  }

  // A host path as long as PATH_MAX holds comes whole; one byte more is refused, never cut,
  // also where a code page 437 character's UTF-8 (two bytes for 0x82) takes it past.
  struct Long {
    std::string dos;
    std::uint16_t error;
    std::string host;
  };
  const std::string longest(PATH_MAX - 1, 'n');
  const Long longCases[] = {
      {longest, 0, longest},
      {longest + "n", dos::kPathNotFound, ""},
      {"C:" + longest.substr(1), 0, longest.substr(1)},
      {longest.substr(2) + "\x82", 0, longest.substr(2) + "\xC3\xA9"},
      {longest.substr(1) + "\x82", dos::kPathNotFound, ""},
  };
  for (const Long& c : longCases) {
    hosted::PathText path;
    EXPECT_EQ(posix::HostPathOf(c.dos.c_str(), path), c.error) << c.dos.size();
    if (c.error == 0) {
      EXPECT_TRUE(path.View() == c.host) << c.dos.size();
    }
  }
}

TEST(PosixNames, LookupIgnoresCaseButNeverGuessesBetweenTwoEntries) {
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

  hosted::PathText path(tree.Path("SUB/DATA.EXE"));
  hosted::HostEntry entry = posix::ResolveCase(path);
  ASSERT_EQ(entry.error, 0);
  EXPECT_EQ(path.View(), tree.Path("Sub/Data.Exe"));
  EXPECT_EQ(entry.size, 5u);
}

TEST(PosixNames, RelativeNamesAndOpensFollowTheWorkingDirectory) {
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

TEST(PosixNames, CurrentDirectoryIsTheHostsOnDriveCAlone) {
  TempTree tree;
  tree.Directory("Deep");
  InDirectory inside(tree.Path("Deep"));
  std::string expected = DosName(tree.Path("Deep")).substr(3);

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
TEST(PosixNames, DeepWorkingDirectoryComesBackWhole) {
  TempTree tree;
  tree.Directory(std::string(200, 'd'));
  std::string relative = std::string(200, 'd') + "/" + std::string(250, 'e');
  tree.Directory(relative);
  InDirectory inside(tree.Path(relative));
  dos::DirectoryBuffer path;
  ASSERT_EQ(dos::GetCurrentDirectory(0, path), 0);
  std::string full = DosName(tree.Path(relative));
  EXPECT_EQ(std::string(path), full.substr(3));
  dos::DirectoryText text;
  dos::CurrentDirectoryText(0, text);
  EXPECT_EQ(std::string(text.Data(), text.Length()), full);
}

// Host names are UTF-8 and DOS names code page 437: a character that code page 437 has becomes
// its code and comes back as itself; every other character, and every byte that is no UTF-8,
// becomes the placeholder; a backslash has no DOS form. Control bytes stay as they are (the
// console shows their glyphs).
TEST(PosixNames, DosFormsOfHostNames) {
  using Kind = hosted::DosFormKind;
  struct Case {
    const char* host;
    const char* dos;
    Kind kind;
  };
  const Case cases[] = {
      {"PLAIN.EXE", "PLAIN.EXE", Kind::kExact},
      {"caf\xC3\xA9", "caf\x82", Kind::kExact},              // é
      {"\xC2\xBD \xE2\x95\x94", "\xAB \xC9", Kind::kExact},  // ½, ╔
      {"\xCE\xA9\xC2\xA0", "\xEA\xFF", Kind::kExact},        // Ω, no-break space
      {"esc\x1b", "esc\x1b", Kind::kExact},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??", Kind::kReplaced},  // 日本: not in code page 437
      {"\xE2\x98\xBA", "?", Kind::kReplaced},    // ☺, the glyph of 0x01, is no name character
      {"caf\xE9", "caf?", Kind::kReplaced},      // Latin-1, no UTF-8
      {"\xC0\xAF", "??", Kind::kReplaced},       // an overlong '/'
      {"\xED\xA0\x80", "???", Kind::kReplaced},  // a surrogate
      {"a\\b", "a\\b", Kind::kNoDosForm},
  };
  for (const Case& c : cases) {
    Kind kind = Kind::kExact;
    hosted::PathText form;
    EXPECT_TRUE(hosted::DosFormOfHostName(c.host, form, &kind)) << c.host;
    EXPECT_EQ(form.View(), c.dos) << c.host;
    EXPECT_EQ(kind, c.kind) << c.host;
  }
  hosted::PathText path;
  ASSERT_EQ(posix::HostPathOf("C:\\caf\x82\\\xAB\\PLAIN.EXE", path), 0);
  EXPECT_EQ(path.View(), "/caf\xC3\xA9/\xC2\xBD/PLAIN.EXE");
}

// The lookup finds a folder by its DOS form: a name with code page 437 characters at once, one
// with placeholders through the one entry of that form; two entries of the same form are not
// guessed between, and LeadsBackTo tells which DOS names lead back to their folder.
TEST(PosixNames, NonAsciiNamesAreFoundByTheirDosForm) {
  TempTree tree;
  tree.Directory("caf\xC3\xA9");
  tree.File("caf\xC3\xA9/A.EXE", "a");
  tree.Directory("\xE6\x97\xA5");  // 日
  tree.File("\xE6\x97\xA5/B.EXE", "b");
  tree.Directory("\xE4\xB8\xAD");  // 中, beside 国: both are "?"
  tree.Directory("\xE5\x9B\xBD");
  tree.Directory("two\xE6\x97\xA5");
  tree.File("two\xE6\x97\xA5/C.EXE", "c");
  std::uint16_t attributes = 0;
  EXPECT_EQ(dos::GetAttributes(tree.Dos("CAF\x82\\a.exe").c_str(), attributes), 0);
  EXPECT_EQ(dos::GetAttributes(tree.Dos("TWO?\\C.EXE").c_str(), attributes), 0);
  EXPECT_EQ(dos::GetAttributes(tree.Dos("?\\B.EXE").c_str(), attributes), dos::kPathNotFound);

  EXPECT_TRUE(posix::LeadsBackTo(tree.Dos("caf\x82"), tree.Path("caf\xC3\xA9")));
  EXPECT_TRUE(posix::LeadsBackTo(tree.Dos("two?"), tree.Path("two\xE6\x97\xA5")));
  EXPECT_FALSE(posix::LeadsBackTo(tree.Dos("?"), tree.Path("\xE6\x97\xA5")));
  EXPECT_FALSE(posix::LeadsBackTo(tree.Dos("two?"), tree.Path("caf\xC3\xA9")));

  // PATH keeps an entry with placeholders only where it leads back to its folder.
  std::string value = PathValue(tree.Path("two\xE6\x97\xA5") + ":" + tree.Path("\xE4\xB8\xAD") +
                                ":" + tree.Path("gone?\xE6") + ":" + tree.Path("caf\xC3\xA9"));
  EXPECT_EQ(value, tree.Dos("two?") + ";" + tree.Dos("caf\x82"));
}

// A run asks the host about each name and each folder once: as on DOS, where nothing but the
// program changes a folder during its run, an entry added meanwhile is not seen (the folder was
// read for the first name's case), nor is one taken away; a run's start asks again.
TEST(PosixNames, ARunLooksEachNameAndFolderUpOnce) {
  TempTree tree;
  tree.Directory("Sub");
  tree.File("Sub/Data.Exe", "12345");
  tree.File("Sub/Gone.Exe", "x");
  backend::RuntimeStarting();
  std::uint16_t attributes = 0;
  ASSERT_EQ(dos::GetAttributes(tree.Dos("SUB\\DATA.EXE").c_str(), attributes), 0);
  ASSERT_EQ(dos::GetAttributes(tree.Dos("Sub\\Gone.Exe").c_str(), attributes), 0);
  tree.File("Sub/Late.Exe", "y");
  ASSERT_EQ(::unlink(tree.Path("Sub/Gone.Exe").c_str()), 0);
  EXPECT_EQ(dos::GetAttributes(tree.Dos("SUB\\LATE.EXE").c_str(), attributes), dos::kFileNotFound);
  EXPECT_EQ(dos::GetAttributes(tree.Dos("Sub\\Gone.Exe").c_str(), attributes), 0);

  backend::RuntimeStarting();
  EXPECT_EQ(dos::GetAttributes(tree.Dos("SUB\\LATE.EXE").c_str(), attributes), 0);
  EXPECT_EQ(dos::GetAttributes(tree.Dos("Sub\\Gone.Exe").c_str(), attributes), dos::kFileNotFound);
  // A name relative to the current folder and the full name of the same file are one entry.
  InDirectory inside(tree.Path("Sub"));
  ASSERT_EQ(dos::GetAttributes("DATA.EXE", attributes), 0);
  ASSERT_EQ(::unlink(tree.Path("Sub/Data.Exe").c_str()), 0);
  const std::string full = DosName(std::filesystem::current_path().string());
  EXPECT_EQ(dos::GetAttributes((full + "\\DATA.EXE").c_str(), attributes), 0);
}

// A current folder whose DOS name would lead to another folder, or that has no name the host can
// give, ends the program with a message on the standard error and exit code 5, instead of looking
// for its files elsewhere.
TEST(PosixNames, CurrentFolderWithoutADosNameThatLeadsBackIsRefused) {
  TempTree tree;
  tree.Directory("a");
  tree.Directory("a/b");
  tree.Directory("a\\b");
  tree.Directory("\xE4\xB8\xAD");  // 中 and 国: both "?"
  tree.Directory("\xE5\x9B\xBD");
  for (const char* folder : {"a\\b", "\xE4\xB8\xAD"}) {
    SCOPED_TRACE(folder);
    EXPECT_EXIT(
        {
          std::filesystem::current_path(tree.Path(folder));
          dos::DirectoryBuffer path;
          dos::GetCurrentDirectory(0, path);
          ::_exit(0);
        },
        ::testing::ExitedWithCode(5), "the current folder has no DOS name that leads back to it");
  }

  // The message names the folder without sending a control byte to the terminal.
  tree.Directory("e\x1b\\f");
  EXPECT_EXIT(
      {
        std::filesystem::current_path(tree.Path("e\x1b\\f"));
        dos::DirectoryBuffer path;
        dos::GetCurrentDirectory(0, path);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(5), "leads back to it: .*/e\\?\\\\f\n$");

  // Deeper than PATH_MAX: reached step by step, as no single path can name it.
  EXPECT_EXIT(
      {
        std::filesystem::current_path(tree.Root());
        std::string step(200, 's');
        for (int depth = 0; depth * 201 <= PATH_MAX; ++depth)
          if (::mkdir(step.c_str(), 0755) != 0 || ::chdir(step.c_str()) != 0) ::_exit(1);
        dos::DirectoryBuffer path;
        dos::GetCurrentDirectory(0, path);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(5), "longer than this system's paths \\(PATH_MAX\\)");
  // The tree's own clean-up cannot name the deepest folders either: take them away step by step.
  std::string step(200, 's');
  int depth = 0;
  InDirectory inside(tree.Root());
  while (::chdir(step.c_str()) == 0) ++depth;
  for (; depth > 0; --depth) {
    if (::chdir("..") != 0) break;
    ::rmdir(step.c_str());
  }
}

}  // namespace
