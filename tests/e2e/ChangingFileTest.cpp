// A sibling file that another program writes while the run reads it. The whole run of the host
// program runs in a child of the test (the core over the POSIX backend, as VARNHOLT.EXE links
// them), its report into a pipe. The test binary is linked with every pread of the backend
// wrapped (-Wl,--wrap=pread), so that the writer of a case acts right after a chosen read of its
// file: between two pieces of a pass, without timing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/Host.h"
#include "run/IntegrityConstants.h"
#include "run/Program.h"
#include "tests/e2e/ProgramRun.h"

extern char** environ;

namespace {

// One byte of a file and the value it is given.
struct Poke {
  off_t offset;
  char value;
};

// The writer of the run in the child: after the `afterRead`-th read of the file `inode` it
// writes the pokes into the file at `path`, once. No writer when afterRead is 0.
struct Writer {
  ino_t inode = 0;
  std::string path;
  int afterRead = 0;
  std::vector<Poke> pokes;
  int reads = 0;
};
Writer writer;

void Write(const std::string& path, const std::vector<Poke>& pokes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) std::abort();
  for (const Poke& poke : pokes)
    if (::pwrite(fd, &poke.value, 1, poke.offset) != 1) std::abort();
  ::close(fd);
}

}  // namespace

extern "C" ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);

extern "C" ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
  const ssize_t got = __real_pread(fd, buffer, count, offset);
  struct stat info;
  if (writer.afterRead > 0 && ::fstat(fd, &info) == 0 && info.st_ino == writer.inode &&
      ++writer.reads == writer.afterRead)
    Write(writer.path, writer.pokes);
  return got;
}

namespace {

using e2e::fs::path;

// Runs the program in a child in `dir`, with the writer set; returns its standard output and
// exit code.
std::pair<std::string, int> RunIn(const path& dir) {
  int out[2];
  if (::pipe(out) != 0) std::abort();
  const pid_t child = ::fork();
  if (child == 0) {
    int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out[1], 1) < 0 || ::chdir(dir.c_str()) != 0)
      ::_exit(126);
    ::close(out[0]);
    ::setenv("LC_ALL", "C", 1);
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
  struct Case {
    const char* what;
    std::string file;
    std::vector<Poke> before;  // written before the run
    int afterRead;             // the writer acts after this read of the file (0: none)
    std::vector<Poke> pokes;
    bool changes;  // whether the writer changes the file during the run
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
  };
  if (!whole.empty())
    cases.push_back(
        {"a whole-file sibling written after its one read", whole, {}, 1, {{0, 'Z'}}, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Workspace workspace;
    const path dir = workspace.Dir("pkg");
    workspace.InstallSiblings(dir);
    e2e::WriteFile(dir / "VARNHOLT.EXE",
                   std::string(static_cast<std::size_t>(integrity::StoredOwnSize()), 'M'));
    e2e::SetModified(dir / "VARNHOLT.EXE", e2e::kValidStamp);
    const path file = dir / c.file;
    Write(file.string(), c.before);
    e2e::SetModified(file, e2e::kValidStamp);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    writer = {info.st_ino, file.string(), c.afterRead, c.pokes, 0};

    const auto [out, exitCode] = RunIn(dir);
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

}  // namespace
