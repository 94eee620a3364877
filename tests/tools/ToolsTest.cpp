// The build tools run as the build runs them: the master tool, the sample package and the
// own-size stamp, each on small packages and files made in a fresh folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "run/PackageLayout.h"
#include "tests/support/LayoutRows.h"
#include "tests/support/TempFolder.h"
#include "tools/common/OwnSizeSlot.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Independent of the program's own constants on purpose.
constexpr std::size_t kHead = 206779;
constexpr std::size_t kTail = 207242;

struct Outcome {
  int exit = -1;
  std::string output;  // standard output and standard error together
};

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the command in `directory` (the test's own when empty).
// Runs a tool; `streams` is the shell's redirection of what the outcome reads (both streams
// unless told).
Outcome RunTool(const std::vector<std::string>& args, const fs::path& directory = {},
                const char* streams = "2>&1") {
  std::string command;
  if (!directory.empty()) command = "cd " + Quote(directory.string()) + " && ";
  for (const auto& arg : args) command += Quote(arg) + " ";
  command += streams;
  Outcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  char chunk[512];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) {
    outcome.output.append(chunk, n);
  }
  const int status = pclose(pipe);
  outcome.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file of `size` bytes that differ from one offset to the next.
Bytes Patterned(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

struct Sibling {
  std::string seed, crc;
  long size = -1;
};

// The entries of a generated source, in target-table order.
std::vector<Sibling> ParseGenerated(const fs::path& path) {
  const Bytes bytes = Read(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::regex entry(
      R"(\{checksum::CrcValue\((0x[0-9A-F]{4})u\), checksum::CrcValue\((0x[0-9A-F]{4})u\), )"
      R"((\d+)L\},\s*// (\S+))");
  std::vector<Sibling> siblings;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
       it != std::sregex_iterator(); ++it) {
    siblings.push_back({(*it)[1], (*it)[2], std::stol((*it)[3])});
  }
  return siblings;
}

using testsupport::WholeRows;
// The row around the window.
constexpr int kWindowedRow = run::kWindowedTarget;
std::string NameOf(int row) {
  return run::kTargets[row].name;
}

// A size for each row of the target table: `whole` for a file covered whole, `windowed` for the
// file around the window, but for the rows given.
std::vector<long> Sizes(const std::vector<std::pair<int, long>>& changed = {}, long whole = 100,
                        long windowed = kTail) {
  std::vector<long> sizes;
  for (const run::Target& target : run::kTargets)
    sizes.push_back(target.coverage == run::Coverage::kWholeFile ? whole : windowed);
  for (const auto& [row, size] : changed) sizes[row] = size;
  return sizes;
}

// A seed for each row (0x5A17, 0xC3E9, 0x2B64 in turn), but for the rows given.
std::vector<std::string> Seeds(const std::vector<std::pair<int, std::string>>& changed = {}) {
  static const char* const kTurn[] = {"0x5A17", "0xC3E9", "0x2B64"};
  std::vector<std::string> seeds;
  for (int i = 0; i < run::kSiblingCount; ++i) seeds.push_back(kTurn[i % 3]);
  for (const auto& [row, seed] : changed) seeds[row] = seed;
  return seeds;
}

class ToolsTest : public ::testing::Test {
 protected:
  // A package folder with a file of the given size for each row; a negative size leaves the file
  // out.
  fs::path Package(const std::string& name, const std::vector<long>& sizes) {
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    for (int i = 0; i < run::kSiblingCount; ++i) {
      if (sizes[i] >= 0) Write(folder / NameOf(i), Patterned(static_cast<std::size_t>(sizes[i])));
    }
    return folder;
  }

  Outcome Master(const fs::path& package, const fs::path& output,
                 const std::vector<std::string>& seeds = Seeds()) {
    std::vector<std::string> args = {VARNHOLT_MASTER_TOOL, package.string()};
    args.insert(args.end(), seeds.begin(), seeds.end());
    args.push_back(output.string());
    return RunTool(args);
  }

  fs::path SamplePackage(const std::string& name) {
    const fs::path folder = dir / name;
    const Outcome made = RunTool({VARNHOLT_SAMPLE_PACKAGE_TOOL, folder.string()});
    EXPECT_EQ(made.exit, 0) << made.output;
    return folder;
  }

  testsupport::TempFolder temp{"varnholt-tools"};
  fs::path dir = temp.Path();
};

TEST_F(ToolsTest, MasterRefusesWhatBreaksTheLimitsAndLeavesTheOutputAlone) {
  const int first = WholeRows().front();
  const int last = WholeRows().back();
  const int lastSeed = run::kSiblingCount - 1;
  std::vector<std::string> tooFew = Seeds();
  tooFew.pop_back();
  const struct {
    std::string what;
    std::vector<long> sizes;
    std::vector<std::string> seeds;
    std::string message;
  } cases[] = {
      {"first whole file too big", Sizes({{first, 12289}}), Seeds(),
       NameOf(first) + " is 12289 bytes, more than the limit of 12288 bytes"},
      {"last whole file too big", Sizes({{last, 12289}}), Seeds(),
       NameOf(last) + " is 12289 bytes, more than the limit of 12288 bytes"},
      {"windowed file too short", Sizes({{kWindowedRow, 207241}}), Seeds(),
       NameOf(kWindowedRow) + " is 207241 bytes, fewer than the limit of 207242 bytes"},
      {"windowed file too long", Sizes({{kWindowedRow, 207242 + 12289}}), Seeds(),
       NameOf(kWindowedRow) + " is 219531 bytes, more than the limit of 219530 bytes"},
      {"first whole file missing", Sizes({{first, -1}}), Seeds(), NameOf(first) + " not found"},
      {"windowed file missing", Sizes({{kWindowedRow, -1}}), Seeds(),
       NameOf(kWindowedRow) + " not found"},
      {"seed above 16 bits, hex", Sizes(), Seeds({{0, "0x10000"}}),
       "seed 1 '0x10000' is not a 16-bit value"},
      {"seed above 16 bits, decimal", Sizes(), Seeds({{1, "65536"}}),
       "seed 2 '65536' is not a 16-bit value"},
      {"seed with trailing text", Sizes(), Seeds({{lastSeed, "12ab"}}),
       "seed " + std::to_string(lastSeed + 1) + " '12ab' is not a 16-bit value"},
      {"negative seed", Sizes(), Seeds({{0, "-1"}}), "seed 1 '-1' is not a 16-bit value"},
      {"empty seed", Sizes(), Seeds({{1, ""}}), "seed 2 '' is not a 16-bit value"},
      {"bare hex prefix", Sizes(), Seeds({{lastSeed, "0x"}}),
       "seed " + std::to_string(lastSeed + 1) + " '0x' is not a 16-bit value"},
      {"one seed fewer than rows", Sizes(), tooFew, "usage:"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path package = Package("package" + std::to_string(index++), c.sizes);
    const fs::path output = package / "out.cpp";
    Write(output, Bytes{'o', 'l', 'd'});
    const Outcome outcome = Master(package, output, c.seeds);
    EXPECT_NE(outcome.exit, 0);
    EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    EXPECT_EQ(Read(output), (Bytes{'o', 'l', 'd'}));
  }

  // The build masters copies of the user's package: its messages name the user's files.
  const fs::path copies = Package("copies", Sizes({{first, 12289}, {kWindowedRow, -1}}));
  std::vector<std::string> args = {"env", "VARNHOLT_PACKAGE_SOURCE=/home/me/pkg",
                                   VARNHOLT_MASTER_TOOL, copies.string()};
  for (const std::string& seed : Seeds()) args.push_back(seed);
  args.push_back((copies / "out.cpp").string());
  const Outcome named = RunTool(args);
  EXPECT_NE(named.exit, 0);
  EXPECT_NE(named.output.find("/home/me/pkg/" + NameOf(first) + " is 12289 bytes"),
            std::string::npos)
      << named.output;
  EXPECT_NE(named.output.find("/home/me/pkg/" + NameOf(kWindowedRow) + " not found"),
            std::string::npos)
      << named.output;
  EXPECT_EQ(named.output.find(copies.string()), std::string::npos) << named.output;
}

TEST_F(ToolsTest, MasterRewritesItsOutputOnlyWhenTheConstantsChange) {
  const fs::path package = Package("package", Sizes({{WholeRows().back(), 0}}, 12288, 207242));
  const fs::path output = dir / "generated" / "IntegrityConstants.cpp";
  ASSERT_EQ(Master(package, output).exit, 0);
  const auto longAgo = fs::last_write_time(output) - std::chrono::hours(24);
  fs::last_write_time(output, longAgo);

  ASSERT_EQ(Master(package, output).exit, 0);
  EXPECT_EQ(fs::last_write_time(output), longAgo);

  const Outcome reseeded = Master(package, output, Seeds({{run::kSiblingCount - 1, "0x2B65"}}));
  ASSERT_EQ(reseeded.exit, 0) << reseeded.output;
  EXPECT_NE(fs::last_write_time(output), longAgo);
  const auto siblings = ParseGenerated(output);
  ASSERT_EQ(siblings.size(), static_cast<std::size_t>(run::kSiblingCount));
  EXPECT_EQ(siblings.back().seed, "0x2B65");
}

TEST_F(ToolsTest, SamplePackageIsTheSameOnEveryRunAndFitsTheLimits) {
  const fs::path first = SamplePackage("first");
  const fs::path second = SamplePackage("second");
  std::vector<std::string> names;
  for (const run::Target& target : run::kTargets) names.push_back(target.name);
  names.push_back(run::kGuideName);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Bytes bytes = Read(first / name);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, Read(second / name));
  }
  std::vector<std::uintmax_t> wholeSizes;
  for (const int row : WholeRows()) {
    const std::uintmax_t size = fs::file_size(first / NameOf(row));
    EXPECT_GE(size, 1024u) << NameOf(row);
    EXPECT_LE(size, 12288u) << NameOf(row);
    wholeSizes.push_back(size);
  }
  std::sort(wholeSizes.begin(), wholeSizes.end());
  EXPECT_EQ(std::adjacent_find(wholeSizes.begin(), wholeSizes.end()), wholeSizes.end())
      << "each file covered whole has a size of its own";
  const Bytes windowed = Read(first / NameOf(kWindowedRow));
  EXPECT_GT(windowed.size(), kTail);
  EXPECT_LE(windowed.size(), kTail + 12288);
  const std::string window(windowed.begin() + kHead, windowed.begin() + kTail);
  EXPECT_NE(window.find("Registered to: Sample User"), std::string::npos);
  EXPECT_NE(window.find("Serial: "), std::string::npos);

  const Bytes guide = Read(first / run::kGuideName);
  const std::string text(guide.begin(), guide.end());
  std::vector<std::string> needles = {"Tamberlin Package, Version 3.1",
                                      run::kOwnName,
                                      "distribution diskette",
                                      "\r\n  0  the program files were checked",
                                      "\r\n  1  " + std::string(run::kOwnName) + " itself",
                                      "\r\n  5  a file could not be read",
                                      "\r\n  8  there was not enough memory",
                                      "(in " + NameOf(kWindowedRow) + " the"};
  for (const run::Target& target : run::kTargets) needles.push_back(target.name);
  for (const std::string& needle : needles) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
  std::size_t lineStart = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       lineStart = end + 2, end = text.find("\r\n", lineStart)) {
    EXPECT_LE(end - lineStart, 79u) << text.substr(lineStart, end - lineStart);
  }

  const Outcome mastered = Master(first, dir / "out.cpp");
  EXPECT_EQ(mastered.exit, 0) << mastered.output;
}

TEST_F(ToolsTest, RewritingTheWindowKeepsTheMasteredCrcOfTheWindowedFile) {
  const fs::path package = SamplePackage("package");
  ASSERT_EQ(Master(package, dir / "original.cpp").exit, 0);
  const auto original = ParseGenerated(dir / "original.cpp");
  ASSERT_EQ(original.size(), static_cast<std::size_t>(run::kSiblingCount));
  const fs::path windowed = package / NameOf(kWindowedRow);
  const Bytes intact = Read(windowed);

  const std::string other = "Registered to: Jane Q. Installer\r\nSerial: TP31-4711-0815-2024\r\n";
  const struct {
    const char* what;
    std::size_t from, to;  // the bytes [from, to) are rewritten
    bool sameCrc;
  } cases[] = {
      {"the whole window", kHead, kTail, true},
      {"the window's first byte", kHead, kHead + 1, true},
      {"the window's last byte", kTail - 1, kTail, true},
      {"the last byte before the window", kHead - 1, kHead, false},
      {"the first byte after the window", kTail, kTail + 1, false},
      {"the first byte of the file", 0, 1, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes changed = intact;
    for (std::size_t i = c.from; i < c.to; ++i) {
      changed[i] = i - c.from < other.size() ? static_cast<std::uint8_t>(other[i - c.from])
                                             : static_cast<std::uint8_t>(changed[i] ^ 0x5A);
      if (changed[i] == intact[i]) changed[i] ^= 0xFF;
    }
    Write(windowed, changed);
    const fs::path output = dir / ("changed" + std::to_string(index++) + ".cpp");
    ASSERT_EQ(Master(package, output).exit, 0);
    const auto mastered = ParseGenerated(output);
    ASSERT_EQ(mastered.size(), original.size());
    EXPECT_EQ(mastered[kWindowedRow].size, original[kWindowedRow].size);
    EXPECT_EQ(mastered[kWindowedRow].crc == original[kWindowedRow].crc, c.sameCrc)
        << mastered[kWindowedRow].crc;
  }
}

// A synthetic linked file: filler, with the marker placed at each of the given offsets.
Bytes WithMarkers(std::size_t size, const std::vector<std::size_t>& offsets,
                  std::size_t markerLength = ownsize::kMarkerLength) {
  Bytes bytes = Patterned(size);
  for (const auto offset : offsets) {
    for (std::size_t i = 0; i < markerLength; ++i) bytes[offset + i] = ownsize::kMarker[i];
  }
  return bytes;
}

TEST_F(ToolsTest, StampSizeWritesTheFileSizeIntoTheSlotAndKeepsTheLength) {
  const struct {
    const char* what;
    std::size_t size, marker;
  } cases[] = {
      {"marker at the start", 300, 0},
      {"marker inside", 70001, 4099},
      {"slot ends the file", 1000, 1000 - 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "linked.bin";
    const Bytes before = WithMarkers(c.size, {c.marker});
    Write(file, before);
    const Outcome outcome = RunTool({VARNHOLT_STAMP_SIZE_TOOL, file.string()});
    ASSERT_EQ(outcome.exit, 0) << outcome.output;
    const Bytes after = Read(file);
    ASSERT_EQ(after.size(), c.size);
    Bytes expected = before;
    const std::size_t slot = c.marker + ownsize::kMarkerLength;
    for (std::size_t i = 0; i < 4; ++i) expected[slot + i] = (c.size >> (8 * i)) & 0xFF;
    EXPECT_EQ(after, expected);
  }
}

TEST_F(ToolsTest, StampSizeRefusesAFileWithoutExactlyOneWholeSlot) {
  const struct {
    const char* what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"no marker", Patterned(500), "marker was not found"},
      {"marker cut short", WithMarkers(500, {100}, ownsize::kMarkerLength - 1),
       "marker was not found"},
      {"two markers", WithMarkers(500, {40, 300}), "marker 2 times (at offsets 40 300)"},
      {"slot cut by the end", WithMarkers(500, {500 - 19}), "ends inside the own-size slot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir / "linked.bin";
    Write(file, c.bytes);
    const Outcome outcome = RunTool({VARNHOLT_STAMP_SIZE_TOOL, file.string()});
    EXPECT_NE(outcome.exit, 0);
    EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    EXPECT_EQ(Read(file), c.bytes);
  }
  EXPECT_NE(RunTool({VARNHOLT_STAMP_SIZE_TOOL, (dir / "absent.bin").string()}).exit, 0);
}

// Each tool takes its operands and nothing else. A wrong command line prints the usage line on
// the standard error and does nothing: no folder named after an option, no file written or
// stamped; asked for help, the tool prints the usage line on the standard output, then after an
// empty line what it does and what its first operand is.
TEST_F(ToolsTest, ToolsRefuseOptionsAndWrongOperandCountsWithTheUsageLine) {
  std::string masterUsage = "usage: varnholt-master PACKAGE_DIR";
  for (int i = 1; i <= run::kSiblingCount; ++i) masterUsage += " SEED" + std::to_string(i);
  masterUsage += " OUTPUT.cpp\n";
  // Operand counts that no tool takes: one more than the master tool's (a seed for each row),
  // and one fewer where that is still more than the other tools take.
  const int masterOperands = run::kSiblingCount + 2;
  const auto operands = [](int count) {
    std::vector<std::string> args = {"linked.bin", "out"};
    while (static_cast<int>(args.size()) < count) args.push_back("0");
    args.resize(static_cast<std::size_t>(count));
    return args;
  };
  const fs::path work = dir / "work";
  fs::create_directories(work);
  const Bytes linked = WithMarkers(300, {10});
  Write(work / "linked.bin", linked);
  const struct {
    const char* tool;
    const char* usage;
  } tools[] = {
      {VARNHOLT_SAMPLE_PACKAGE_TOOL, "usage: varnholt-sample-package OUTPUT_DIR\n"},
      {VARNHOLT_MASTER_TOOL, masterUsage.c_str()},
      {VARNHOLT_STAMP_SIZE_TOOL, "usage: varnholt-stamp-size LINKED_FILE\n"},
      {VARNHOLT_DOS_SCREEN_TOOL, "usage: varnholt-dos-screen RUNNER FOLDER [PROGRAM]\n"},
#ifdef VARNHOLT_WIN_SCREEN_TOOL
      {VARNHOLT_WIN_SCREEN_TOOL, "usage: varnholt-win-screen FOLDER [PROGRAM]\n"},
#endif
  };
  const struct {
    std::vector<std::string> args;
    int exit;
  } lines[] = {
      {{"--help"}, 0},
      {{"-h"}, 0},
      {{"--verbose"}, 2},
      {{"-"}, 2},
      {{"-x", "linked.bin"}, 2},
      {{"linked.bin", "--", "0", "0", "out.cpp"}, 2},
      {{}, 2},
      {operands(masterOperands - 1 > 3 ? masterOperands - 1 : masterOperands + 2), 2},
      {operands(masterOperands + 1), 2},
  };
  for (const auto& tool : tools) {
    for (const auto& line : lines) {
      std::vector<std::string> args = {tool.tool};
      args.insert(args.end(), line.args.begin(), line.args.end());
      std::string shown;
      for (const auto& arg : args) shown += arg + " ";
      SCOPED_TRACE(shown);
      const Outcome outcome =
          RunTool(args, work, line.exit == 0 ? "2>/dev/null" : "2>&1 >/dev/null");
      EXPECT_EQ(outcome.exit, line.exit);
      EXPECT_NE(outcome.output.find(tool.usage), std::string::npos) << outcome.output;
      if (line.exit == 0) {
        // "usage: TOOL FIRST ...\n": the operand after the tool's name.
        const std::string usage = tool.usage;
        const std::size_t from = usage.find(' ', 7) + 1;
        const std::string first = usage.substr(from, usage.find_first_of(" \n", from) - from);
        const std::size_t about = outcome.output.find("\n\n");
        ASSERT_NE(about, std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find('.', about), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find("  " + first, about), std::string::npos) << outcome.output;
      }
      std::vector<fs::path> left;
      for (const auto& entry : fs::directory_iterator(work))
        left.push_back(entry.path().filename());
      EXPECT_EQ(left, std::vector<fs::path>{"linked.bin"});
      EXPECT_EQ(Read(work / "linked.bin"), linked);
    }
  }
}

// A real linked program: its slot is found exactly once, and what it reads after stamping is the
// size of its own file, not a value the compiler kept from the source.
TEST_F(ToolsTest, StampedProgramReadsItsOwnFileSize) {
  const Outcome unstamped = RunTool({VARNHOLT_OWN_SIZE_PROBE});
  ASSERT_EQ(unstamped.exit, 0) << unstamped.output;
  EXPECT_EQ(unstamped.output, std::to_string(ownsize::kUnstampedSize) + "\n");

  const fs::path copy = dir / "probe";
  fs::copy_file(VARNHOLT_OWN_SIZE_PROBE, copy);
  const auto length = fs::file_size(copy);
  const Outcome stamp = RunTool({VARNHOLT_STAMP_SIZE_TOOL, copy.string()});
  ASSERT_EQ(stamp.exit, 0) << stamp.output;
  EXPECT_EQ(fs::file_size(copy), length);
  const Outcome stamped = RunTool({copy.string()});
  ASSERT_EQ(stamped.exit, 0) << stamped.output;
  EXPECT_EQ(stamped.output, std::to_string(length) + "\n");
}

}  // namespace
