// What must hold of what a whole run of the program showed, on whatever machine it ran: its texts,
// its exit code and the last line that fits it. Shared by the invariants of the virtual machine's
// sweep and fuzzer (tests/run/RunInvariants.h), which read the lines off the machine's screen, and
// by the sweep of the host program's system calls, which reads them from its standard output.
//   - the run ends with exit code 0, 1, 5 or 8;
//   - every line is one the program can print (its texts, a name row whose name the caller
//     accepts, the status lines of the file-access error report), and the last line printed fits
//     the exit code: an exit 0 run prints a block for each file of the target table, an exit 1
//     run ends with a refusal, an exit 5 run with the whole file-access error report (unless the
//     run said its failure on the standard error instead), an exit 8 run with the memory
//     message; where the lines on a screen are not all that was printed, those on the screen are
//     program lines too, and the last of them is the last printed;
//   - "     File integrity verified." follows three check marks.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "fileaccess/CheckedFile.h"
#include "platform/Console.h"
#include "platform/ExitCodes.h"
#include "platform/ShortString.h"
#include "run/PackageLayout.h"

namespace programtest {

// The program's texts.
inline const std::string kVerificationFor = "Verification for:  ";
inline const std::string kLevelLabels[3] = {
    "     Level 1:  ", "     Level 2:  ", "     Level 3:  "};
inline const std::string kVerified = "     File integrity verified.";
inline const std::string kModified =
    "     * File appears to have received unauthorized modifications.";
inline const std::string kMissingRow = "     File not found!";
inline const std::string kBannerTexts[4] = {
    "Tamberlin Package, Version 3.1", "File integrity verification program.",
    "Copyright (c) Tamberlin Software.  All rights reserved.",
    "Made for the registered users of the Tamberlin Package."};
inline const std::string kNotFoundTexts[2] = {"Varnholt.EXE file not found on disk.",
                                              "Program aborted as a safety measure."};
inline const std::string kRefusalTexts[5] = {
    "Varnholt.EXE file appears to have received unauthorized modifications!",
    "Please replace the file with the original from the distribution",
    "diskette.  This is merely a safety precaution.  Please refer to the",
    "Tamberlin User's Guide (Quobrand.TXT file) for more information.", "Thank you!"};
inline const std::string kNoMemory = "Not enough memory to verify the package files.";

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

// The number after a status line's label, or -1.
inline int StatusNumber(const std::string& line, const std::string& label) {
  std::size_t end = label.size();
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  const std::string number = line.substr(label.size(), end - label.size());
  return StartsWith(line, label) && IsNumber(number) ? std::stoi(number) : -1;
}

inline const std::string kDosErrorLabel = "DOS Error:        ";
inline const std::string kIoErrorLabel = "IOResult Errors:  ";
inline const std::string kAccessErrorTitle = "A file access error has occured!";
inline const std::string kAccessMessages[4] = {
    "Error while opening file.", "Error while closing file.", "Error while reading file.",
    "Unable to write string offset information to file."};

// Whether a name after "Verification for:  " is one the program can show; the machine knows.
using NameCheck = std::function<bool(const std::string& name)>;

inline bool IsProgramLine(const std::string& line, const NameCheck& reportedName) {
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
  if (StartsWith(line, kVerificationFor)) return reportedName(line.substr(kVerificationFor.size()));
  return IsStatusLine(line, kDosErrorLabel, true) || IsStatusLine(line, kIoErrorLabel, false);
}

// One complete report block: the name row, then "     File not found!" or the three level rows
// and the verdict.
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

}  // namespace invariants

// What a run showed: the lines it printed (since it last cleared the screen), its exit code and
// what the machine tells of it.
struct ShownRun {
  std::vector<std::string> lines;
  // The screen's logical lines at the end (a row full to its last column joined with the next),
  // where the machine has a screen that scrolls: its first line may be the wrapped end of a name
  // row whose start scrolled off.
  std::vector<std::string> screen;
  int code = 0;
  invariants::NameCheck reportedName;
  // The run said on the standard error why it ended (a host's own failure, with exit code 5):
  // the lines need not end with the report.
  bool failureSaidElsewhere = false;
};

// What the checks found on the way, for the machine's own checks after them.
struct ShownReport {
  std::vector<invariants::ScreenBlock> blocks;
  bool wholeAccessReport = false;  // the lines end with the whole file-access error report
  std::string message, dosLine, ioLine;
};

inline bool IsProgramExit(int code) {
  return code == runtime::kVerifiedExit || code == runtime::kRefusedExit ||
         code == runtime::kFileAccessExit || code == runtime::kNotEnoughMemoryExit;
}

// Every invariant of the lines and the exit code that the run broke, each as "what must hold:
// what was seen", appended to `broken`.
inline ShownReport CheckShownRun(const ShownRun& run, std::vector<std::string>& broken) {
  using namespace invariants;
  const auto check = [&](bool holds, const std::string& invariant, const std::string& seen) {
    if (!holds) broken.push_back(invariant + ": " + seen);
  };
  ShownReport shown;
  const std::vector<std::string>& lines = run.lines;
  check(IsProgramExit(run.code), "the run ends with exit code 0, 1, 5 or 8",
        std::to_string(run.code));
  std::size_t last = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    check(IsProgramLine(lines[i], run.reportedName), "every line printed is one the program prints",
          lines[i]);
    if (!lines[i].empty()) last = i;
  }
  const std::string lastLine = last < lines.size() ? lines[last] : "";
  if (!run.screen.empty()) {
    const std::vector<std::string>& screen = run.screen;
    std::size_t screenLast = screen.size();
    for (std::size_t i = 0; i < screen.size(); ++i) {
      const bool nameEnd = i == 0 && !screen[i].empty() && std::string("EXE").ends_with(screen[i]);
      check(IsProgramLine(screen[i], run.reportedName) || nameEnd,
            "every screen row is one the program prints", screen[i]);
      if (!screen[i].empty()) screenLast = i;
    }
    check(lastLine == (screenLast < screen.size() ? screen[screenLast] : ""),
          "the last line printed is the last on the screen", lastLine);
  }
  shown.blocks = ScreenBlocks(lines);
  shown.wholeAccessReport = last < lines.size() && last >= 5 && lines[last - 5].empty() &&
                            lines[last - 4] == kAccessErrorTitle && lines[last - 2].empty() &&
                            StartsWith(lines[last - 1], kDosErrorLabel) &&
                            StartsWith(lines[last], kIoErrorLabel);
  bool message = false;
  for (const std::string& text : kAccessMessages)
    message = message || (shown.wholeAccessReport && lines[last - 3] == text);
  shown.wholeAccessReport = shown.wholeAccessReport && message;
  if (shown.wholeAccessReport) {
    shown.message = lines[last - 3];
    shown.dosLine = lines[last - 1];
    shown.ioLine = lastLine;
  }
  switch (run.code) {
    case runtime::kVerifiedExit:
      check(shown.blocks.size() == static_cast<std::size_t>(run::kSiblingCount),
            "an exit 0 run prints a block for each file of the target table",
            std::to_string(shown.blocks.size()) + " blocks");
      check(lastLine == kVerified || lastLine == kModified || lastLine == kMissingRow,
            "exit code 0 follows the last block", lastLine);
      break;
    case runtime::kRefusedExit:
      check(lastLine == kRefusalTexts[4] || lastLine == kNotFoundTexts[1],
            "exit code 1 follows the refusal", lastLine);
      break;
    case runtime::kFileAccessExit:
      check(shown.wholeAccessReport || run.failureSaidElsewhere,
            "an exit 5 run ends with the whole file-access error report", lastLine);
      break;
    default:
      check(lastLine == kNoMemory, "exit code 8 follows the memory message", lastLine);
      break;
  }
  for (const ScreenBlock& block : shown.blocks)
    if (block.verdict == kVerified)
      check(block.allMarks, "a verified block has three check marks", block.name);
  return shown;
}

}  // namespace programtest
