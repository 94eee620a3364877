// What must hold after every whole run of the program on the virtual DOS machine, whatever the
// machine and whatever faults it injected; shared by the fault sweep and the whole-run fuzzer.
// What a run printed and its exit code are held to the invariants of every machine
// (tests/support/ScreenInvariants.h: exit code 0, 1, 5 or 8, only the program's lines, the last
// line fitting the exit code, a block for each file of the target table, three check marks
// before "verified"), over the lines the console printed since the screen was last cleared (a
// report longer than the screen has scrolled its first rows away) and the screen's logical lines
// (a name that wrapped joined, the top one possibly the end of a name that scrolled off), with
// name rows that name a file of the machine. The machine's own:
//   - the run ends through the program exit, and the INT 24h vector is back to the one in force
//     before the start;
//   - every critical error reached the latch's handler (never DOS's own), and it gave DOS the
//     answer that the DOS version demands: fail from DOS 3.00 on, ignore before;
//   - the report names the operation of the program's last file call, that call's DOS error and
//     the latest critical error that the machine raised;
//   - "     File integrity verified." never stands for a file that an open, read, seek or close
//     failed on (a DOS error or a critical error), nor for one that was read-only when it was
//     last opened: that is the pass's read-write open, which DOS refuses for a read-only file;
//     and a verified file has the size it was mastered with (level 1 compares the whole size,
//     where the pass's 16-bit counts see only its low half);
//   - no file's bytes changed, and only read-only target files had their attributes changed, to
//     exactly archive only;
//   - after exit codes 0, 1 and 8 no file is left open but one whose close failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fileaccess/CheckedFile.h"
#include "fileaccess/Latch.h"
#include "platform/Console.h"
#include "platform/Dos.h"
#include "platform/ExitCodes.h"
#include "platform/virtual/Machine.h"
#include "tests/run/ProgramSupport.h"
#include "tests/run/RunSettings.h"
#include "tests/support/ScreenInvariants.h"

namespace programtest {

namespace invariants {

// A name the report can show: a sibling file's bare name, or at most 64 characters of a name
// the lookup found it under (a directory, a separator, the bare name), which names an existing
// file unless a full name was cut to 64 characters.
inline bool IsReportedName(const vdos::Machine& m, const std::string& name) {
  if (name.size() > 64) return false;
  for (const char* sibling : kSiblingNames) {
    if (name == sibling) return true;
    const std::string tail = sibling;
    if (EndsWith(name, tail)) {
      const char before = name[name.size() - tail.size() - 1];
      if (before == '\\' || before == ':') return name.size() == 64 || m.Exists(name);
    }
  }
  return false;
}

// The screen's logical lines: a row that is full to column 80 goes on in the next row.
inline std::vector<std::string> ScreenLines(const vdos::Machine& m) {
  std::vector<std::string> lines;
  bool continues = false;
  for (int r = 1; r <= vdos::kScreenRows; ++r) {
    const std::string row = m.RowText(r);
    if (continues)
      lines.back() += row;
    else
      lines.push_back(row);
    continues = row.size() == static_cast<std::size_t>(vdos::kScreenColumns);
  }
  return lines;
}

// The answer to INT 24h that DOS must get from the latch in a DOS version: fail from 3.00 on (the
// version word taken unsigned, so 3.00 itself fails), ignore before, whatever else DOS passes.
inline std::uint8_t LatchAnswer(dos::Version version) {
  return dos::GoOnAnswer(version);
}

inline bool FailedOnFile(const vdos::CallRecord& call) {
  const bool fileCall =
      call.service == vdos::Service::kOpen || call.service == vdos::Service::kRead ||
      call.service == vdos::Service::kSeek || call.service == vdos::Service::kClose;
  return fileCall && (call.error != 0 || call.critical);
}

// What the file-access error report of a run must say, from the machine's records. A checked
// operation is one open, read, seek or close, and the report follows it with no file call of
// its own: so the last such call of the run is the one reported, with its own DOS error as the
// I/O status (0 when it succeeded and only a critical error stood). A critical error stays in
// the latch until a checked operation reads it, and that read ends the run: so the one
// reported is the latest the machine raised, code 0 as 13.
struct ReportedFailure {
  std::string message;
  int critical = 0;
  int io = 0;
};

inline ReportedFailure ExpectedReport(const vdos::Machine& m) {
  ReportedFailure expected;
  for (const vdos::CallRecord& call : m.CallLog()) {
    switch (call.service) {
      case vdos::Service::kOpen:
        expected.message = kAccessMessages[0];
        break;
      case vdos::Service::kClose:
        expected.message = kAccessMessages[1];
        break;
      case vdos::Service::kRead:
        expected.message = kAccessMessages[2];
        break;
      case vdos::Service::kSeek:
        expected.message = kAccessMessages[3];
        break;
      default:
        continue;
    }
    expected.io = call.error & 0xFF;
  }
  if (!m.CriticalCalls().empty()) {
    const std::uint8_t code = m.CriticalCalls().back().code;
    expected.critical = code == 0 ? 13 : code;
  }
  return expected;
}

}  // namespace invariants

// The services by the names that failure lines and replayed cases use.
inline constexpr const char* kServiceNames[vdos::kServiceCount] = {
    "open",      "create",           "read", "seek", "close", "get-attributes", "set-attributes",
    "get-stamp", "current-directory"};

inline const char* ServiceName(vdos::Service service) {
  return kServiceNames[static_cast<std::size_t>(service)];
}

// The exit code and the screen, for the report of a broken invariant.
inline std::string RunDump(const vdos::Machine& m, int code) {
  std::string dump = "exit code " + std::to_string(code) + "\n";
  // Appended piece by piece: g++ 12 takes "|" + a temporary string for an overlapping copy.
  for (int r = 1; r <= vdos::kScreenRows; ++r) dump.append("|").append(m.RowText(r)).append("\n");
  return dump;
}

// Every invariant the run broke, each as "what must hold: what was seen"; empty when all hold.
inline std::vector<std::string> BrokenInvariants(const vdos::Machine& m, int code,
                                                 const std::vector<PlacedFile>& placed) {
  using namespace invariants;
  std::vector<std::string> broken;
  const auto check = [&](bool holds, const std::string& invariant, const std::string& seen) {
    if (!holds) broken.push_back(invariant + ": " + seen);
  };

  check(m.Terminated(), "the run ends through the program exit", "it returned");
  check(m.CriticalVectorAtExit() == vdos::Machine::InitialVector(dos::kCriticalErrorInterrupt),
        "the INT 24h vector is back at the exit", "another vector");
  const dos::Version version = m.DosVersion();
  const std::vector<vdos::CriticalCall>& criticals = m.CriticalCalls();
  for (std::size_t k = 0; k < criticals.size(); ++k) {
    const vdos::CriticalCall& call = criticals[k];
    const bool latch = m.RoutineAt(call.vector) == &fileaccess::LatchHandler;
    if (latch && call.answer == LatchAnswer(version)) continue;
    const std::string handler = latch ? "the latch" : call.dosHandler ? "DOS's own" : "another";
    check(false, "each critical error is answered by the latch, fail from DOS 3.00 on, else ignore",
          "INT 24h call " + std::to_string(k + 1) + " (code " + std::to_string(call.code) +
              ", in " + ServiceName(call.service) + ") on DOS " + std::to_string(version.major) +
              "." + std::to_string(version.minor) + ": answer " + std::to_string(call.answer) +
              " by " + handler);
    break;
  }

  if (code != 5) {
    std::set<std::uint16_t> closeFailed;
    for (const vdos::CallRecord& call : m.CallLog())
      if (call.service == vdos::Service::kClose && (call.error != 0 || call.critical))
        closeFailed.insert(call.handle);
    for (std::uint16_t handle : m.HandlesOpenAtExit())
      check(closeFailed.count(handle) == 1, "no file is left open but one whose close failed",
            "handle " + std::to_string(handle));
  }

  ShownRun run;
  run.lines = programtest::PrintedLines(m);
  run.screen = ScreenLines(m);
  run.code = code;
  run.reportedName = [&m](const std::string& name) { return IsReportedName(m, name); };
  const ShownReport shown = CheckShownRun(run, broken);
  const std::vector<ScreenBlock>& blocks = shown.blocks;
  if (code == runtime::kFileAccessExit && shown.wholeAccessReport) {
    const std::string seen = shown.message + " / " + shown.dosLine + " / " + shown.ioLine;
    const ReportedFailure expected = ExpectedReport(m);
    check(shown.message == expected.message,
          "the report names the operation of the program's last file call", seen);
    check(StatusNumber(shown.dosLine, kDosErrorLabel) == expected.critical,
          "the report's DOS error is the latest critical error met (0 for none)", seen);
    check(StatusNumber(shown.ioLine, kIoErrorLabel) == expected.io,
          "the report's I/O status is the DOS error of that call", seen);
  }

  // The blocks stand in the order of the target table.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const ScreenBlock& block = blocks[i];
    if (block.verdict != kVerified) continue;
    const std::string file = m.FullName(block.name);
    check(i < run::kSiblingCount && m.Exists(file) &&
              m.FileBytes(file).size() == static_cast<std::size_t>(integrity::kSiblings[i].size),
          "a verified file has the size it was mastered with", block.name);
    const vdos::CallRecord* lastOpen = nullptr;
    for (const vdos::CallRecord& call : m.CallLog()) {
      if (call.entry != file) continue;
      if (call.service == vdos::Service::kOpen) lastOpen = &call;
      if (FailedOnFile(call))
        broken.push_back(
            "\"File integrity verified.\" never stands for a file an operation failed on: " +
            block.name + " (" + ServiceName(call.service) + " call " + std::to_string(call.number) +
            ")");
    }
    if (lastOpen != nullptr && (lastOpen->entryAttributes & dos::kReadOnly) != 0)
      broken.push_back(
          "\"File integrity verified.\" never stands for a file read-only at its last open: " +
          block.name + " (open call " + std::to_string(lastOpen->number) + ")");
  }

  for (const PlacedFile& file : placed) {
    check(m.Exists(file.name) && m.FileBytes(file.name) == file.bytes, "no file's bytes change",
          file.name);
    const std::uint16_t now = m.AttributesOf(file.name);
    check(now == file.attributes ||
              (file.target && (file.attributes & dos::kReadOnly) != 0 && now == dos::kArchive),
          "only a read-only target file's attributes change, to archive only", file.name);
  }
  return broken;
}

}  // namespace programtest
