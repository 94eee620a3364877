// The Win32 call sweep: the test build of VARNHOLT.EXE with the backend's seam
// (tests/winrun/FailingCalls.cpp) runs under Wine in a few settings; a clean run of each traces
// every call of the seam, and then each call of each kind, at each of its occurrences in that
// run, fails in a run of its own with each Win32 error that a call of its kind can meet. After
// each run what tests/run/RunInvariants.h asks of a run on the virtual machine must hold, as far
// as a run under Wine shows it:
//   - the run ends with exit code 0, 1, 5 or 8 (a crash, an abort or a hang does not);
//   - no file changed (bytes, mode, the attributes Wine keeps);
//   - every line of the report is one the program prints, or a line of its own failures on the
//     standard error ("VARNHOLT.EXE: ..."), and the last line fits the exit code: an exit 5 run
//     ends with the whole file-access error report or says why on the standard error;
//   - a report's DOS error and I/O status are those of the failed call's error: a device error
//     (19 to 31) is its critical-error code with the I/O status of a failed (83) or a later
//     successful (0) operation, any other error no critical error and its DOS error;
//   - "File integrity verified." stands for a file with the mastered bytes at the place the report
//     names, and never for a file that a failed call could have made it false for: an open, a
//     read or a query of the file (by its name or its handle);
//   - a write error of a reader gone away (109, 232, 233) changes nothing of the run's exit code
//     and says nothing; any other write error of the report ends the run with exit code 5.
//
// All fault runs go into one Wine batch. `--every=N` runs every N-th case only (the default is
// the whole sweep; the test runs every 7th); each broken invariant is one line with its case,
// "setting/Call n error e", and `--case="setting/Call n error e"` runs that case alone and shows
// its console and its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/machines/ScenarioMachines.h"
#include "tests/run/RunInvariants.h"
#include "tools/dosrun/Cp437Table.h"
#include "tools/winrun/WinRun.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace programtest::invariants;

int every = 1;
std::string onlyCase;  // --case=NAME: that case alone

// --- What the seam traced
// -------------------------------------------------------------------------

// One call of the seam: its kind, its number among the calls of its kind, whether the seam failed
// it, and the file or folder it was about in its DOS form (a handle's: the name the call that gave
// the handle was made with); "" when it was about none.
struct TracedCall {
  std::string kind;
  unsigned number = 0;
  bool failed = false;
  std::string subject;
  std::string handle;  // the handle it was made on, or the one it gave; "" for none
};

// A Windows name in the DOS form that the report shows: without the long-path prefix, in upper
// case, each character past ASCII a '?'.
std::string DosFormOf(const std::string& name) {
  std::string form;
  std::size_t at = name.rfind("\\\\?\\", 0) == 0 ? 4 : 0;
  for (; at < name.size(); ++at) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c >= 0x80 && (c & 0xC0) == 0x80) continue;  // a UTF-8 continuation byte
    form.push_back(c >= 0x80 ? '?' : static_cast<char>(std::toupper(c)));
  }
  return form;
}

std::vector<TracedCall> ReadTrace(const fs::path& file) {
  std::vector<TracedCall> calls;
  std::map<std::string, std::string> handleNames;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::string lastName;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "gave") {
      std::string handle;
      words >> handle;
      handleNames[handle] = lastName;
      if (!calls.empty()) calls.back().handle = handle;
      continue;
    }
    TracedCall call;
    std::string state, handle;
    words >> call.number >> state >> handle;
    std::string name;
    std::getline(words >> std::ws, name);
    call.kind = kind;
    call.failed = state == "FAIL";
    if (handle != "-") call.handle = handle;
    if (name != "-")
      call.subject = DosFormOf(name);
    else if (handle != "-" && handleNames.count(handle) != 0)
      call.subject = handleNames[handle];
    lastName = name == "-" ? "" : call.subject;
    calls.push_back(call);
  }
  return calls;
}

// --- The calls and their errors
// -------------------------------------------------------------------

// The Win32 errors a call of each kind can meet, by the kind's Win32 name: a missing file or
// folder, access denied, too many open files, sharing and lock violations, a drive not ready, a
// read fault, a name too long, a parameter Windows refuses, no memory for the environment, and
// for the report's writes a pipe ended, being closed or without a reader and a full disk.
const std::map<std::string, std::vector<unsigned>>& ErrorsOfKinds() {
  static const std::map<std::string, std::vector<unsigned>> errors = {
      {"CreateFileW", {2, 3, 4, 5, 21, 32}},
      {"CloseHandle", {6, 21}},
      {"ReadFile", {5, 21, 30, 33}},
      {"GetFileInformationByHandle", {5, 21, 30}},
      {"GetFileInformationByHandleEx", {5, 21, 30}},
      {"GetFileSizeEx", {5, 21, 30}},
      {"GetFileType", {5, 21}},
      {"FindFirstFileExW", {2, 3, 5, 21}},
      {"FindNextFileW", {21, 30}},
      {"GetFullPathNameW", {206}},
      {"GetCurrentDirectoryW", {5, 21}},
      {"GetLogicalDrives", {5}},
      {"GetEnvironmentStringsW", {8}},
      {"GetModuleFileNameW", {5}},
      {"FileTimeToSystemTime", {87}},
      {"SystemTimeToTzSpecificLocalTime", {87}},
      {"GetStdHandle", {6}},
      {"WriteFile", {5, 33, 109, 112, 232, 233}},
      {"WriteConsoleW", {6}},
      {"GetConsoleMode", {6}},
      {"SetConsoleMode", {6}},
      {"GetConsoleScreenBufferInfo", {6}},
      {"SetConsoleTextAttribute", {6}},
      {"ReadConsoleOutputAttribute", {6}},
      {"FillConsoleOutputCharacterW", {6}},
      {"FillConsoleOutputAttribute", {6}},
      {"SetConsoleCursorPosition", {6}},
      {"ScrollConsoleScreenBufferW", {6}},
      {"Beep", {5}},
      {"VirtualAlloc", {8}},
  };
  return errors;
}

// The calls that tell the program what a file holds or is: its open, its reads and the queries
// on its handle. A verified file had none of them fail.
bool TellsOfTheFile(const std::string& kind) {
  static const std::set<std::string> kinds = {
      "CreateFileW",   "ReadFile",   "GetFileInformationByHandle", "GetFileInformationByHandleEx",
      "GetFileSizeEx", "GetFileType"};
  return kinds.count(kind) != 0;
}

// The calls of the console kit, which a setting fails only when it fails the console.
bool OfTheConsoleKit(const std::string& kind) {
  return kind.find("Console") != std::string::npos || kind == "Beep";
}

bool ReaderGone(unsigned error) {
  return error == 109 || error == 232 || error == 233;
}

// The DOS error of a Win32 error that is no device error, as the backend gives it
// (docs/windows-program.md): the errors DOS has by the same number keep it, 123 is 2, a bad or
// too long path is 3, everything else 5.
unsigned DosErrorOf(unsigned error) {
  switch (error) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 12:
    case 15:
      return error;
    case 123:
      return 2;
    case 161:
    case 206:
    case 267:
    case 53:
    case 67:
      return 3;
    default:
      return 5;
  }
}

// --- The settings -------------------------------------------------------------------------------

enum class Place { kCurrentFolder, kAlongPath, kFolderBeyondCodePage437 };

struct Setting {
  const char* name;
  Place place;
  bool pipe;
  bool readOnlySibling;
  // The console kit's calls are failed in this setting; they are the same in every setting with
  // a console, as the report is.
  bool failsTheConsole;
  // The program's own file one byte longer than it was built: the self-check refuses the run.
  bool ownFileLonger = false;
  int exitCode = 0;  // of the clean run
};

// The package with the program in the current folder, also with its report into a pipe (and
// there with the program's own file longer, which the self-check refuses) and with a read-only
// sibling; the siblings only along PATH (behind an entry that is no folder), the
// program started from the folder above the current one; the package in a folder whose name has
// a character that code page 437 lacks, so that its names are found again by their form.
constexpr Setting kSettings[] = {
    {"console", Place::kCurrentFolder, false, false, true},
    {"pipe", Place::kCurrentFolder, true, false, true},
    {"path", Place::kAlongPath, false, false, false},
    {"read-only", Place::kCurrentFolder, false, true, false},
    {"form", Place::kFolderBeyondCodePage437, false, false, false},
    {"refused-pipe", Place::kCurrentFolder, true, false, false, true, 1},
};

void Stamped(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to);
  e2e::SetModified(to, e2e::kValidStamp);
}

void InstallSiblings(const fs::path& folder) {
  fs::create_directories(folder);
  for (const char* name : kSiblingNames) Stamped(e2e::kPackage / name, folder / name);
}

// A case: a setting and the call to fail (none for the clean run).
struct Case {
  const Setting* setting = nullptr;
  std::string kind;  // "" for the clean run
  unsigned number = 0;
  unsigned error = 0;
  std::string Name() const {
    std::string name = setting->name;
    if (!kind.empty())
      name += "/" + kind + " " + std::to_string(number) + " error " + std::to_string(error);
    return name;
  }
};

struct PlacedRun {
  Case what;
  int run = 0;
  std::map<fs::path, scenario::HostFile> before;
};

std::map<fs::path, scenario::HostFile> Contents(const fs::path& folder) {
  std::map<fs::path, scenario::HostFile> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) contents[entry.path()] = scenario::StateOf(entry.path());
  return contents;
}

fs::path TraceFile(const winrun::Launch& launch, int run) {
  return launch.Root() / "RESULTS" / (dosrun::RunName(run) + ".CAL");
}

PlacedRun PlaceRun(winrun::Launch& launch, const Case& what) {
  PlacedRun placed{what, launch.NewRun(), {}};
  const fs::path folder = launch.Folder(placed.run);
  const std::string windowsFolder = launch.WindowsFolder(placed.run);
  std::string arguments = std::string(" CALLS=") + launch.Drive() + ":\\RESULTS\\" +
                          dosrun::RunName(placed.run) + ".CAL";
  if (!what.kind.empty())
    arguments +=
        " FAIL=" + what.kind + "," + std::to_string(what.number) + "," + std::to_string(what.error);
  winrun::RunSetup setup;
  setup.cellAttribute = scenario::kCellUnderCursor;
  setup.pipe = what.setting->pipe;
  fs::path siblings = folder;
  switch (what.setting->place) {
    case Place::kCurrentFolder:
      Stamped(e2e::kProgram, folder / "VARNHOLT.EXE");
      setup.command = "VARNHOLT.EXE" + arguments;
      break;
    case Place::kAlongPath:
      Stamped(e2e::kProgram, folder / "VARNHOLT.EXE");
      fs::create_directories(folder / "CUR");
      siblings = folder / "PDIR";
      setup.directory = "CUR";
      setup.command = "..\\VARNHOLT.EXE" + arguments;
      setup.environment = {"PATH=" + windowsFolder + "\\NOPE;" + windowsFolder + "\\PDIR"};
      break;
    case Place::kFolderBeyondCodePage437:
      siblings = folder / fs::u8path("Zł");
      fs::create_directories(siblings);
      Stamped(e2e::kProgram, siblings / "VARNHOLT.EXE");
      setup.directory = "Zł";
      setup.command = "VARNHOLT.EXE" + arguments;
      break;
  }
  InstallSiblings(siblings);
  if (what.setting->ownFileLonger) {
    const fs::path own = folder / "VARNHOLT.EXE";
    std::ofstream(own, std::ios::binary | std::ios::app) << 'x';
    e2e::SetModified(own, e2e::kValidStamp);
  }
  if (what.setting->readOnlySibling) {
    EXPECT_TRUE(winrun::SetDosAttributes(siblings / kSiblingNames[0], dos::kReadOnly));
  }
  launch.Set(placed.run, setup);
  placed.before = Contents(folder);
  return placed;
}

// --- The invariants

// Whether the program asked again, after the failed call `failed` of the trace, what an open
// tells of its file: a later open of the same name whose handle then answered the queries of the
// file's identity and of its version. The lookup's own open of a file, which the run's opens take
// when the lookup could keep it with its version, is a call that the run can do without: when it
// fails, or the version cannot be read, the run's open asks Windows itself.
bool AskedAgain(const std::vector<TracedCall>& trace, std::size_t failed) {
  const std::string& subject = trace[failed].subject;
  for (std::size_t open = failed + 1; open < trace.size(); ++open) {
    const TracedCall& call = trace[open];
    if (call.kind != "CreateFileW" || call.failed || call.subject != subject || call.handle.empty())
      continue;
    std::set<std::string> answered;
    for (std::size_t k = open + 1; k < trace.size(); ++k) {
      const TracedCall& query = trace[k];
      if (query.handle != call.handle) continue;
      if (query.kind == "CloseHandle") break;
      if (!query.failed) answered.insert(query.kind);
    }
    if (answered.count("GetFileInformationByHandle") != 0 &&
        answered.count("GetFileInformationByHandleEx") != 0)
      return true;
  }
  return false;
}
// -------------------------------------------------------------------------------

// A UTF-8 line of the plain report as code page 437, as the console would show it.
std::string Cp437Of(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t point = c;
    int length = 1;
    if (c >= 0xF0)
      point = c & 0x07, length = 4;
    else if (c >= 0xE0)
      point = c & 0x0F, length = 3;
    else if (c >= 0xC0)
      point = c & 0x1F, length = 2;
    for (int k = 1; k < length && i + k < utf8.size(); ++k)
      point = point << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    char byte = '?';
    for (int b = 0x20; b < 256; ++b)
      if (dosrun::kCp437[b] == point) byte = static_cast<char>(b);
    out.push_back(byte);
  }
  return out;
}

// The console's logical lines, a row full to column 80 joined with the next; the runner's prompt
// in the first row (`prompt` at its start), which a run that did not clear the screen leaves, is
// none of them.
std::vector<std::string> ConsoleLines(const dosrun::Result& result, const std::string& prompt) {
  std::vector<std::string> lines;
  bool continues = false;
  for (int row = StartsWith(result.RowText(1), prompt) ? 2 : 1; row <= dosrun::kRows; ++row) {
    const std::string text = result.RowText(row);
    if (continues)
      lines.back() += text;
    else
      lines.push_back(text);
    continues = text.size() == static_cast<std::size_t>(dosrun::kColumns);
  }
  return lines;
}

std::vector<std::string> PipeLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(Cp437Of(line));
  }
  return lines;
}

const std::string kOwnFailure = "VARNHOLT.EXE: ";

// The host file of a name the report shows ("T:\R01\Z?\PELTIMOR.EXE"): each component the one
// entry of its folder with that DOS form; empty when there is none or more than one.
fs::path HostFileOf(const winrun::Launch& launch, const std::string& name) {
  if (name.size() < 3 || name[0] != launch.Drive() || name.compare(1, 2, ":\\") != 0) return {};
  fs::path at = launch.Root();
  std::istringstream parts(name.substr(3));
  std::string part;
  while (std::getline(parts, part, '\\')) {
    fs::path found;
    int matches = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(at, error))
      if (DosFormOf(entry.path().filename().string()) == DosFormOf(part)) {
        found = entry.path();
        ++matches;
      }
    if (matches != 1) return {};
    at = found;
  }
  return at;
}

std::vector<std::string> BrokenInvariants(const winrun::Launch& launch, const PlacedRun& placed,
                                          const std::vector<TracedCall>& trace) {
  std::vector<std::string> broken;
  const auto check = [&](bool holds, const std::string& invariant, const std::string& seen) {
    if (!holds) broken.push_back(invariant + ": " + seen);
  };
  const dosrun::Result& r = launch.ResultOf(placed.run);
  if (!r.written || r.execError != 0) {
    broken.push_back("the run has a result: exec error " + std::to_string(r.execError));
    return broken;
  }
  const std::int64_t code = r.exitCode;
  check(Contents(launch.Folder(placed.run)) == placed.before, "no file changes", "a file did");

  const TracedCall* failed = nullptr;
  for (const TracedCall& call : trace)
    if (call.failed) failed = &call;
  const Case& what = placed.what;
  check(what.kind.empty() || failed != nullptr, "the call to fail was made", what.Name());
  // The console as the program found it (the runner's 07h and output mode), unless the failed
  // call was the one that puts its colours or its mode back at the end.
  bool putsBack = false;
  if (failed != nullptr &&
      (failed->kind == "SetConsoleTextAttribute" || failed->kind == "SetConsoleMode")) {
    putsBack = true;
    for (const TracedCall& call : trace)
      if (call.kind == failed->kind && call.number > failed->number) putsBack = false;
  }
  if (!putsBack) {
    check(r.attributeAfter == 0x07, "the console's colours are put back",
          std::to_string(r.attributeAfter));
    check(r.modeAfter == r.modeAtStart, "the console's output mode is put back",
          std::to_string(r.modeAfter) + " after " + std::to_string(r.modeAtStart));
  }

  // The report's lines and the lines of the program's own failures.
  std::vector<std::string> console = ConsoleLines(r, launch.WindowsFolder(placed.run));
  // When the console kit's first question of the console failed, the kit took the console for
  // another output and wrote plain text to it: the check mark's UTF-8 shows as the three code page
  // 437 characters of its bytes.
  if (!what.setting->pipe && failed != nullptr && failed->number == 1 &&
      (failed->kind == "GetConsoleMode" || failed->kind == "GetConsoleScreenBufferInfo"))
    for (std::string& line : console)
      for (std::size_t at; (at = line.find("\xE2\x88\x9A")) != std::string::npos;)
        line.replace(at, 3, 1, static_cast<char>(console::kCheckMark));
  std::vector<std::string> lines =
      what.setting->pipe ? PipeLines(launch.Output(placed.run)) : console;
  bool saidOnStandardError = false;
  bool reportCut = false;  // the program says its report could not be written
  for (const std::string& line : console) {
    saidOnStandardError = saidOnStandardError || StartsWith(line, kOwnFailure);
    reportCut = reportCut || StartsWith(line, kOwnFailure + "cannot write the report: ");
  }
  // A name row shows a sibling's bare name (a file not found) or the full name of a file there.
  const NameCheck reportedName = [&](const std::string& name) {
    for (const char* sibling : kSiblingNames)
      if (name == sibling) return true;
    return !HostFileOf(launch, name).empty();
  };
  std::vector<std::string> report;
  for (const std::string& line : lines)
    if (!StartsWith(line, kOwnFailure)) report.push_back(line);
  while (!report.empty() && report.back().empty()) report.pop_back();
  // A report that could not be written may stop in the middle of its last line.
  if (reportCut && !report.empty()) report.pop_back();
  std::vector<ScreenBlock> blocks = ScreenBlocks(report);

  if (what.kind == "WriteFile" && failed != nullptr) {
    // The rest of the report is dropped: only the exit code and the standard error tell.
    for (const std::string& line : report)
      check(IsProgramLine(line, reportedName), "every line printed is one the program prints",
            line);
    if (ReaderGone(what.error)) {
      check(code == what.setting->exitCode, "a reader gone away leaves the run's exit code",
            std::to_string(code));
      check(!saidOnStandardError, "a reader gone away is said nowhere", "a line on the console");
    } else {
      check(code == runtime::kFileAccessExit,
            "a report that could not be written ends with exit code 5", std::to_string(code));
      check(saidOnStandardError, "a report that could not be written says so on the standard error",
            "nothing said");
    }
  } else {
    ShownRun run;
    run.lines = report;
    run.code = static_cast<int>(code);
    run.reportedName = reportedName;
    run.failureSaidElsewhere = saidOnStandardError;
    const ShownReport shown = CheckShownRun(run, broken);
    blocks = shown.blocks;
    if (code == runtime::kFileAccessExit && shown.wholeAccessReport && failed != nullptr) {
      const int critical = StatusNumber(shown.dosLine, kDosErrorLabel);
      const int io = StatusNumber(shown.ioLine, kIoErrorLabel);
      const std::string seen = shown.dosLine + " / " + shown.ioLine;
      // A failed query of a read-only sibling's attributes leaves it read-only, and the pass's
      // read-write open is then refused, as on DOS: that refusal is the operation reported.
      const bool refusedReadOnly = what.setting->readOnlySibling && io == 5;
      if (what.error >= 19 && what.error <= 31) {
        const int expected = what.error == 19 ? 13 : static_cast<int>(what.error - 19);
        check(critical == expected && (io == 83 || io == 0 || refusedReadOnly),
              "a device error is reported as its critical error", seen);
      } else {
        check(critical == 0 && (io == static_cast<int>(DosErrorOf(what.error)) || refusedReadOnly),
              "any other error is reported as its DOS error", seen);
      }
    }
  }

  for (const ScreenBlock& block : blocks) {
    if (block.verdict != kVerified) continue;
    const fs::path file = HostFileOf(launch, block.name);
    // A sibling of the package may be mastered empty: the name tells a sibling, not its bytes.
    std::optional<std::string> mastered;
    for (const char* name : kSiblingNames)
      if (EndsWith(block.name, std::string("\\") + name))
        mastered = hostfiles::ReadBytes(e2e::kPackage / name);
    check(!file.empty() && mastered && hostfiles::ReadBytes(file) == *mastered,
          "a verified file has the mastered bytes at the place the report names", block.name);
    for (std::size_t i = 0; i < trace.size(); ++i) {
      const TracedCall& call = trace[i];
      if (call.failed && TellsOfTheFile(call.kind) && call.subject == DosFormOf(block.name) &&
          !AskedAgain(trace, i))
        broken.push_back(
            "\"File integrity verified.\" never stands for a file a failed call told of: " +
            block.name + " (" + call.kind + " " + std::to_string(call.number) + ")");
    }
  }
  return broken;
}

std::string Dump(const winrun::Launch& launch, const PlacedRun& placed) {
  const dosrun::Result& r = launch.ResultOf(placed.run);
  std::string dump = "exit code " + std::to_string(r.exitCode) + ", console mode " +
                     std::to_string(r.modeAtStart) + " at the start, " +
                     std::to_string(r.modeAfter) + " after\n";
  // Appended piece by piece: g++ 12 takes "|" + a temporary string for an overlapping copy.
  for (int row = 1; row <= dosrun::kRows; ++row)
    dump.append("|").append(r.RowText(row)).append("\n");
  if (placed.what.setting->pipe) dump += "output:\n" + launch.Output(placed.run);
  return dump;
}

// --- The sweep
// ------------------------------------------------------------------------------------

TEST(Win32CallSweep, EveryCallOfARunFailsInTurnAndEveryRunKeepsTheInvariants) {
  // The clean runs: each setting once, with the calls traced.
  winrun::Launch clean(VARNHOLT_WIN_RUNNER, winrun::BuildWine());
  std::vector<PlacedRun> cleanRuns;
  for (const Setting& setting : kSettings)
    cleanRuns.push_back(PlaceRun(clean, {&setting, "", 0, 0}));
  ASSERT_TRUE(clean.Start()) << clean.Log();
  std::cout << "clean runs: one Wine batch of " << cleanRuns.size()
            << " runs: " << clean.Elapsed().count() << " ms\n";

  std::vector<Case> cases;
  for (const PlacedRun& placed : cleanRuns) {
    const std::vector<TracedCall> trace = ReadTrace(TraceFile(clean, placed.run));
    ASSERT_FALSE(trace.empty()) << placed.what.Name() << ": no call traced\n" << clean.Log();
    const dosrun::Result& r = clean.ResultOf(placed.run);
    ASSERT_EQ(r.exitCode, placed.what.setting->exitCode) << placed.what.Name() << "\n"
                                                         << Dump(clean, placed);
    for (const std::string& line : BrokenInvariants(clean, placed, trace))
      ADD_FAILURE() << placed.what.Name() << ": " << line << "\n" << Dump(clean, placed);
    std::map<std::string, unsigned> counts;
    for (const TracedCall& call : trace)
      counts[call.kind] = std::max(counts[call.kind], call.number);
    std::cout << placed.what.Name() << ":";
    for (const auto& [kind, count] : counts) {
      std::cout << " " << kind << " " << count;
      const auto errors = ErrorsOfKinds().find(kind);
      ASSERT_NE(errors, ErrorsOfKinds().end()) << kind << " has no errors in the sweep's table";
      if (OfTheConsoleKit(kind) && !placed.what.setting->failsTheConsole) continue;
      for (unsigned number = 1; number <= count; ++number)
        for (unsigned error : errors->second)
          cases.push_back({placed.what.setting, kind, number, error});
    }
    std::cout << "\n";
  }

  winrun::Launch faults(VARNHOLT_WIN_RUNNER, winrun::BuildWine());
  std::vector<PlacedRun> runs;
  for (std::size_t i = 0; i < cases.size(); ++i)
    // A sample keeps every failed write of the report, whose errors each have a rule of their own.
    if (onlyCase.empty() ? i % static_cast<std::size_t>(every) == 0 || cases[i].kind == "WriteFile"
                         : cases[i].Name() == onlyCase)
      runs.push_back(PlaceRun(faults, cases[i]));
  ASSERT_FALSE(runs.empty()) << "no case is named " << onlyCase;
  ASSERT_TRUE(faults.Start(std::chrono::seconds(280))) << faults.Log();
  std::cout << "fault runs: " << runs.size() << " of " << cases.size()
            << " cases, one Wine batch: " << faults.Elapsed().count() << " ms\n";
  for (const PlacedRun& placed : runs) {
    const std::vector<std::string> broken =
        BrokenInvariants(faults, placed, ReadTrace(TraceFile(faults, placed.run)));
    for (const std::string& line : broken) ADD_FAILURE() << placed.what.Name() << ": " << line;
    if (!broken.empty() || !onlyCase.empty())
      std::cout << placed.what.Name() << "\n" << Dump(faults, placed);
    if (!onlyCase.empty())
      std::cout << "calls:\n" << hostfiles::ReadBytes(TraceFile(faults, placed.run));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--every=", 0) == 0)
      every = std::max(1, std::atoi(argv[i] + 8));
    else if (std::string(argv[i]).rfind("--case=", 0) == 0)
      onlyCase = argv[i] + 7;
  return RUN_ALL_TESTS();
}
