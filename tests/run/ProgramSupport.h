// What the whole-program tests and the fuzzer of the whole run share: the sample package's bytes,
// the program's own file, and the screen the program draws, row by row with attributes, for a
// list of report blocks.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/virtual/Machine.h"
#include "run/IntegrityConstants.h"
#include "run/PackageLayout.h"
#include "run/Passes.h"
#include "tests/support/ScreenInvariants.h"

namespace programtest {

// The target table's names, in its order.
inline constexpr std::array<const char*, run::kSiblingCount> kSiblingNames = [] {
  std::array<const char*, run::kSiblingCount> names{};
  for (int i = 0; i < run::kSiblingCount; ++i) names[i] = run::kTargets[i].name;
  return names;
}();
inline constexpr const auto& kOwnName = run::kOwnName;
inline constexpr std::uint8_t kGreen = console::kGreenOnBlack;
inline constexpr std::uint8_t kYellow = console::kYellowOnBlack;

// The sibling files as the constants were mastered from them, and the names of those that could
// not be opened (empty when every file was read; a file may hold 0 bytes, which mastering allows).
struct MasteredPackage {
  std::array<std::string, run::kSiblingCount> bytes;
  std::string unreadable;
};

inline const MasteredPackage& LoadedPackage() {
  static const MasteredPackage package = [] {
    MasteredPackage loaded;
    for (int i = 0; i < run::kSiblingCount; ++i) {
      std::ifstream in(std::string(VARNHOLT_TEST_PACKAGE_DIR) + "/" + kSiblingNames[i],
                       std::ios::binary);
      if (!in)
        loaded.unreadable += std::string(loaded.unreadable.empty() ? "" : ", ") + kSiblingNames[i];
      loaded.bytes[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return loaded;
  }();
  return package;
}

// The sibling files' bytes, in the order of the target table.
inline const std::array<std::string, run::kSiblingCount>& Package() {
  return LoadedPackage().bytes;
}

// "cannot read NAMES from FOLDER" when a sibling file could not be opened, else empty: what a
// test that runs on the package states first.
inline std::string PackageUnreadable() {
  const std::string& names = LoadedPackage().unreadable;
  if (names.empty()) return "";
  return "cannot read " + names + " from " + VARNHOLT_TEST_PACKAGE_DIR;
}

// The program's own file: exactly the stored size, plus `delta` bytes.
inline std::string OwnFile(int delta = 0) {
  std::string bytes(static_cast<std::size_t>(integrity::StoredOwnSize() + delta), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
  if (bytes.size() >= 2) bytes[0] = 'M', bytes[1] = 'Z';
  return bytes;
}

// --- The screen ---

struct Span {
  std::string text;
  std::uint8_t attribute = 0;
};
// One screen row: its spans from column 1 on; no span is an empty row.
using Row = std::vector<Span>;
using Rows = std::vector<Row>;

// Appends one line of output (spans written one after another, then the line end): the console
// wraps it at column 80, and a line that fills its last row exactly leaves an empty row behind.
inline void AddLine(Rows& rows, const std::vector<Span>& spans) {
  Row row;
  int column = 0;
  for (const Span& span : spans) {
    for (char c : span.text) {
      if (row.empty() || row.back().attribute != span.attribute)
        row.push_back({"", span.attribute});
      row.back().text.push_back(c);
      if (++column == vdos::kScreenColumns) {
        rows.push_back(row);
        row.clear();
        column = 0;
      }
    }
  }
  rows.push_back(row);
}

inline void AddLine(Rows& rows, const std::string& text, std::uint8_t attribute) {
  AddLine(rows, {{text, attribute}});
}

// The outcome of one sibling file: its name as reported, and found with the three level results.
struct Block {
  std::string name;
  bool found = true;
  std::array<bool, 3> levels{true, true, true};
  bool Verified() const { return found && levels[0] && levels[1] && levels[2]; }
};

inline Block Verified(const std::string& name) {
  return {name, true, {true, true, true}};
}
inline Block Missing(const std::string& name) {
  return {name, false, {false, false, false}};
}
inline Block Levels(const std::string& name, bool size, bool crc, bool stamp) {
  return {name, true, {size, crc, stamp}};
}

inline void AddBlock(Rows& rows, const Block& block) {
  rows.push_back({});
  AddLine(rows, {{kVerificationFor, kGreen}, {block.name, kYellow}});
  if (!block.found) {
    AddLine(rows, kMissingRow, kYellow);
    return;
  }
  for (int level = 0; level < 3; ++level) {
    const std::string mark(1, block.levels[level] ? console::kCheckMark : 'X');
    AddLine(rows, {{kLevelLabels[level], kGreen}, {mark, kYellow}});
  }
  AddLine(rows, block.Verified() ? kVerified : kModified, kYellow);
}

inline Rows BannerRows() {
  Rows rows{{}};
  for (const std::string& text : kBannerTexts) AddLine(rows, text, kGreen);
  return rows;
}

// The screen of a run that passed the self-check and reported these blocks.
inline Rows ReportRows(const std::vector<Block>& blocks) {
  Rows rows = BannerRows();
  for (const Block& block : blocks) AddBlock(rows, block);
  return rows;
}

// The rows of the file-access error report, in the attribute in force.
inline void AddAccessReport(Rows& rows, const std::string& message, const std::string& dosLine,
                            const std::string& ioLine, std::uint8_t attribute) {
  rows.push_back({});
  AddLine(rows, "A file access error has occured!", attribute);
  AddLine(rows, message, attribute);
  rows.push_back({});
  AddLine(rows, dosLine, attribute);
  AddLine(rows, ioLine, attribute);
}

// The screen after a model's rows were printed from row `first` on, where unwritten cells have
// `blank`: each row ends in a line feed in the attribute of its last span (an empty row in the
// attribute in force before it), and a line feed on the last row scrolls the screen up by one, the
// new row blank in that attribute. So a report longer than the screen shows its last rows.
struct Screen {
  Rows rows;                         // the screen's rows from row 1 on
  std::vector<std::uint8_t> blanks;  // each row's attribute of unwritten cells
  int cursorRow = 1;                 // where the cursor stands after the model's last row
  int scrolled = 0;                  // rows that left the screen at its top
};

inline Screen ScreenOf(const Rows& model, std::uint8_t blank, int first = 1) {
  Screen screen{Rows(vdos::kScreenRows), std::vector<std::uint8_t>(vdos::kScreenRows, blank), 1, 0};
  std::uint8_t attribute = blank;
  int row = first - 1;  // from 0
  for (const Row& line : model) {
    screen.rows[static_cast<std::size_t>(row)] = line;
    if (!line.empty()) attribute = line.back().attribute;
    if (row + 1 < vdos::kScreenRows) {
      ++row;
      continue;
    }
    screen.rows.erase(screen.rows.begin());
    screen.rows.push_back({});
    screen.blanks.erase(screen.blanks.begin());
    screen.blanks.push_back(attribute);
    ++screen.scrolled;
  }
  screen.cursorRow = row + 1;
  return screen;
}

// A line without its trailing blanks, as Machine::RowText gives a row.
inline std::string TrimmedLine(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The lines the program printed since it last cleared the screen (or since its start), from the
// console's log: a report longer than the screen has scrolled its first rows away, the printed
// lines keep them.
inline std::vector<std::string> PrintedLines(const vdos::Machine& m) {
  std::vector<std::string> lines;
  std::string line;
  for (const vdos::ConsoleEvent& event : m.ConsoleLog()) {
    switch (event.kind) {
      case vdos::ConsoleEvent::Kind::kClear:
        lines.clear();
        line.clear();
        break;
      case vdos::ConsoleEvent::Kind::kText:
        line += event.text;
        break;
      case vdos::ConsoleEvent::Kind::kEndLine:
        lines.push_back(TrimmedLine(line));
        line.clear();
        break;
      default:
        break;
    }
  }
  if (!line.empty()) lines.push_back(TrimmedLine(line));
  return lines;
}

// The text of a model row, as Machine::RowText gives it (trailing blanks dropped).
inline std::string TextOf(const Row& row) {
  std::string text;
  for (const Span& span : row) text += span.text;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The attributes of a model row; cells no span covers keep `blank`.
inline std::vector<std::uint8_t> AttributesOf(const Row& row, std::uint8_t blank) {
  std::vector<std::uint8_t> attributes(vdos::kScreenColumns, blank);
  std::size_t column = 0;
  for (const Span& span : row)
    for (std::size_t i = 0; i < span.text.size(); ++i) attributes[column++] = span.attribute;
  return attributes;
}

}  // namespace programtest
