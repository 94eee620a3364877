// The shipped VARNHOLT.EXE under strace, every system call of a real run failed in turn. In each
// setting (where the package lies, where the run starts), a clean run of the program on the
// mastered package, traced, gives the calls the program makes after the C library's start-up
// (its first calls as long as they come in order among those of startup_probe, a program that
// does nothing linked as the program is); then each of those calls, each kind and each occurrence,
// fails in a run of its own with each error that its kind can meet (strace -e
// inject=CALL:error=E:when=N), or delivers a short count. All cases run in parallel, each in a
// fresh copy of the package. Every run must keep what every run of the program keeps
// (tests/support/ScreenInvariants.h: exit code 0, 1, 5 or 8, the program's own lines, a last line
// that fits the exit code, three marks before "verified") and these:
//   - it ends in time with an exit code (no signal), and no file below the workspace changed its
//     bytes or its mode, appeared or went;
//   - its standard error is empty, or holds the run's own failure lines and the exit code is 5;
//   - the call did fail as asked (strace marks it injected);
//   - an interrupted call (EINTR), a read of one byte and a failed call that concerns nothing of
//     the package and not the output (the signals, the C library's time-zone file) leave the run
//     as the clean one: the same report and exit code; a failed question about the output (is it
//     a terminal, a console with a speaker) leaves the report's lines as the clean run's;
//   - a file of the package that a failed call concerned (by its name or a descriptor of it) is
//     never shown verified; a failed lookup or probe of a sibling (a stat of its name, its one
//     open, the stat after that) shows it not found or ends the run with the file-access error
//     report; a failed read or check after a pass, or a failed close or seek, ends the run with
//     that report, naming that operation; a failure on the program's own file or on its name
//     (/proc/self/exe) ends the run in the self-check (refused, or the report) before any block,
//     or leaves it as the clean one;
//   - a failed lookup where there is no file leaves the run as the clean one or ends it with the
//     report;
//   - a failed call on the current folder is said on the standard error (exit 5), and memory that
//     the system does not give ends the run with the memory message (exit 8) or says so there;
//   - the report on the standard output: a write that meets a reader gone (EPIPE) ends it quietly
//     with the clean run's exit code, any other failed write is said on the standard error (exit
//     5), and what came out is the start of the clean run's report; a write that takes one byte
//     is followed by the rest.
// A broken invariant is reported with the case's strace command, which replays it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/ExitCodes.h"
#include "run/PackageLayout.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/ScreenInvariants.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using programtest::invariants::kAccessMessages;

const fs::path kStrace = VARNHOLT_STRACE;

// A program that the sweep runs: its name, its file and its startup_probe.
struct Swept {
  const char* name;
  const char* program;
  const char* probe;
};

// The host build's program and, where another one ships in its place (musl's), the shipped one.
std::vector<Swept> SweptPrograms() {
  std::vector<Swept> programs = {{"host", VARNHOLT_PROGRAM, VARNHOLT_STARTUP_PROBE}};
  if (std::string(VARNHOLT_SHIPPED_PROGRAM) != "")
    programs.push_back({VARNHOLT_SHIPPED_NAME, VARNHOLT_SHIPPED_PROGRAM, VARNHOLT_SHIPPED_PROBE});
  return programs;
}
constexpr std::chrono::seconds kDeadline{20};

// --- The trace ---------------------------------------------------------------------------------

// One system call as `strace -f -y -xx` writes it: every string in \xHH form, every descriptor
// followed by <the file it is open on>.
struct Call {
  std::string name;
  std::string line;
  std::vector<std::string> strings;      // the quoted arguments, decoded
  std::vector<std::string> descriptors;  // the files of the descriptor arguments, decoded
  std::string result;                    // what follows " = "
  std::string opened;                    // the file of a descriptor it returned
  int occurrence = 0;                    // 1 for the run's first call of this name
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads strace's form of a string from `at` (just after its opening character) up to `end`.
std::string DecodeUpTo(const std::string& text, std::size_t& at, char end) {
  std::string decoded;
  while (at < text.size() && text[at] != end) {
    if (text[at] == '\\' && at + 3 < text.size() && text[at + 1] == 'x') {
      decoded.push_back(static_cast<char>(HexDigit(text[at + 2]) * 16 + HexDigit(text[at + 3])));
      at += 4;
    } else if (text[at] == '\\' && at + 1 < text.size()) {
      const char c = text[at + 1];
      decoded.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == '0' ? '\0' : c);
      at += 2;
    } else {
      decoded.push_back(text[at++]);
    }
  }
  ++at;
  return decoded;
}

std::vector<Call> ReadTrace(const fs::path& file) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::size_t at = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t open = line.find('(', at);
    if (open == std::string::npos || line.compare(at, 3, "+++") == 0 ||
        line.compare(at, 3, "---") == 0)
      continue;
    Call call;
    call.name = line.substr(at, open - at);
    call.line = line.substr(at);
    // The result follows the closing parenthesis after blanks that align it: " = ".
    std::size_t equals = line.rfind(" = ");
    std::size_t argsEnd = line.size();
    while (equals != std::string::npos) {
      std::size_t close = equals;
      while (close > 0 && line[close - 1] == ' ') --close;
      if (close > 0 && line[close - 1] == ')') {
        argsEnd = close - 1;
        break;
      }
      equals = equals == 0 ? std::string::npos : line.rfind(" = ", equals - 1);
    }
    if (equals != std::string::npos) {
      call.result = line.substr(equals + 3);
      std::size_t at = call.result.find('<');
      if (at != std::string::npos && call.result.find(' ') > at) {
        ++at;
        call.opened = DecodeUpTo(call.result, at, '>');
      }
    }
    for (std::size_t i = open + 1; i < argsEnd;) {
      const char c = line[i++];
      if (c == '"')
        call.strings.push_back(DecodeUpTo(line, i, '"'));
      else if (c == '<')
        call.descriptors.push_back(DecodeUpTo(line, i, '>'));
    }
    call.occurrence = ++seen[call.name];
    calls.push_back(call);
  }
  return calls;
}

// The number a call returned; 0 when it returned none.
long long ResultOf(const Call& call) {
  return std::strtoll(call.result.c_str(), nullptr, 0);
}

// --- What a call concerns ----------------------------------------------------------------------

// What a call concerns: nothing of the package (the signals, the terminal query, the C library's
// own files), a file of the package, a folder of it or a name in it where the lookup finds no
// file, the current folder, the program's own name (/proc/self/exe), the report on the standard
// output, the program's memory.
enum class Subject {
  kNothing,
  kOutputKind,
  kPackageFile,
  kPackagePlace,
  kCurrentFolder,
  kOwnName,
  kOutput,
  kMemory
};

// The operation of the program that a call on a package file belongs to, as the report names it.
enum class Operation { kLookup, kOpen, kRead, kSeek, kClose };

const std::set<std::string> kPathCalls = {"open",       "openat",     "stat",      "lstat",
                                          "statx",      "newfstatat", "fstatat64", "readlink",
                                          "readlinkat", "access",     "faccessat", "faccessat2"};
const std::set<std::string> kStatCalls = {"stat",  "lstat",      "fstat",
                                          "statx", "newfstatat", "fstatat64"};

// A stat of an open descriptor (fstat, or a stat at an empty path of a descriptor).
bool IsDescriptorStat(const Call& call) {
  return kStatCalls.count(call.name) == 1 && (call.strings.empty() || call.strings[0].empty());
}

struct Concern {
  Subject subject = Subject::kNothing;
  fs::path file;  // the package file, relative to the workspace
  Operation operation = Operation::kLookup;
};

// What a call of the clean run concerns. `previous` are the clean run's calls before it.
Concern ConcernOf(const Call& call, const std::vector<Call>& previous, const fs::path& root,
                  const fs::path& current) {
  Concern concern;
  const auto inside = [&](const fs::path& path) {
    const std::string text = path.lexically_normal().string();
    return text.rfind(root.string() + "/", 0) == 0 || text == root.string();
  };
  if (call.name == "getcwd") {
    concern.subject = Subject::kCurrentFolder;
    return concern;
  }
  if (call.name == "write" || call.name == "writev") {
    concern.subject = Subject::kOutput;
    return concern;
  }
  if (call.name == "ioctl") {  // what the output is: a terminal, a console with a speaker
    concern.subject = Subject::kOutputKind;
    return concern;
  }
  if (call.name == "brk" || call.name == "mmap" || call.name == "munmap" || call.name == "mremap") {
    concern.subject = Subject::kMemory;
    return concern;
  }
  // A path argument (a relative one is taken from the descriptor of the folder before it), or
  // the file of the first descriptor argument.
  const bool descriptorStat = IsDescriptorStat(call);
  const bool byPath = kPathCalls.count(call.name) == 1 && !descriptorStat && !call.strings.empty();
  fs::path named;
  if (byPath) {
    named = call.strings[0];
    if (named.is_relative())
      named = (call.descriptors.empty() ? current : fs::path(call.descriptors[0])) / named;
  } else if (!call.descriptors.empty() && call.name != "ioctl") {
    named = call.descriptors[0];
  }
  if (byPath && named == "/proc/self/exe") {
    concern.subject = Subject::kOwnName;
    return concern;
  }
  if (named.empty() || !inside(named)) return concern;
  concern.file = named.lexically_normal().lexically_relative(root);
  if (!fs::is_regular_file(named)) {
    concern.subject = Subject::kPackagePlace;
    return concern;
  }
  concern.subject = Subject::kPackageFile;
  if (byPath) {
    concern.operation =
        call.name.find("open") != std::string::npos ? Operation::kOpen : Operation::kLookup;
  } else if (call.name == "close") {
    concern.operation = Operation::kClose;
  } else if (call.name == "lseek") {
    concern.operation = Operation::kSeek;
  } else if (descriptorStat) {
    // The stat of a descriptor right after its open is the open's; one after reads of it is
    // the check that it did not change while it was read.
    concern.operation = Operation::kRead;
    for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
      if (!it->opened.empty() && fs::path(it->opened).lexically_normal() == named) {
        concern.operation = Operation::kOpen;
        break;
      }
      if (it->name.find("read") != std::string::npos && !it->descriptors.empty() &&
          fs::path(it->descriptors[0]).lexically_normal() == named)
        break;
    }
  } else {
    concern.operation = Operation::kRead;
  }
  return concern;
}

// --- The failures of each kind of call -----------------------------------------------------------

enum class Effect { kError, kInterrupt, kCount };

struct Injection {
  std::string label;   // "EIO", "0 bytes", ...
  std::string tamper;  // strace's part after the call: "error=EIO", "retval=0", ...
  Effect effect;
};

std::vector<Injection> Errors(std::initializer_list<const char*> names) {
  std::vector<Injection> injections;
  for (const char* name : names)
    injections.push_back({name, std::string("error=") + name,
                          std::string(name) == "EINTR" ? Effect::kInterrupt : Effect::kError});
  return injections;
}

// The failures that a call of this kind can meet, with the program's arguments. `known` is false
// for a kind that has no row here: a new kind of call must be given its errors before it is swept.
std::vector<Injection> InjectionsOf(const Call& call, const std::vector<Call>& previous,
                                    bool& known) {
  known = true;
  const std::string& name = call.name;
  const bool descriptorStat = IsDescriptorStat(call);
  if (name == "exit_group" || name == "exit") return {};  // it never returns
  if (name == "rt_sigaction" || name == "rt_sigprocmask") return Errors({"EINVAL"});
  if (name == "ioctl") return Errors({"EIO"});
  if (name == "getcwd") return Errors({"ENOENT", "EACCES", "ENAMETOOLONG", "ENOMEM", "ERANGE"});
  if (descriptorStat) return Errors({"EIO", "ENOMEM", "EOVERFLOW"});
  if (kStatCalls.count(name) == 1)
    return Errors({"EIO", "EACCES", "ENOENT", "ENOMEM", "ELOOP", "ENAMETOOLONG", "EOVERFLOW"});
  if (name == "open" || name == "openat")
    return Errors({"EIO", "EACCES", "ENOENT", "EINTR", "ENOMEM", "EAGAIN", "EMFILE", "ELOOP",
                   "ENAMETOOLONG", "EOVERFLOW"});
  if (name == "readlink" || name == "readlinkat")
    return Errors({"EIO", "EACCES", "ENOENT", "ENOMEM", "ELOOP", "ENAMETOOLONG"});
  if (name == "getdents64") return Errors({"EIO", "ENOENT", "ENOMEM"});
  if (name == "lseek") return Errors({"EOVERFLOW"});
  if (name == "close") return Errors({"EIO", "EINTR"});
  if (name == "read" || name == "pread64") {
    std::vector<Injection> injections = Errors({"EIO", "EINTR", "EAGAIN"});
    injections.push_back({"0 bytes", "retval=0", Effect::kCount});
    // One byte that is the file's own, poked into the buffer: a real short read. A read at the
    // position would leave the position where it was, so only a positioned one is shortened.
    const long long got = ResultOf(call);
    if (name == "pread64" && got > 1 && call.strings.size() >= 1 && !call.strings[0].empty()) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(call.strings[0][0]));
      injections.push_back(
          {"1 byte", std::string("retval=1:poke_exit=@arg2=") + hex, Effect::kCount});
    }
    return injections;
  }
  if (name == "write" || name == "writev") {
    std::vector<Injection> injections = Errors({"EIO", "EINTR", "EAGAIN", "ENOSPC", "EPIPE"});
    // strace cannot make the system write one byte: the call takes none and says it took one,
    // so the report comes out without that byte.
    if (ResultOf(call) > 1) injections.push_back({"1 byte", "retval=1", Effect::kCount});
    return injections;
  }
  if (name == "mmap" || name == "mremap") return Errors({"ENOMEM"});
  if (name == "munmap") return {};  // it meets only EINVAL, for arguments the program never gives
  if (name == "brk") {
    // A break that cannot grow stays where it is: the call answers the current break.
    if (call.line.find("brk(NULL)") == std::string::npos) {
      for (auto it = previous.rbegin(); it != previous.rend(); ++it)
        if (it->name == "brk")
          return {{"no room",
                   "retval=" + std::to_string(std::strtoull(it->result.c_str(), nullptr, 0)),
                   Effect::kError}};
    }
    return {};
  }
  if (name == "nanosleep" || name == "clock_nanosleep") return Errors({"EINTR"});
  // Setting close-on-exec on a descriptor just opened meets only EBADF, for one not open.
  if (name == "fcntl" && call.line.find("F_SETFD") != std::string::npos) return {};
  known = false;
  return {};
}

// --- Runs ----------------------------------------------------------------------------------------

struct TracedRun {
  e2e::Outcome outcome;
  std::string trace;  // the trace of the injected call's kind
  bool changedFiles = false;
  std::string changes;
};

std::vector<std::string> StraceArguments(const std::string& traceFile, const std::string& filter,
                                         const std::string& inject) {
  std::vector<std::string> argv = {kStrace.string(), "-f", "-qq", "-y", "-xx", "-o", traceFile};
  if (!filter.empty()) argv.insert(argv.end(), {"-e", "trace=" + filter});
  if (!inject.empty()) argv.insert(argv.end(), {"-e", "inject=" + inject});
  return argv;
}

// Where a setting puts the program and the siblings (folders below the workspace), where the run
// starts, whether the siblings' folder is on PATH, whether the report goes to a terminal (a
// pseudo-terminal) instead of a pipe, and whether the first sibling has a byte changed (its size
// and stamp kept: its level 2 fails, and on a terminal its tone rings the bell and waits). The
// program is started by its full name.
struct Setting {
  const char* name;
  const char* programFolder;
  const char* siblingsFolder;
  const char* currentFolder;
  bool siblingsOnPath;
  bool terminal;
  bool changedSibling;
};

const Setting kSettings[] = {
    {"current", "pkg", "pkg", "pkg", false, false, false},
    {"program", "pkg", "pkg", "work", false, false, false},
    {"path", "pkg", "lib", "work", true, false, false},
    {"terminal", "pkg", "pkg", "pkg", false, true, false},
    {"changed", "pkg", "pkg", "pkg", false, true, true},
};

// The sibling that the setting `changed` changes: the first that has a byte.
const char* ChangedSiblingName() {
  for (const run::Target& target : run::kTargets)
    if (!e2e::ReadBytes(e2e::kPackage / target.name).empty()) return target.name;
  return nullptr;
}

// A setting's package in a workspace.
struct Placed {
  fs::path root, program, siblings, current;
  std::string pathValue;
  bool terminal = false;
  const char* changed = nullptr;  // the sibling with a byte changed
};

// Puts the package of the setting into the workspace: the siblings copied, the program copied, or
// linked to `linked` when it is given (a copy that another thread's child still has open for
// writing until its exec could not be started: ETXTBSY).
Placed Place(const e2e::Workspace& space, const Setting& setting, const fs::path& program,
             const fs::path& linked = {}) {
  Placed placed;
  placed.root = space.Root();
  placed.siblings = space.Dir(setting.siblingsFolder);
  placed.current = space.Dir(setting.currentFolder);
  space.InstallSiblings(placed.siblings);
  const char* changed = ChangedSiblingName();
  if (setting.changedSibling && changed != nullptr) {
    placed.changed = changed;
    const fs::path file = placed.siblings / changed;
    std::string bytes = e2e::ReadBytes(file);
    bytes[0] = static_cast<char>(~bytes[0]);
    e2e::WriteFile(file, bytes);
    e2e::SetModified(file, e2e::kValidStamp);
  }
  const fs::path folder = space.Dir(setting.programFolder);
  if (linked.empty()) {
    placed.program = space.InstallProgram(folder, run::kOwnName, program);
  } else {
    placed.program = folder / run::kOwnName;
    fs::create_hard_link(linked, placed.program);
  }
  placed.pathValue =
      (setting.siblingsOnPath ? placed.siblings.string() + ":" : "") + "/usr/bin:/bin";
  placed.terminal = setting.terminal;
  return placed;
}

// Runs the placed program under strace with `inject` (none when empty), its trace into
// `traceFile`; compares the workspace's files before and after.
TracedRun RunTraced(const e2e::Workspace& workspace, const Placed& placed,
                    const std::string& traceFile, const std::string& filter,
                    const std::string& inject) {
  TracedRun run;
  const auto before = workspace.Contents();
  std::vector<std::string> argv = StraceArguments(traceFile, filter, inject);
  argv.push_back(placed.program.string());
  e2e::Launch launch = e2e::LaunchOf(argv, placed.current);
  launch.path = placed.pathValue;
  // A terminal: the standard output is the slave of a pseudo-terminal, whose master the test
  // reads once the run has ended (the report fits its buffer).
  int master = -1;
  if (placed.terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave[64] = {};
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, slave, sizeof slave) != 0)
      std::abort();
    // Raw, so that the bytes come out as the program wrote them (no CR before each LF).
    const int opened = ::open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode;
    if (opened < 0 || ::tcgetattr(opened, &mode) != 0) std::abort();
    ::cfmakeraw(&mode);
    if (::tcsetattr(opened, TCSANOW, &mode) != 0) std::abort();
    ::close(opened);
    launch.outputFile = slave;
  }
  run.outcome = e2e::Start(launch, kDeadline);
  if (master >= 0) {
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;)
      run.outcome.out.append(chunk, static_cast<std::size_t>(n));
    ::close(master);
  }
  const auto after = workspace.Contents();
  for (const auto& [path, state] : before) {
    auto found = after.find(path);
    if (found == after.end() || !(found->second == state)) run.changes += path.string() + " ";
  }
  for (const auto& [path, state] : after)
    if (before.count(path) == 0) run.changes += path.string() + " (new) ";
  run.changedFiles = !run.changes.empty();
  std::ifstream in(traceFile);
  run.trace.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// The report's lines as the screen's: the check mark back as code page 437's 0xFB; on a terminal
// without its colour and clearing sequences, carriage returns and bells.
std::vector<std::string> ReportLines(const std::string& out) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !(out[i] >= '@' && out[i] <= '~')) ++i;
    } else if (out[i] == '\r' || out[i] == '\a') {
      continue;
    } else if (out.compare(i, 3, "\xE2\x88\x9A") == 0) {
      line.push_back(static_cast<char>(0xFB));
      i += 2;
    } else if (out[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(out[i]);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// --- The sweep -----------------------------------------------------------------------------------

struct Case {
  std::size_t call;  // among the clean run's calls
  Injection injection;
  std::string Inject(const Call& c) const {
    return c.name + ":" + injection.tamper + ":when=" + std::to_string(c.occurrence);
  }
};

struct Clean {
  std::vector<Call> calls;  // the program's own, after the start-up
  std::vector<Concern> concerns;
  e2e::Outcome outcome;
  fs::path root;  // the clean run's workspace
};

// The invariants that the case's run broke.
std::vector<std::string> Broken(const Clean& clean, const Case& c, const TracedRun& run,
                                const Placed& placed) {
  std::vector<std::string> broken;
  const auto check = [&](bool holds, const std::string& invariant, const std::string& seen) {
    if (!holds) broken.push_back(invariant + ": " + seen);
  };
  const Concern& concern = clean.concerns[c.call];
  const e2e::Outcome& o = run.outcome;
  // The clean run's outcome, with the names of this copy of the package.
  e2e::Outcome normal = clean.outcome;
  const std::string cleanName = e2e::DosName(clean.root), name = e2e::DosName(placed.root);
  for (std::size_t at = 0; (at = normal.out.find(cleanName, at)) != std::string::npos;
       at += name.size())
    normal.out.replace(at, cleanName.size(), name);
  check(!o.timedOut, "the run ends in time", "killed after " + std::to_string(kDeadline.count()));
  check(o.exitCode >= 0, "the run ends with an exit code", "a signal");
  check(!run.changedFiles, "no file changes, appears or goes", run.changes);
  check(run.trace.find("INJECTED") != std::string::npos, "the call failed as asked",
        "no injected call in the trace");

  bool failureLines = !o.err.empty();
  for (std::size_t at = 0; at < o.err.size();) {
    const std::size_t end = o.err.find('\n', at);
    const std::string line = o.err.substr(at, end == std::string::npos ? end : end - at);
    check(line.rfind("VARNHOLT.EXE: ", 0) == 0, "the standard error holds the run's own failures",
          line);
    at = end == std::string::npos ? o.err.size() : end + 1;
  }
  check(!failureLines || o.exitCode == runtime::kFileAccessExit,
        "a failure said on the standard error ends with exit code 5", std::to_string(o.exitCode));

  const bool output = concern.subject == Subject::kOutput;
  const std::vector<std::string> lines = ReportLines(o.out);
  programtest::ShownReport shown;
  if (!output) {
    programtest::ShownRun shownRun;
    shownRun.lines = lines;
    shownRun.code = o.exitCode;
    shownRun.reportedName = [&placed](const std::string& name) {
      // A file not found keeps its bare name.
      for (const run::Target& target : run::kTargets)
        if (name == target.name) return true;
      if (name.rfind("C:\\", 0) != 0) return false;
      std::string path = name.substr(2);
      std::replace(path.begin(), path.end(), '\\', '/');
      return fs::path(path).parent_path() == placed.siblings && fs::is_regular_file(path);
    };
    shownRun.failureSaidElsewhere = failureLines;
    shown = programtest::CheckShownRun(shownRun, broken);
  }
  // A file whose mastered bytes are not there is never shown verified, whatever failed.
  if (placed.changed != nullptr) {
    const std::string changedName = e2e::Dos(placed.siblings, placed.changed);
    for (const auto& block : shown.blocks)
      check(block.name != changedName || block.verdict != programtest::kVerified,
            "a changed file is never shown verified", block.name);
  }
  const auto sameAsClean = [&](const std::string& why) {
    check(o.out == normal.out && o.exitCode == normal.exitCode && o.err.empty(),
          why + " leaves the run as the clean one",
          "exit code " + std::to_string(o.exitCode) + ", " + std::to_string(o.out.size()) +
              " bytes of report");
  };
  const Effect effect = c.injection.effect;

  if (output) {
    check(normal.out.rfind(o.out, 0) == 0 || effect == Effect::kCount,
          "what came out is the start of the clean run's report", o.out.substr(0, 80));
    if (effect == Effect::kInterrupt) {
      sameAsClean("an interrupted write");
    } else if (effect == Effect::kCount) {
      // The byte that the call said it took and did not write.
      std::size_t offset = 0;
      for (std::size_t i = 0; i < c.call; ++i)
        if (clean.concerns[i].subject == Subject::kOutput) offset += ResultOf(clean.calls[i]);
      std::string expected = normal.out;
      if (offset < expected.size()) expected.erase(offset, 1);
      check(o.out == expected && o.exitCode == normal.exitCode && o.err.empty(),
            "a write that took one byte is followed by the rest",
            std::to_string(o.out.size()) + " bytes of report");
    } else if (c.injection.label == "EPIPE") {
      check(o.exitCode == normal.exitCode && o.err.empty(),
            "a reader gone ends the report quietly with the clean run's exit code",
            "exit code " + std::to_string(o.exitCode) + ", standard error: " + o.err);
    } else {
      check(o.exitCode == runtime::kFileAccessExit && failureLines,
            "a failed write of the report is said on the standard error with exit code 5",
            "exit code " + std::to_string(o.exitCode));
    }
    return broken;
  }
  if (effect == Effect::kInterrupt) {
    sameAsClean("an interrupted call");
    return broken;
  }
  switch (concern.subject) {
    case Subject::kNothing:
      sameAsClean("a failed call on nothing of the package");
      break;
    case Subject::kOutputKind:
      // The output taken for another kind (a pipe's plain text for a terminal's, no speaker):
      // the same report.
      check(lines == ReportLines(normal.out) && o.exitCode == normal.exitCode && o.err.empty(),
            "a failed question about the output leaves the report as the clean one's",
            "exit code " + std::to_string(o.exitCode));
      break;
    case Subject::kMemory:
      check((o.exitCode == runtime::kNotEnoughMemoryExit && !lines.empty() &&
             lines.back() == programtest::kNoMemory) ||
                (o.exitCode == runtime::kFileAccessExit && failureLines) ||
                (o.out == normal.out && o.exitCode == normal.exitCode && o.err.empty()),
            "memory the system did not give ends the run with the memory message or says so on "
            "the standard error (exit code 5), or leaves the run as the clean one",
            "exit code " + std::to_string(o.exitCode));
      break;
    case Subject::kPackagePlace:
      // A place where the lookup finds nothing: another error there is nothing found either, or
      // a critical error that the next checked operation reports.
      check((o.out == normal.out && o.exitCode == normal.exitCode && o.err.empty()) ||
                (o.exitCode == runtime::kFileAccessExit && shown.wholeAccessReport),
            "a failed lookup where nothing is found leaves the run as the clean one or ends it "
            "with the report",
            "exit code " + std::to_string(o.exitCode));
      break;
    case Subject::kOwnName:
      check((o.out == normal.out && o.exitCode == normal.exitCode && o.err.empty()) ||
                (shown.blocks.empty() &&
                 (o.exitCode == runtime::kRefusedExit || o.exitCode == runtime::kFileAccessExit)),
            "a failed call on the program's own name leaves the run as the clean one or ends it "
            "in the self-check",
            "exit code " + std::to_string(o.exitCode));
      break;
    case Subject::kCurrentFolder:
      // The C library may find the folder's name another way (glibc walks up the folders after
      // ENAMETOOLONG); else the program cannot name it and says so.
      check((o.exitCode == runtime::kFileAccessExit && failureLines) ||
                (o.out == normal.out && o.exitCode == normal.exitCode && o.err.empty()),
            "a failed call on the current folder is said on the standard error with exit code 5 "
            "or leaves the run as the clean one",
            "exit code " + std::to_string(o.exitCode));
      break;
    case Subject::kOutput:
      break;
    case Subject::kPackageFile: {
      if (c.injection.label == "1 byte") {
        sameAsClean("a read of one byte");
        break;
      }
      const std::string dosName = e2e::DosName(placed.root / concern.file);
      const bool own = concern.file.filename() == run::kOwnName;
      for (const auto& block : shown.blocks)
        check(block.name != dosName || block.verdict != programtest::kVerified,
              "a file that a failed call concerned is never shown verified", block.name);
      if (own) {
        check(shown.blocks.empty() &&
                  (o.exitCode == runtime::kRefusedExit || o.exitCode == runtime::kFileAccessExit),
              "a failure on the program's own file ends the run in the self-check",
              "exit code " + std::to_string(o.exitCode));
        break;
      }
      // The lookup and the probe of a file (its first open, which the view keeps for the later
      // ones) are no checked operations: a failure there is a file not found, or a critical
      // error that the next checked operation reports.
      if (concern.operation == Operation::kLookup || concern.operation == Operation::kOpen) {
        bool missing = false;
        for (const auto& block : shown.blocks)
          missing = missing ||
                    ((block.name == concern.file.filename().string() || block.name == dosName) &&
                     block.verdict == programtest::kMissingRow);
        check(missing || (o.exitCode == runtime::kFileAccessExit && shown.wholeAccessReport),
              "a failed lookup or probe shows the file not found or ends the run with the report",
              "exit code " + std::to_string(o.exitCode));
        break;
      }
      if (effect == Effect::kCount) break;  // a read that met the end of the file early
      const char* message = concern.operation == Operation::kOpen    ? kAccessMessages[0].c_str()
                            : concern.operation == Operation::kClose ? kAccessMessages[1].c_str()
                            : concern.operation == Operation::kRead  ? kAccessMessages[2].c_str()
                                                                     : kAccessMessages[3].c_str();
      check(o.exitCode == runtime::kFileAccessExit && shown.wholeAccessReport &&
                shown.message == message,
            std::string("a failed file operation ends the run with the report: ") + message,
            "exit code " + std::to_string(o.exitCode) + ", " + shown.message);
      break;
    }
  }
  return broken;
}

// The call as a reader takes it in: its name, which of its kind it is, what it named or was
// given, what it returned.
std::string Described(const Call& call) {
  std::string text = call.name + " #" + std::to_string(call.occurrence);
  const bool byPath =
      kPathCalls.count(call.name) == 1 && !call.strings.empty() && !call.strings[0].empty();
  if (byPath)
    text += " of \"" + call.strings[0] + "\"";
  else if (!call.descriptors.empty())
    text += " on " + call.descriptors[0];
  const std::size_t annotation = call.result.find('<');
  return text + " = " + call.result.substr(0, annotation);
}

std::string Command(const Case& c, const Call& call) {
  std::string command;
  for (const std::string& arg : StraceArguments("TRACE", call.name, c.Inject(call)))
    command += arg + " ";
  return command + "VARNHOLT.EXE";
}

// The parameters by their names, in the test listing.
void PrintTo(const Swept& swept, std::ostream* out) {
  *out << swept.name;
}
void PrintTo(const Setting& setting, std::ostream* out) {
  *out << setting.name;
}

class SystemCallSweep : public ::testing::TestWithParam<std::tuple<Swept, Setting>> {};

TEST_P(SystemCallSweep, EveryCallOfARunFailsInTurn) {
  const Swept& swept = std::get<0>(GetParam());
  const Setting& setting = std::get<1>(GetParam());
  testsupport::TempFolder traces{"vh-trace", "/tmp"};
  // The C library's start-up: the calls of a program that does nothing, but its exit.
  const std::string probeTrace = (traces.Path() / "probe").string();
  std::vector<std::string> probeArgv = StraceArguments(probeTrace, "", "");
  probeArgv.push_back(swept.probe);
  ASSERT_EQ(e2e::Start(e2e::LaunchOf(probeArgv, traces.Path()), kDeadline).exitCode, 0);
  std::vector<Call> startup = ReadTrace(probeTrace);
  ASSERT_FALSE(startup.empty());
  ASSERT_EQ(startup.back().name, "exit_group");
  startup.pop_back();

  // The clean run.
  Clean clean;
  e2e::Workspace cleanSpace;
  const Placed cleanPlaced = Place(cleanSpace, setting, swept.program);
  clean.root = cleanPlaced.root;
  const std::string cleanTrace = (traces.Path() / "clean").string();
  const TracedRun cleanRun = RunTraced(cleanSpace, cleanPlaced, cleanTrace, "", "");
  clean.outcome = cleanRun.outcome;
  ASSERT_EQ(clean.outcome.exitCode, 0) << clean.outcome.out << clean.outcome.err;
  e2e::Screen expected;
  expected.Banner();
  for (const run::Target& sibling : run::kTargets) {
    const bool changed = setting.changedSibling && sibling.name == ChangedSiblingName();
    const std::string marks = changed ? std::string{e2e::Screen::kMark, 'X', e2e::Screen::kMark}
                                      : std::string(3, e2e::Screen::kMark);
    expected.Block(e2e::Dos(cleanPlaced.siblings, sibling.name), marks);
  }
  ASSERT_EQ(clean.outcome.out, setting.terminal ? expected.OnTerminal(true) : expected.Piped(true));
  ASSERT_EQ(clean.outcome.err, "");
  const std::vector<Call> all = ReadTrace(cleanTrace);
  // The program's start-up: its first calls as long as they come, in order, among the probe's (a
  // layout may leave one out, as a relocation-only region of no whole page leaves out its
  // mprotect). The first call that the probe does not make next is the program's own.
  std::size_t own = 0;
  for (std::size_t j = 0; own < all.size() && j < startup.size(); ++j)
    if (all[own].name == startup[j].name) ++own;
  ASSERT_GT(own, 0u) << "the program's run does not start as the probe's: " << all[0].line
                     << "\nlink startup_probe as the program is linked";
  // Occurrences count from the first call, start-up included, as strace counts them.
  clean.calls.assign(all.begin() + static_cast<std::ptrdiff_t>(own), all.end());

  std::vector<Case> cases;
  std::map<std::string, int> runsByKind;
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const std::vector<Call> before(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(own + i));
    clean.concerns.push_back(ConcernOf(clean.calls[i], before, clean.root, cleanPlaced.current));
    bool known = true;
    for (const Injection& injection : InjectionsOf(clean.calls[i], before, known)) {
      cases.push_back({i, injection});
      ++runsByKind[clean.calls[i].name];
    }
    EXPECT_TRUE(known) << "no failures chosen for this kind of call: " << clean.calls[i].line;
  }

  // Every case in a fresh copy of the package, in parallel.
  std::vector<std::vector<std::string>> broken(cases.size());
  std::vector<std::string> seen(cases.size());
  std::atomic<std::size_t> next{0};
  const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (std::size_t k; (k = next++) < cases.size();) {
        const Case& c = cases[k];
        const Call& call = clean.calls[c.call];
        e2e::Workspace space;
        // What a call of the clean run concerned is the same file of this copy.
        const Placed placed = Place(space, setting, swept.program, cleanPlaced.program);
        const std::string trace = (traces.Path() / std::to_string(k)).string();
        const TracedRun run = RunTraced(space, placed, trace, call.name, c.Inject(call));
        broken[k] = Broken(clean, c, run, placed);
        if (!broken[k].empty())
          seen[k] = "exit code " + std::to_string(run.outcome.exitCode) + "\nstandard output:\n" +
                    run.outcome.out + "standard error:\n" + run.outcome.err;
      }
    });
  for (std::thread& thread : threads) thread.join();

  std::ostringstream summary;
  summary << swept.name << ", " << setting.name << ": " << cases.size() << " runs over "
          << clean.calls.size() << " calls:";
  for (const auto& [kind, runs] : runsByKind) summary << " " << kind << " " << runs;
  std::printf("%s\n", summary.str().c_str());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    if (broken[k].empty()) continue;
    const Call& call = clean.calls[cases[k].call];
    std::string what;
    for (const std::string& line : broken[k]) what += "  " + line + "\n";
    ADD_FAILURE() << Described(call) << "\n  failed with " << cases[k].injection.label << ":\n"
                  << what << "  replay in a copy of the package (" << swept.program << ", setting "
                  << setting.name << "): " << Command(cases[k], call) << "\n"
                  << seen[k];
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, SystemCallSweep,
                         ::testing::Combine(::testing::ValuesIn(SweptPrograms()),
                                            ::testing::ValuesIn(kSettings)),
                         [](const ::testing::TestParamInfo<std::tuple<Swept, Setting>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
