// What must hold after every whole run of the program on the virtual DOS machine, whatever the
// machine and whatever faults it injected; shared by the fault sweep and the whole-run fuzzer.
//   - the run ends through the program exit with code 0, 1, 5 or 8, and the INT 24h vector is
//     back to the one in force before the start;
//   - every critical error reached the latch's handler (never DOS's own), and it gave DOS the
//     answer that the DOS version demands: fail from DOS 3.00 on, ignore before;
//   - every screen row is one the program can print (its texts, a name row, the continuation of
//     a name that wrapped), and the last line printed fits the exit code: an exit 5 run ends
//     with the whole file-access error report, an exit 0 run prints a block for each file of
//     the target table (the screen may have scrolled the first away);
//   - the report names the operation of the program's last file call, that call's DOS error and
//     the latest critical error that the machine raised;
//   - "     File integrity verified." follows three check marks, and never stands for a file
//     that an open, read, seek or close failed on (a DOS error or a critical error), nor for
//     one that was read-only when it was last opened: that is the pass's read-write open, which
//     DOS refuses for a read-only file; and a verified file has the size it was mastered with
//     (level 1 compares the whole size, where the pass's 16-bit counts see only its low half);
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

namespace programtest {

namespace invariants {

inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

inline bool IsNumber(const std::string& text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return std::stoi(text) <= 255;
}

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

inline std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

template <std::uint16_t N>
std::string Text(const ShortString<N>& text) {
  return std::string(text.Data(), text.Length());
}

// LABEL, a number 0 to 255, " - " and the table's text for it; where the table has no text,
// any text (the row as the screen shows it, trailing blanks dropped).
inline bool IsStatusLine(const std::string& line, const std::string& label, bool critical) {
  if (!StartsWith(line, label)) return false;
  std::size_t end = label.size();
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  const std::string number = line.substr(label.size(), end - label.size());
  if (!IsNumber(number)) return false;
  const int value = std::stoi(number);
  const std::string head = label + number + " - ";
  if (critical && value <= 13)
    return line == Trimmed(head + Text(fileaccess::CriticalTexts[value]));
  if (!critical && value >= 100 && value <= 106)
    return line == Trimmed(head + Text(fileaccess::IoTexts[value - 100]));
  return StartsWith(line, Trimmed(head));
}

inline const std::string kDosErrorLabel = "DOS Error:        ";
inline const std::string kIoErrorLabel = "IOResult Errors:  ";
inline const std::string kAccessErrorTitle = "A file access error has occured!";
inline const std::string kAccessMessages[4] = {
    "Error while opening file.", "Error while closing file.", "Error while reading file.",
    "Unable to write string offset information to file."};

inline bool IsProgramLine(const vdos::Machine& m, const std::string& line) {
  if (line.empty()) return true;
  static const std::vector<std::string> fixed = [] {
    std::vector<std::string> texts = {kVerified, kModified, kMissingRow, kNoMemory,
                                      kAccessErrorTitle};
    for (const auto& t : kAccessMessages) texts.push_back(t);
    for (const auto& t : kBannerTexts) texts.push_back(t);
    for (const auto& t : kNotFoundTexts) texts.push_back(t);
    for (const auto& t : kRefusalTexts) texts.push_back(t);
    for (const auto& label : kLevelLabels) {
      texts.push_back(label + console::kCheckMark);
      texts.push_back(label + 'X');
    }
    return texts;
  }();
  for (const std::string& text : fixed)
    if (line == text) return true;
  if (StartsWith(line, kVerificationFor))
    return IsReportedName(m, line.substr(kVerificationFor.size()));
  return IsStatusLine(line, kDosErrorLabel, true) || IsStatusLine(line, kIoErrorLabel, false);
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

// One complete report block among the lines: the name row, then "     File not found!" or the
// three level rows and the verdict.
struct ScreenBlock {
  std::string name;
  bool found = false;
  bool allMarks = false;  // the three level rows end in a check mark
  std::string verdict;
};

inline std::vector<ScreenBlock> ScreenBlocks(const std::vector<std::string>& lines) {
  std::vector<ScreenBlock> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!StartsWith(lines[i], kVerificationFor)) continue;
    ScreenBlock block;
    block.name = lines[i].substr(kVerificationFor.size());
    if (i + 1 < lines.size() && lines[i + 1] == kMissingRow) {
      block.verdict = kMissingRow;
      blocks.push_back(block);
      continue;
    }
    if (i + 4 >= lines.size()) continue;
    bool levels = true;
    block.allMarks = true;
    for (int level = 0; level < 3; ++level) {
      const std::string& row = lines[i + 1 + level];
      levels = levels && StartsWith(row, kLevelLabels[level]);
      block.allMarks = block.allMarks && row == kLevelLabels[level] + console::kCheckMark;
    }
    const std::string& verdict = lines[i + 4];
    if (!levels || (verdict != kVerified && verdict != kModified)) continue;
    block.found = true;
    block.verdict = verdict;
    blocks.push_back(block);
  }
  return blocks;
}

// The answer to INT 24h that DOS must get from the latch in a DOS version: fail from 3.00 on (the
// version word taken unsigned, so 3.00 itself fails), ignore before, whatever else DOS passes.
inline std::uint8_t LatchAnswer(dos::Version version) {
  return version.Word() >= 0x0300 ? dos::kCriticalFail : dos::kCriticalIgnore;
}

inline bool FailedOnFile(const vdos::CallRecord& call) {
  const bool fileCall =
      call.service == vdos::Service::kOpen || call.service == vdos::Service::kRead ||
      call.service == vdos::Service::kSeek || call.service == vdos::Service::kClose;
  return fileCall && (call.error != 0 || call.critical);
}

// The number after a status line's label, or -1.
inline int StatusNumber(const std::string& line, const std::string& label) {
  std::size_t end = label.size();
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  const std::string number = line.substr(label.size(), end - label.size());
  return StartsWith(line, label) && IsNumber(number) ? std::stoi(number) : -1;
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

  check(code == 0 || code == 1 || code == 5 || code == runtime::kNotEnoughMemoryExit,
        "the run ends with exit code 0, 1, 5 or 8", std::to_string(code));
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

  const std::vector<std::string> screen = ScreenLines(m);
  std::size_t screenLast = screen.size();
  for (std::size_t i = 0; i < screen.size(); ++i) {
    // The top line may be the wrapped end of a name row whose start scrolled off the screen.
    const bool nameEnd = i == 0 && !screen[i].empty() && std::string("EXE").ends_with(screen[i]);
    check(IsProgramLine(m, screen[i]) || nameEnd, "every screen row is one the program prints",
          screen[i]);
    if (!screen[i].empty()) screenLast = i;
  }
  // The last line and the blocks as printed: the screen may have scrolled the first away.
  const std::vector<std::string> printed = programtest::PrintedLines(m);
  std::size_t last = printed.size();
  for (std::size_t i = 0; i < printed.size(); ++i)
    if (!printed[i].empty()) last = i;
  const std::vector<std::string>& lines = printed;
  const std::string lastLine = last < lines.size() ? lines[last] : "";
  check(lastLine == (screenLast < screen.size() ? screen[screenLast] : ""),
        "the last line printed is the last on the screen", lastLine);
  const std::vector<ScreenBlock> blocks = ScreenBlocks(lines);
  switch (code) {
    case 0:
      check(blocks.size() == static_cast<std::size_t>(run::kSiblingCount),
            "an exit 0 run prints a block for each file of the target table",
            std::to_string(blocks.size()) + " blocks");
      check(lastLine == kVerified || lastLine == kModified || lastLine == kMissingRow,
            "exit code 0 follows the last block", lastLine);
      break;
    case 1:
      check(lastLine == kRefusalTexts[4] || lastLine == kNotFoundTexts[1],
            "exit code 1 follows the refusal", lastLine);
      break;
    case 5: {
      bool whole = last >= 5 && lines[last - 5].empty() && lines[last - 4] == kAccessErrorTitle &&
                   lines[last - 2].empty() && StartsWith(lines[last - 1], kDosErrorLabel) &&
                   StartsWith(lines[last], kIoErrorLabel);
      bool message = false;
      for (const std::string& text : kAccessMessages)
        message = message || (whole && lines[last - 3] == text);
      check(whole && message, "an exit 5 run ends with the whole file-access error report",
            lastLine);
      if (whole) {
        const std::string seen = lines[last - 3] + " / " + lines[last - 1] + " / " + lastLine;
        const ReportedFailure expected = ExpectedReport(m);
        check(lines[last - 3] == expected.message,
              "the report names the operation of the program's last file call", seen);
        check(StatusNumber(lines[last - 1], kDosErrorLabel) == expected.critical,
              "the report's DOS error is the latest critical error met (0 for none)", seen);
        check(StatusNumber(lastLine, kIoErrorLabel) == expected.io,
              "the report's I/O status is the DOS error of that call", seen);
      }
      break;
    }
    default:
      check(lastLine == kNoMemory, "exit code 8 follows the memory message", lastLine);
      break;
  }

  // The blocks stand in the order of the target table.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const ScreenBlock& block = blocks[i];
    if (block.verdict != kVerified) continue;
    check(block.allMarks, "a verified block has three check marks", block.name);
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
