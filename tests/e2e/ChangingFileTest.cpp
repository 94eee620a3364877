// A sibling file that another program writes while the run reads it, or puts another file under
// its name while the run looks it up and opens it. The whole run of the host program runs in a
// child of the test (the core over the POSIX backend, as VARNHOLT.EXE links them), its report
// into a pipe. The test binary is linked with the backend's reads and the calls that name a path
// wrapped (-Wl,--wrap=pread, stat, lstat, open, opendir), so that the writer of a case acts right
// after a chosen read of its file (between two pieces of a pass), and the replacer right before
// a chosen call on a name, without timing; and with fstat wrapped, so that the check after a pass
// that its file did not change can fail.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/posix/Host.h"
#include "run/IntegrityConstants.h"
#include "run/Program.h"
#include "tests/e2e/ProgramRun.h"

extern char** environ;

extern "C" int __real_fstat(int fd, struct stat* info);

namespace {

// One byte of a file and the value it is given.
struct Poke {
  off_t offset;
  char value;
};

// The writer of the run in the child: after the `afterRead`-th read of the file `inode` it
// writes the pokes into the file at `path`, once, and puts the modification time back when
// `keepModified` is set (as touch -r, cp -p and rsync -t do). No writer when afterRead is 0.
struct Writer {
  ino_t inode = 0;
  std::string path;
  int afterRead = 0;
  std::vector<Poke> pokes;
  bool keepModified = false;
  int reads = 0;
};
Writer writer;

// The failure of the check after a pass: the first fstat of the file `inode` after a read of it
// fails with `error` (0: none).
struct CheckFailure {
  ino_t inode = 0;
  int error = 0;
  bool read = false;
};
CheckFailure checkFailure;

void Write(const std::string& path, const std::vector<Poke>& pokes, bool keepModified = false) {
  int fd = ::open(path.c_str(), O_WRONLY);
  struct stat info;
  if (fd < 0 || __real_fstat(fd, &info) != 0) std::abort();
  for (const Poke& poke : pokes)
    if (::pwrite(fd, &poke.value, 1, poke.offset) != 1) std::abort();
  const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
  if (keepModified && ::futimens(fd, times) != 0) std::abort();
  ::close(fd);
}

}  // namespace

extern "C" ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);

extern "C" ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
  const ssize_t got = __real_pread(fd, buffer, count, offset);
  struct stat info;
  if (__real_fstat(fd, &info) != 0) return got;
  if (info.st_ino == checkFailure.inode) checkFailure.read = true;
  if (writer.afterRead > 0 && info.st_ino == writer.inode && ++writer.reads == writer.afterRead)
    Write(writer.path, writer.pokes, writer.keepModified);
  return got;
}

extern "C" int __wrap_fstat(int fd, struct stat* info) {
  const int result = __real_fstat(fd, info);
  if (result == 0 && checkFailure.error != 0 && checkFailure.read &&
      info->st_ino == checkFailure.inode) {
    errno = checkFailure.error;
    checkFailure = {};
    return -1;
  }
  return result;
}

namespace {

// The replacer of the run in the child: a file under a name, swapped with another by
// renameat2(RENAME_EXCHANGE) (a folder with another folder, or a file with a symbolic link),
// is in one of two states before each call that names `watched` or a path below it: bit i of
// `schedule` is the state (0: as set up, 1: swapped) for the i-th such call, and once `length`
// calls were made the state stays. `calls`, on a page that the test shares with the child,
// counts them. No replacer when `watched` is empty.
struct Replacer {
  std::string watched;
  std::string one, other;  // the two names that a swap exchanges
  unsigned schedule = 0;
  int length = 0;
  int state = 0;
  int* calls = nullptr;
};
Replacer replacer;

void BeforeNameCall(const char* name) {
  const std::string& watched = replacer.watched;
  if (watched.empty() || name == nullptr ||
      std::strncmp(name, watched.c_str(), watched.size()) != 0 ||
      (name[watched.size()] != '\0' && name[watched.size()] != '/'))
    return;
  const int call = (*replacer.calls)++;
  const int wanted = call < replacer.length ? (replacer.schedule >> call) & 1 : replacer.state;
  if (wanted == replacer.state) return;
  if (::renameat2(AT_FDCWD, replacer.one.c_str(), AT_FDCWD, replacer.other.c_str(),
                  RENAME_EXCHANGE) != 0)
    std::abort();
  replacer.state = wanted;
}

}  // namespace

extern "C" int __real_stat(const char* name, struct stat* info);
extern "C" int __real_lstat(const char* name, struct stat* info);
extern "C" int __real_open(const char* name, int flags, ...);
extern "C" DIR* __real_opendir(const char* name);

extern "C" int __wrap_stat(const char* name, struct stat* info) {
  BeforeNameCall(name);
  return __real_stat(name, info);
}
extern "C" int __wrap_lstat(const char* name, struct stat* info) {
  BeforeNameCall(name);
  return __real_lstat(name, info);
}
extern "C" int __wrap_open(const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list more;
    va_start(more, flags);
    mode = static_cast<mode_t>(va_arg(more, int));
    va_end(more);
  }
  BeforeNameCall(name);
  return __real_open(name, flags, mode);
}
extern "C" DIR* __wrap_opendir(const char* name) {
  BeforeNameCall(name);
  return __real_opendir(name);
}

namespace {

using e2e::fs::path;

// Runs the program in a child in `dir`, with the writer and the replacer set and, when given,
// `pathValue` as PATH; returns its standard output and exit code.
std::pair<std::string, int> RunIn(const path& dir, const char* pathValue = nullptr) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out[1], 1) < 0 || ::chdir(dir.c_str()) != 0)
      ::_exit(126);
    ::close(out[0]);
    ::setenv("LC_ALL", "C", 1);
    if (pathValue != nullptr) ::setenv("PATH", pathValue, 1);
    posix::CatchSignals();
    posix::StartHost(environ);
    run::ProgramMain();  // ends the child through dos::Terminate
  }
  ::close(out[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The piece of the head that the pass reads first: the largest work buffer.
constexpr off_t kFirstPiece = run::kLargestWorkBuffer;

// The name of the row of the target table that is covered around the window.
std::string WindowedName() {
  for (const run::Target& target : run::kTargets)
    if (target.coverage == run::Coverage::kAroundTheWindow) return target.name;
  return "";
}

// The name of the longest whole-file sibling of the mastered package, "" when every one is
// empty: a pass reads an empty file with no host read, so no writer can act between its reads.
std::string LongestWholeFileName() {
  std::string name;
  std::size_t longest = 0;
  for (const run::Target& target : run::kTargets) {
    const std::size_t size = e2e::ReadBytes(e2e::kPackage / target.name).size();
    if (target.coverage == run::Coverage::kWholeFile && size > longest) {
      name = target.name;
      longest = size;
    }
  }
  return name;
}

// The package's siblings in the workspace's folder "pkg", and in place of the program's own file
// one of its stored size (the run in the child is the program itself, which only checks that size).
path InstallPackage(const e2e::Workspace& workspace) {
  const path dir = workspace.Dir("pkg");
  workspace.InstallSiblings(dir);
  e2e::WriteFile(dir / "VARNHOLT.EXE",
                 std::string(static_cast<std::size_t>(integrity::StoredOwnSize()), 'M'));
  e2e::SetModified(dir / "VARNHOLT.EXE", e2e::kValidStamp);
  return dir;
}

TEST(ChangingFile, AFileWrittenWhileItsPassReadsItFailsLevelTwo) {
  const std::string windowed = WindowedName();
  const std::string whole = LongestWholeFileName();
  const std::string bytes = e2e::ReadBytes(e2e::kPackage / windowed);
  // The package is mastered with the windowed file at least TailStart bytes long, so its window
  // and the head before it are always there.
  ASSERT_GT(bytes.size(), static_cast<std::size_t>(run::HeadLength)) << "the mastered package";
  // Two bytes of the file around the window: one in the first piece of the head, one in a later
  // piece.
  const off_t early = 1000;
  const off_t late = kFirstPiece + 1000;
  auto flipped = [&](off_t offset) { return static_cast<char>(~bytes[offset]); };
  // The file's times before the run: set to a past stamp, or to the moment itself, so that a
  // write during the run falls within the same second as the last change before it.
  enum class Times { kPast, kNow };
  struct Case {
    const char* what;
    std::string file;
    std::vector<Poke> before;  // written before the run
    int afterRead;             // the writer acts after this read of the file (0: none)
    std::vector<Poke> pokes;
    bool changes;  // whether the writer changes the file during the run
    Times times = Times::kPast;
    bool keepModified = false;  // the writer puts the modification time back
  };
  std::vector<Case> cases = {
      {"no writer", windowed, {}, 0, {}, false},
      // The file is the mastered one at no moment, but each piece was read while it held the
      // mastered bytes: the Crc is the mastered one.
      {"two bytes changed in turn between the first two pieces",
       windowed,
       {{late, flipped(late)}},
       1,
       {{late, bytes[late]}, {early, flipped(early)}},
       true},
      {"a byte of the window written between two pieces",
       windowed,
       {},
       1,
       {{run::HeadLength, flipped(run::HeadLength)}},
       true},
      // Only the change time tells.
      {"a byte of the window written and the modification time put back",
       windowed,
       {},
       1,
       {{run::HeadLength, flipped(run::HeadLength)}},
       true,
       Times::kPast,
       true},
      // Only the fractions of the second tell.
      {"a byte of the window written within the second of the last change",
       windowed,
       {},
       1,
       {{run::HeadLength, flipped(run::HeadLength)}},
       true,
       Times::kNow},
  };
  if (!whole.empty())
    cases.push_back(
        {"a whole-file sibling written after its one read", whole, {}, 1, {{0, 'Z'}}, true});
  const auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Workspace workspace;
    const path dir = InstallPackage(workspace);
    const path file = dir / c.file;
    std::string out;
    int exitCode = -1;
    // A run in which the host's times cannot tell the change as the case means it (the write in
    // the same tick of the clock as the change before it, or the second turned between them) is
    // run again, on the file set up afresh.
    bool told = false;
    for (int attempt = 0; attempt < 5 && !told; ++attempt) {
      std::filesystem::copy_file(e2e::kPackage / c.file, file,
                                 std::filesystem::copy_options::overwrite_existing);
      Write(file.string(), c.before);
      if (c.times == Times::kNow)
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0);
      else
        e2e::SetModified(file, e2e::kValidStamp);
      struct stat info;
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      writer = {info.st_ino, file.string(), c.afterRead, c.pokes, c.keepModified, 0};
      std::tie(out, exitCode) = RunIn(dir);
      struct stat now;
      ASSERT_EQ(::stat(file.c_str(), &now), 0);
      if (c.keepModified) {
        ASSERT_TRUE(same(now.st_mtim, info.st_mtim)) << "the writer's restore";
      }
      const bool changed = !same(now.st_ctim, info.st_ctim) || !same(now.st_mtim, info.st_mtim);
      const bool sameSecond =
          now.st_ctim.tv_sec == info.st_ctim.tv_sec && now.st_mtim.tv_sec == info.st_mtim.tv_sec;
      told = !c.changes || (changed && (c.times == Times::kPast || sameSecond));
    }
    ASSERT_TRUE(told) << "no run in which the host's times tell the change";
    e2e::Screen expected;
    expected.Banner();
    for (const run::Target& sibling : run::kTargets) {
      const std::string marks = c.changes && c.file == sibling.name
                                    ? std::string{e2e::Screen::kMark, 'X', e2e::Screen::kMark}
                                    : std::string(3, e2e::Screen::kMark);
      expected.Block(e2e::Dos(dir, sibling.name), marks);
    }
    EXPECT_EQ(out, expected.Piped(false));
    EXPECT_EQ(exitCode, 0);
  }
}

// A sibling found along PATH whose file is replaced under its name while the run looks it up and
// opens it: the PATH folder swapped with another folder (RENAME_EXCHANGE), or the file swapped
// with a symbolic link. One of the two files has one covered byte changed (the mastered size),
// the other the mastered bytes and one byte more: neither is the mastered file, so the file is
// never verified, whichever of them each open finds. Each case is run with every order of the
// two states over the calls on the name (all that a concurrent replacer can bring about, as each
// call sees the one state or the other), and each shows the sibling not found, failing a level,
// or the run ended with the file-access error report of its open.
TEST(ChangingFile, AFileReplacedUnderItsNameIsNeverVerified) {
  constexpr int kLength = 7;  // the calls that a schedule orders; a run makes fewer
  static int* const shared = static_cast<int*>(
      ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  enum class Swap { kFolder, kLink };
  for (const run::Target& target : run::kTargets) {
    const std::string bytes = e2e::ReadBytes(e2e::kPackage / target.name);
    if (bytes.empty()) continue;  // no covered byte to change
    for (Swap swap : {Swap::kFolder, Swap::kLink}) {
      SCOPED_TRACE(std::string(target.name) +
                   (swap == Swap::kFolder ? ", folder swapped" : ", link swapped"));
      e2e::Workspace workspace;
      const path dir = workspace.Dir("pkg");
      const path on = workspace.Dir("on");  // the folder on PATH
      const path off = workspace.Dir("off");
      for (const run::Target& sibling : run::kTargets)
        if (std::strcmp(sibling.name, target.name) != 0) {
          std::filesystem::copy_file(e2e::kPackage / sibling.name, dir / sibling.name);
          e2e::SetModified(dir / sibling.name, e2e::kValidStamp);
        }
      e2e::WriteFile(dir / "VARNHOLT.EXE",
                     std::string(static_cast<std::size_t>(integrity::StoredOwnSize()), 'M'));
      e2e::SetModified(dir / "VARNHOLT.EXE", e2e::kValidStamp);
      std::string changed = bytes;
      changed[0] = static_cast<char>(~changed[0]);
      const path longer =
          swap == Swap::kFolder ? off / target.name : workspace.Dir("far") / target.name;
      e2e::WriteFile(on / target.name, changed);
      e2e::WriteFile(longer, bytes + 'x');
      e2e::SetModified(on / target.name, e2e::kValidStamp);
      e2e::SetModified(longer, e2e::kValidStamp);
      if (swap == Swap::kLink) std::filesystem::create_symlink(longer, off / target.name);
      replacer = {};
      replacer.one = swap == Swap::kFolder ? on.string() : (on / target.name).string();
      replacer.other = swap == Swap::kFolder ? off.string() : (off / target.name).string();

      e2e::Screen before;
      before.Banner();
      e2e::Screen after;
      bool past = false;
      for (const run::Target& sibling : run::kTargets) {
        if (std::strcmp(sibling.name, target.name) == 0)
          past = true;
        else
          (past ? after : before).Verified(e2e::Dos(dir, sibling.name));
      }
      const std::string name = e2e::Dos(on, target.name);
      std::vector<std::string> refused = {e2e::Screen().Block(name, "").Piped(false)};
      for (const char* marks : {"vvX", "vXv", "vXX", "Xvv", "XvX", "XXv", "XXX"}) {
        std::string levels = marks;
        for (char& c : levels)
          if (c == 'v') c = e2e::Screen::kMark;
        refused.push_back(e2e::Screen().Block(name, levels).Piped(false));
      }

      for (unsigned schedule = 0; schedule < (1u << kLength); ++schedule) {
        SCOPED_TRACE(testing::Message() << "schedule " << schedule);
        replacer.watched = replacer.one;
        replacer.schedule = schedule;
        replacer.length = kLength;
        replacer.state = 0;
        replacer.calls = shared;
        *shared = 0;
        const auto [out, exitCode] = RunIn(dir, on.c_str());
        replacer.watched.clear();
        ASSERT_LE(*shared, kLength) << "the schedule orders every call on the name";
        // Back to the state as set up, for the next run.
        struct stat now;
        ASSERT_EQ(::lstat((on / target.name).c_str(), &now), 0);
        if (now.st_size != static_cast<off_t>(changed.size()) || S_ISLNK(now.st_mode)) {
          ASSERT_EQ(::renameat2(AT_FDCWD, replacer.one.c_str(), AT_FDCWD, replacer.other.c_str(),
                                RENAME_EXCHANGE),
                    0);
        }

        const std::string head = before.Piped(false);
        ASSERT_EQ(out.substr(0, head.size()), head) << out;
        const std::string rest = out.substr(head.size());
        if (exitCode == 5) {
          EXPECT_EQ(
              rest.rfind("\nA file access error has occured!\nError while opening file.\n", 0), 0)
              << out;
          continue;
        }
        EXPECT_EQ(exitCode, 0) << out;
        const std::string tail = after.Piped(false);
        ASSERT_GE(rest.size(), tail.size()) << out;
        EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << out;
        const std::string block = rest.substr(0, rest.size() - tail.size());
        EXPECT_TRUE(std::find(refused.begin(), refused.end(), block) != refused.end())
            << "the sibling's block:\n"
            << block;
      }
    }
  }
}

// When the host cannot say after a pass whether the file stayed the same (the check's fstat
// fails), the check is a failed read: the run ends with the file-access error report and exit 5,
// after the blocks of the files before it. A device-level error (EIO) is a critical error (read
// fault); an ordinary one gives its DOS error.
TEST(ChangingFile, ACheckThatCannotBeMadeEndsTheRunWithTheReport) {
  struct Case {
    std::string file;
    int error;
    const char* dosLine;
    const char* ioLine;
  };
  std::vector<Case> cases;
  for (const run::Target& target : run::kTargets) {
    // An empty whole-file sibling is read with no host read: its check follows none.
    if (e2e::ReadBytes(e2e::kPackage / target.name).empty()) continue;
    cases.push_back({target.name, EIO, "11 - Read error", "83 - Fail on INT 24"});
    cases.push_back({target.name, ENOMEM, "0 - No error", "5 - Access denied"});
  }
  ASSERT_FALSE(cases.empty()) << "every sibling of the mastered package is empty";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + std::strerror(c.error));
    e2e::Workspace workspace;
    const path dir = InstallPackage(workspace);
    struct stat info;
    ASSERT_EQ(::stat((dir / c.file).c_str(), &info), 0);
    writer = {};
    checkFailure = {info.st_ino, c.error, false};

    const auto [out, exitCode] = RunIn(dir);
    e2e::Screen expected;
    expected.Banner();
    for (const run::Target& sibling : run::kTargets) {
      if (c.file == sibling.name) break;
      expected.Verified(e2e::Dos(dir, sibling.name));
    }
    expected.AccessError("Error while reading file.", c.dosLine, c.ioLine);
    EXPECT_EQ(out, expected.Piped(false));
    EXPECT_EQ(exitCode, 5);
  }
}

}  // namespace
