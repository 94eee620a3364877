// The real VARNHOLT.EXE on real files, its output into a pipe: the whole output and the exit code
// of each run, and every file's bytes unchanged by it.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "ProgramRun.h"
#include "run/IntegrityConstants.h"
#include "tests/support/CoveredCrc.h"

namespace e2e {
namespace {

TEST(PackageRun, IntactPackageIsVerified) {
  for (const auto& [locale, utf8] : {std::pair{"C.UTF-8", true}, std::pair{"C", false}}) {
    SCOPED_TRACE(locale);
    Workspace workspace;
    fs::path dir = workspace.Dir("pkg");
    fs::path program = workspace.InstallAll(dir);
    Launch launch = LaunchOf({program.string()}, dir);
    launch.locale = locale;
    Outcome run = RunChecked(workspace, launch);
    EXPECT_EQ(run.out, AllVerified(dir).Piped(utf8));
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(PackageRun, ChangedOrMissingSiblingFailsOnlyItsOwnBlock) {
  enum Change { kByteChanged, kByteAppended, kMissing };
  const struct {
    Change change;
    std::string marks;  // of the changed file; empty: not found
  } changes[] = {
      {kByteChanged, {Screen::kMark, 'X', Screen::kMark}},
      {kByteAppended, {'X', 'X', Screen::kMark}},
      {kMissing, ""},
  };
  for (int changed = 0; changed < run::kSiblingCount; ++changed) {
    for (const auto& c : changes) {
      const char* const name = run::kTargets[changed].name;
      SCOPED_TRACE(testing::Message() << name << ", change " << c.change);
      Workspace workspace;
      fs::path dir = workspace.Dir("pkg");
      fs::path program = workspace.InstallAll(dir);
      fs::path file = dir / name;
      std::string bytes = ReadBytes(file);
      if (c.change == kByteChanged && bytes.empty()) continue;  // a file of 0 bytes has no byte
      if (c.change == kByteChanged) bytes[bytes.size() / 3] ^= 0x01;
      if (c.change == kByteAppended) bytes.push_back('\0');
      if (c.change == kMissing) {
        fs::remove(file);
      } else {
        WriteFile(file, bytes);
        SetModified(file, kValidStamp);
      }

      // A byte more may give the stored CRC by chance (for an empty file, one value of the byte
      // per seed, 0 for seed 0): level 2 is what the independent CRC says.
      std::string marks = c.marks;
      if (c.change == kByteAppended &&
          testsupport::ExpectedCrc(changed, bytes) == integrity::kSiblings[changed].crc.Bits())
        marks[1] = Screen::kMark;

      Outcome run = RunChecked(workspace, LaunchOf({program.string()}, dir));
      Screen expected;
      expected.Banner();
      for (int i = 0; i < run::kSiblingCount; ++i) {
        const char* const sibling = run::kTargets[i].name;
        if (i != changed)
          expected.Verified(Dos(dir, sibling));
        else if (c.change == kMissing)
          expected.Block(sibling, "");  // not found: the name as the run set it
        else
          expected.Block(Dos(dir, sibling), marks);
      }
      EXPECT_EQ(run.out, expected.Piped(true));
      EXPECT_EQ(run.exitCode, 0);
    }
  }
}

TEST(PackageRun, OnlyTheWindowOfTheThirdFileMayChange) {
  const struct {
    std::uintmax_t offset;
    bool verified;
  } cases[] = {
      {kWindowStart - 1, false}, {kWindowStart, true}, {kWindowStart + 200, true},
      {kWindowEnd - 1, true},    {kWindowEnd, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset);
    Workspace workspace;
    fs::path dir = workspace.Dir("pkg");
    fs::path program = workspace.InstallAll(dir);
    fs::path file = dir / run::kTargets[run::kWindowedTarget].name;
    std::string bytes = ReadBytes(file);
    if (bytes.size() <= c.offset) continue;  // a file of exactly TailStart bytes has no tail
    bytes[c.offset] = static_cast<char>(~bytes[c.offset]);
    WriteFile(file, bytes);
    SetModified(file, kValidStamp);

    Outcome run = RunChecked(workspace, LaunchOf({program.string()}, dir));
    Screen expected;
    expected.Banner();
    for (int i = 0; i < run::kSiblingCount; ++i) {
      const std::string name = Dos(dir, run::kTargets[i].name);
      if (i != run::kWindowedTarget || c.verified)
        expected.Verified(name);
      else
        expected.Block(name, {Screen::kMark, 'X', Screen::kMark});
    }
    EXPECT_EQ(run.out, expected.Piped(true));
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(PackageRun, OwnFileChangedOrRenamedIsRefused) {
  enum Change { kLonger, kShorter, kRenamed };
  for (Change change : {kLonger, kShorter, kRenamed}) {
    SCOPED_TRACE(testing::Message() << "change " << change);
    Workspace workspace;
    fs::path dir = workspace.Dir("pkg");
    workspace.InstallSiblings(dir);
    fs::path program =
        workspace.InstallProgram(dir, change == kRenamed ? "CHECK.EXE" : "VARNHOLT.EXE");
    if (change != kRenamed) {
      std::uintmax_t size = fs::file_size(program);
      if (change == kLonger) std::ofstream(program, std::ios::binary | std::ios::app) << '\0';
      if (change == kShorter) fs::resize_file(program, size - 1);
      SetModified(program, kValidStamp);
    }

    Outcome run = RunChecked(workspace, LaunchOf({program.string()}, dir));
    Screen expected;
    if (change == kRenamed)
      expected.NotFoundRefusal();
    else
      expected.ModifiedRefusal();
    EXPECT_EQ(run.out, expected.Piped(true));
    EXPECT_EQ(run.exitCode, 1);
  }
}

// Started from an empty folder: the files are found through the program's own directory, or
// with the program elsewhere through PATH, and reported under their full DOS names.
TEST(PackageRun, StartedFromAnotherDirectory) {
  for (bool throughPath : {false, true}) {
    SCOPED_TRACE(throughPath ? "through PATH" : "through the program's directory");
    Workspace workspace;
    fs::path package = workspace.Dir("pkg");
    fs::path work = workspace.Dir("work");
    workspace.InstallSiblings(package);
    fs::path program = workspace.InstallProgram(throughPath ? workspace.Dir("prog") : package);
    Launch launch = LaunchOf({program.string()}, work);
    if (throughPath) launch.path = "/usr/bin:" + package.string() + ":/bin";

    Outcome run = RunChecked(workspace, launch);
    EXPECT_EQ(run.out, AllVerified(package).Piped(true));
    EXPECT_EQ(run.exitCode, 0);
  }
}

// PATH entries in the forms a POSIX user writes them in, with the program and the current folder
// in WORK: the siblings in the folder the entry leads to, as the host reads it, are changed, and
// intact copies lie where a reading of the name other than the host's would lead. Each block
// shows the candidate as the lookup formed it (the entry in DOS form, then the name) and reports
// the changed file: the name shown is the file found, and the file the passes read. `..` after a
// symbolic link leads, as everywhere on the host, to the parent of the link's target.
TEST(PackageRun, PathEntriesInOtherFormsReportTheFileTheyLeadTo) {
  const struct {
    const char* what;
    std::string entry;   // below the workspace, or relative to WORK when it starts with "."
    std::string shown;   // the entry as the block shows it, below the workspace's DOS name
    std::string target;  // where the host finds the siblings
    std::string decoys;  // where a reading of the name other than the host's would lead
  } cases[] = {
      {"doubled slashes and a trailing one", "/PKG//SUB//", "\\PKG\\\\SUB\\\\", "PKG/SUB",
       "WORK/PKG/SUB"},
      {"a detour through . and ..", "/./WORK/../PKG/SUB/.", "\\.\\WORK\\..\\PKG\\SUB\\.\\",
       "PKG/SUB", "WORK/PKG/SUB"},
      {"relative to the current folder", "../PKG/SUB", "\\WORK\\..\\PKG\\SUB\\", "PKG/SUB",
       "WORK/PKG/SUB"},
      {"another letter case", "/pkg/sub", "\\pkg\\sub\\", "PKG/SUB", "WORK/PKG/SUB"},
      {"a link followed by ..", "/LNK/../PKG/SUB", "\\LNK\\..\\PKG\\SUB\\", "WORK/PKG/SUB",
       "PKG/SUB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace workspace;
    const fs::path work = workspace.Dir("WORK");
    const fs::path program = workspace.InstallProgram(work);
    fs::create_directories(workspace.Dir("WORK/LINKED"));
    fs::create_symlink("WORK/LINKED", workspace.Root() / "LNK");
    workspace.InstallSiblings(workspace.Dir(c.decoys));
    const fs::path target = workspace.Dir(c.target);
    workspace.InstallSiblings(target);
    Screen expected;
    expected.Banner();
    for (const run::Target& sibling : run::kTargets) {
      std::string bytes = ReadBytes(target / sibling.name);
      const std::string name = DosName(workspace.Root()) + c.shown + sibling.name;
      if (bytes.empty()) {  // a file of 0 bytes has no byte to change
        expected.Verified(name);
        continue;
      }
      bytes[bytes.size() / 3] ^= 0x01;
      WriteFile(target / sibling.name, bytes);
      SetModified(target / sibling.name, kValidStamp);
      expected.Block(name, {Screen::kMark, 'X', Screen::kMark});
    }
    Launch launch = LaunchOf({program.string()}, work);
    launch.path = c.entry[0] == '.' ? c.entry : workspace.Root().string() + c.entry;
    Outcome run = RunChecked(workspace, launch);
    EXPECT_EQ(run.out, expected.Piped(true));
    EXPECT_EQ(run.exitCode, 0);
  }
}

// A folder whose full host path has exactly `length` characters, below the workspace: components
// of at most 30 characters, so that it looks like the folders users keep their work in.
fs::path FolderOfLength(const Workspace& workspace, std::size_t length) {
  std::string path = workspace.Root().string();
  EXPECT_LT(path.size() + 2, length);
  while (path.size() < length) {
    std::size_t room = length - path.size() - 1;
    // Never leave room for less than two characters, which would make an empty component.
    std::size_t take = room > 31 ? 30 : room;
    const char letter = static_cast<char>('a' + path.size() % 26);
    path += '/';
    path.append(take, letter);
  }
  fs::create_directories(path);
  EXPECT_EQ(path.size(), length);
  return path;
}

// The whole package in folders of 50, 100 and 200 characters, far past DOS's 64-character names:
// started from the package folder, from another folder (found through the program's own
// directory), and with the program elsewhere and the siblings along PATH. The report shows each
// file's full name.
TEST(PackageRun, DeepFoldersWork) {
  enum Start { kInPackage, kElsewhere, kAlongPath };
  for (std::size_t length : {50, 100, 200}) {
    for (Start start : {kInPackage, kElsewhere, kAlongPath}) {
      SCOPED_TRACE(testing::Message() << length << " characters, start " << start);
      Workspace workspace;
      fs::path package = FolderOfLength(workspace, length);
      workspace.InstallSiblings(package);
      fs::path program =
          workspace.InstallProgram(start == kAlongPath ? workspace.Dir("prog") : package);
      Launch launch =
          LaunchOf({program.string()}, start == kInPackage ? package : workspace.Dir("work"));
      if (start == kAlongPath) launch.path = "/usr/bin:" + package.string() + ":/bin";

      Outcome run = RunChecked(workspace, launch);
      EXPECT_EQ(run.out, AllVerified(package).Piped(true));
      EXPECT_EQ(run.exitCode, 0);
    }
  }
}

// Folder names beyond ASCII: "café" shows as such in a UTF-8 locale (and with '?' for the é in
// ASCII) and "日本", which code page 437 lacks, shows as "??"; the files are found in both, from
// the folder and from another one.
TEST(PackageRun, NonAsciiFolderNamesAreShownAndFollowed) {
  const struct {
    const char* host;
    const char* dos;
  } folders[] = {{"caf\xC3\xA9", "caf\x82"}, {"\xE6\x97\xA5\xE6\x9C\xAC", "??"}};
  for (const auto& folder : folders) {
    for (const auto& [locale, utf8] : {std::pair{"C.UTF-8", true}, std::pair{"C", false}}) {
      for (bool inPackage : {true, false}) {
        SCOPED_TRACE(testing::Message() << folder.dos << ", " << locale << ", "
                                        << (inPackage ? "in the package" : "from elsewhere"));
        Workspace workspace;
        fs::path package = workspace.Dir(folder.host);
        fs::path program = workspace.InstallAll(package);
        Launch launch = LaunchOf({program.string()}, inPackage ? package : workspace.Dir("work"));
        launch.locale = locale;

        Outcome run = RunChecked(workspace, launch);
        Screen expected;
        expected.Banner();
        for (const run::Target& sibling : run::kTargets)
          expected.Verified(DosName(workspace.Root()) + "\\" + folder.dos + "\\" + sibling.name);
        EXPECT_EQ(run.out, expected.Piped(utf8));
        EXPECT_EQ(run.exitCode, 0);
      }
    }
  }
}

// A folder "a\b" holds a changed package, its neighbour "a/b" the original one. Whether the run
// starts in "a\b" or the program lies there, its DOS name would lead to "a/b": the program
// refuses with a message instead of reporting the changed files verified.
TEST(PackageRun, FolderWhoseDosNameLeadsElsewhereIsRefused) {
  for (bool programThere : {false, true}) {
    SCOPED_TRACE(programThere ? "the program's folder" : "the current folder");
    Workspace workspace;
    fs::path original = workspace.Dir("a/b");
    fs::path changed = workspace.Dir("a\\b");
    workspace.InstallAll(original);
    fs::path program = workspace.InstallAll(changed);
    for (const run::Target& sibling : run::kTargets) {
      const fs::path name = sibling.name;
      std::string bytes = ReadBytes(changed / name);
      if (bytes.empty()) continue;  // a file of 0 bytes has no byte to change; the others do
      bytes[bytes.size() / 3] ^= 0x01;
      WriteFile(changed / name, bytes);
      SetModified(changed / name, kValidStamp);
    }

    const auto before = workspace.Contents();
    Outcome run =
        Start(LaunchOf({program.string()}, programThere ? workspace.Dir("work") : changed));
    EXPECT_EQ(run.out, "");
    const std::string which = programThere ? "the program's folder" : "the current folder";
    EXPECT_EQ(run.err, "VARNHOLT.EXE: " + which + " has no DOS name that leads back to it: " +
                           (programThere ? program.string() : changed.string()) + "\n");
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(workspace.Contents() == before) << "no file changed";
  }
}

// A report that cannot be written (a full disk, a broken device) is said once on the standard
// error and ends the run with exit code 5, whatever the run's own outcome; a reader that went away
// before the report was written is the user's choice and keeps the run's own exit code, silent.
TEST(PackageRun, ReportThatCannotBeWrittenIsSaidOnceAndEndsWithExitCodeFive) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string lost =
      std::string("VARNHOLT.EXE: cannot write the report: ") + std::strerror(ENOSPC) + "\n";
  struct Case {
    const char* what;
    bool refused;
    const char* outputFile;
    bool readerGone;
    std::string err;
    int exitCode;
  };
  const Case cases[] = {
      {"verified, onto a full disk", false, "/dev/full", false, lost, 5},
      {"refused, onto a full disk", true, "/dev/full", false, lost, 5},
      {"verified, into a pipe nobody reads", false, "", true, "", 0},
      {"refused, into a pipe nobody reads", true, "", true, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace workspace;
    fs::path dir = workspace.Dir("pkg");
    workspace.InstallSiblings(dir);
    // Under another name the program does not find its own file and refuses (exit code 1).
    fs::path program = workspace.InstallProgram(dir, c.refused ? "CHECK.EXE" : "VARNHOLT.EXE");
    Launch launch = LaunchOf({program.string()}, dir);
    launch.outputFile = c.outputFile;
    launch.readerGone = c.readerGone;
    Outcome run = Start(launch);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
  }
}

TEST(PackageRun, LowerCaseNamesOnDiskAreFound) {
  Workspace workspace;
  fs::path dir = workspace.Dir("pkg");
  workspace.InstallSiblings(dir);
  fs::path program = workspace.InstallProgram(dir, "varnholt.exe");
  // In turn: all in lower case, only the first letter upper case, the extension alone upper case.
  for (int i = 0; i < run::kSiblingCount; ++i) {
    std::string name = SiblingName(i);
    const std::size_t dot = name.find('.');
    for (std::size_t c = 0; c < name.size(); ++c) {
      const bool upper = (i % 3 == 1 && c == 0) || (i % 3 == 2 && c > dot);
      if (!upper) name[c] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[c])));
    }
    fs::rename(dir / SiblingName(i), dir / name);
  }

  Outcome run = RunChecked(workspace, LaunchOf({program.string()}, dir));
  EXPECT_EQ(run.out, AllVerified(dir).Piped(true)) << "reported under the names it looked for";
  EXPECT_EQ(run.exitCode, 0);
}

// A directory and a FIFO under a sibling's name are no file: the lookup goes on past them, and
// nothing waits for a writer of the FIFO.
TEST(PackageRun, DirectoryAndFifoUnderASiblingsNameArePassedOver) {
  for (bool realFilesElsewhere : {true, false}) {
    SCOPED_TRACE(realFilesElsewhere ? "real files in the program's directory" : "no real files");
    Workspace workspace;
    fs::path package = workspace.Dir("pkg");
    fs::path program = workspace.InstallAll(package);
    fs::path start = realFilesElsewhere ? workspace.Dir("work") : package;
    // A directory under the first row's name, a FIFO under the second's.
    fs::remove(start / SiblingName(0));
    fs::remove(start / SiblingName(1));
    fs::create_directory(start / SiblingName(0));
    ASSERT_EQ(::mkfifo((start / SiblingName(1)).c_str(), 0644), 0);

    Outcome run = RunChecked(workspace, LaunchOf({program.string()}, start));
    const Screen expected =
        realFilesElsewhere ? AllVerified(package) : ReportOf(package, {{0, ""}, {1, ""}});
    EXPECT_EQ(run.out, expected.Piped(true));
    EXPECT_EQ(run.exitCode, 0);
  }
}

// A read-only sibling, also one reached through a symbolic link to a file outside the package,
// and (as root) one of another owner: each is verified, and no mode changes (RunChecked).
TEST(PackageRun, ReadOnlySiblingIsVerifiedAndKeepsItsMode) {
  Workspace workspace;
  fs::path dir = workspace.Dir("pkg");
  fs::path program = workspace.InstallAll(dir);
  // The first row read-only; the file around the window a link to a read-only file.
  const char* const readOnly = SiblingName(0);
  const char* const linked = SiblingName(run::kWindowedTarget);
  fs::permissions(dir / readOnly, fs::perms(0444));
  fs::path outside = workspace.Dir("elsewhere") / "original.exe";
  fs::rename(dir / linked, outside);
  fs::permissions(outside, fs::perms(0444));
  fs::create_symlink(outside, dir / linked);

  Outcome run = RunChecked(workspace, LaunchOf({program.string()}, dir));
  EXPECT_EQ(run.out, AllVerified(dir).Piped(true));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(fs::status(dir / readOnly).permissions(), fs::perms(0444));
  EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0444));
}

// The same read-only file, owned by root, while the program runs as nobody: the run's view takes
// the attribute away as for any other file, and the file is verified.
TEST(PackageRun, ReadOnlySiblingOfAnotherUserIsVerified) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
  if (::getpwnam("nobody") == nullptr || ::getgrnam("nogroup") == nullptr)
    GTEST_SKIP() << "no user nobody or group nogroup";
  Workspace workspace;
  fs::path dir = workspace.Dir("pkg");
  fs::path program = workspace.InstallAll(dir);
  for (const fs::path& open : {workspace.Root(), dir}) fs::permissions(open, fs::perms(0755));
  fs::permissions(dir / SiblingName(1), fs::perms(0444));

  Outcome run =
      RunChecked(workspace, LaunchOf({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                      "--clear-groups", "--", program.string()},
                                     dir));
  EXPECT_EQ(run.out, AllVerified(dir).Piped(true));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(fs::status(dir / SiblingName(1)).permissions(), fs::perms(0444));
}

// The shipped program in a root that holds nothing but the package folder (no /etc, no /proc, no
// zoneinfo, no C library), run as a user who owns none of it, with no TZ: started by its full
// name, and through a symbolic link at the root, whose target's folder is the program's folder.
TEST(PackageRun, RunsInAnEmptyRootAsAnotherUser) {
  if (!VARNHOLT_PROGRAM_STATIC)
    GTEST_SKIP() << "the sanitizers' program needs the system's libraries";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to change the root and the user";
  if (::access("/usr/sbin/chroot", X_OK) != 0) GTEST_SKIP() << "no chroot";
  if (::getpwnam("nobody") == nullptr || ::getgrnam("nogroup") == nullptr)
    GTEST_SKIP() << "no user nobody or group nogroup";
  for (const char* started : {"/pkg/VARNHOLT.EXE", "/VARNHOLT.EXE"}) {
    SCOPED_TRACE(started);
    Workspace workspace;
    fs::path dir = workspace.Dir("pkg");
    workspace.InstallAll(dir);
    fs::create_symlink("pkg/VARNHOLT.EXE", workspace.Root() / "VARNHOLT.EXE");
    for (const fs::path& open : {workspace.Root(), dir}) fs::permissions(open, fs::perms(0755));
    Launch launch = LaunchOf(
        {"/usr/sbin/chroot", "--userspec=nobody:nogroup", workspace.Root().string(), started}, dir);
    launch.zone = "";

    Outcome run = RunChecked(workspace, launch);
    EXPECT_EQ(run.out, AllVerified("/pkg").Piped(true));
    EXPECT_EQ(run.exitCode, 0);
  }
}

// 2016-12-31 23:59:60 in the zone that counts leap seconds: the stamp's seconds field is 30.
// The zone's leap seconds are the system's C library's to count: musl counts none (the README says
// so), so this is the host build's own program, linked with the system's C library (the shipped
// one, or the one beside it where the shipped program is linked with musl).
const fs::path kSystemLibraryProgram = VARNHOLT_SYSTEM_LIBRARY_PROGRAM;

TEST(PackageRun, StampInALeapSecondFailsLevelThree) {
  if (::access("/usr/share/zoneinfo/right/UTC", R_OK) != 0)
    GTEST_SKIP() << "no zoneinfo right/UTC on this machine";
  constexpr std::time_t kLeapSecond = 1483228826;
  for (bool ownFile : {false, true}) {
    SCOPED_TRACE(ownFile ? "the program's own file" : SiblingName(1));
    Workspace workspace;
    fs::path dir = workspace.Dir("pkg");
    fs::path program = workspace.InstallAll(dir, kSystemLibraryProgram);
    SetModified(ownFile ? program : dir / SiblingName(1), kLeapSecond);
    Launch launch = LaunchOf({program.string()}, dir);
    launch.zone = "right/UTC";

    Outcome run = RunChecked(workspace, launch);
    Screen expected;
    if (ownFile)
      expected.ModifiedRefusal();
    else
      expected = ReportOf(dir, {{1, {Screen::kMark, Screen::kMark, 'X'}}});
    EXPECT_EQ(run.out, expected.Piped(true));
    EXPECT_EQ(run.exitCode, ownFile ? 1 : 0);
  }
}

}  // namespace
}  // namespace e2e
