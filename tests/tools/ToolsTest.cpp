// The build tools run as the build runs them: the master tool, the sample package and the
// own-size stamp, each on small packages and files made in a fresh folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "run/PackageLayout.h"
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

// The three entries of a generated source, in target-table order.
std::vector<Sibling> ParseGenerated(const fs::path& path) {
  const Bytes bytes = Read(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::regex entry(R"(\{(0x[0-9A-F]{4})u, (0x[0-9A-F]{4})u, (\d+)L\},\s*// (\S+))");
  std::vector<Sibling> siblings;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
       it != std::sregex_iterator(); ++it) {
    siblings.push_back({(*it)[1], (*it)[2], std::stol((*it)[3])});
  }
  return siblings;
}

class ToolsTest : public ::testing::Test {
 protected:
  // A package folder of files with the given sizes; a negative size leaves the file out.
  fs::path Package(const std::string& name, long peltimor, long grandel, long hoskvire) {
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    const std::pair<const char*, long> files[] = {{run::kTargets[0].name, peltimor},
                                                  {run::kTargets[1].name, grandel},
                                                  {run::kTargets[2].name, hoskvire}};
    for (const auto& [file, size] : files) {
      if (size >= 0) Write(folder / file, Patterned(static_cast<std::size_t>(size)));
    }
    return folder;
  }

  Outcome Master(const fs::path& package, const fs::path& output,
                 const std::vector<std::string>& seeds = {"0x5A17", "0xC3E9", "0x2B64"}) {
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
  const std::vector<std::string> good = {"0x5A17", "0xC3E9", "0x2B64"};
  const struct {
    const char* what;
    long peltimor, grandel, hoskvire;
    std::vector<std::string> seeds;
    std::string message;
  } cases[] = {
      {"first too big", 12289, 100, 207242, good,
       "PELTIMOR.EXE is 12289 bytes, more than the limit of 12288 bytes"},
      {"second too big", 100, 12289, 207242, good,
       "GRANDEL.EXE is 12289 bytes, more than the limit of 12288 bytes"},
      {"third too short", 100, 100, 207241, good,
       "HOSKVIRE.EXE is 207241 bytes, fewer than the limit of 207242 bytes"},
      {"third too long", 100, 100, 207242 + 12289, good,
       "HOSKVIRE.EXE is 219531 bytes, more than the limit of 219530 bytes"},
      {"first missing", -1, 100, 207242, good, "PELTIMOR.EXE not found"},
      {"third missing", 100, 100, -1, good, "HOSKVIRE.EXE not found"},
      {"seed above 16 bits, hex",
       100,
       100,
       207242,
       {"0x10000", "1", "2"},
       "seed 1 '0x10000' is not a 16-bit value"},
      {"seed above 16 bits, decimal",
       100,
       100,
       207242,
       {"1", "65536", "2"},
       "seed 2 '65536' is not a 16-bit value"},
      {"seed with trailing text",
       100,
       100,
       207242,
       {"1", "2", "12ab"},
       "seed 3 '12ab' is not a 16-bit value"},
      {"negative seed", 100, 100, 207242, {"-1", "2", "3"}, "seed 1 '-1' is not a 16-bit value"},
      {"empty seed", 100, 100, 207242, {"1", "", "3"}, "seed 2 '' is not a 16-bit value"},
      {"bare hex prefix", 100, 100, 207242, {"1", "2", "0x"}, "seed 3 '0x' is not a 16-bit value"},
      {"two seeds", 100, 100, 207242, {"1", "2"}, "usage:"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path package =
        Package("package" + std::to_string(index++), c.peltimor, c.grandel, c.hoskvire);
    const fs::path output = package / "out.cpp";
    Write(output, Bytes{'o', 'l', 'd'});
    const Outcome outcome = Master(package, output, c.seeds);
    EXPECT_NE(outcome.exit, 0);
    EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    EXPECT_EQ(Read(output), (Bytes{'o', 'l', 'd'}));
  }
}

TEST_F(ToolsTest, MasterRewritesItsOutputOnlyWhenTheConstantsChange) {
  const fs::path package = Package("package", 12288, 0, 207242);
  const fs::path output = dir / "generated" / "IntegrityConstants.cpp";
  ASSERT_EQ(Master(package, output).exit, 0);
  const auto longAgo = fs::last_write_time(output) - std::chrono::hours(24);
  fs::last_write_time(output, longAgo);

  ASSERT_EQ(Master(package, output).exit, 0);
  EXPECT_EQ(fs::last_write_time(output), longAgo);

  const Outcome reseeded = Master(package, output, {"0x5A17", "0xC3E9", "0x2B65"});
  ASSERT_EQ(reseeded.exit, 0) << reseeded.output;
  EXPECT_NE(fs::last_write_time(output), longAgo);
  const auto siblings = ParseGenerated(output);
  ASSERT_EQ(siblings.size(), 3u);
  EXPECT_EQ(siblings[2].seed, "0x2B65");
}

TEST_F(ToolsTest, SamplePackageIsTheSameOnEveryRunAndFitsTheLimits) {
  const fs::path first = SamplePackage("first");
  const fs::path second = SamplePackage("second");
  for (const char* name : {"PELTIMOR.EXE", "GRANDEL.EXE", "HOSKVIRE.EXE", "QUOBRAND.TXT"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = Read(first / name);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, Read(second / name));
  }
  for (const char* name : {"PELTIMOR.EXE", "GRANDEL.EXE"}) {
    EXPECT_GE(fs::file_size(first / name), 1024u) << name;
    EXPECT_LE(fs::file_size(first / name), 12288u) << name;
  }
  const Bytes third = Read(first / "HOSKVIRE.EXE");
  EXPECT_GT(third.size(), kTail);
  EXPECT_LE(third.size(), kTail + 12288);
  const std::string window(third.begin() + kHead, third.begin() + kTail);
  EXPECT_NE(window.find("Registered to: Sample User"), std::string::npos);
  EXPECT_NE(window.find("Serial: "), std::string::npos);

  const Bytes guide = Read(first / "QUOBRAND.TXT");
  const std::string text(guide.begin(), guide.end());
  for (const char* needle :
       {"Tamberlin Package, Version 3.1", "VARNHOLT.EXE", "PELTIMOR.EXE", "GRANDEL.EXE",
        "HOSKVIRE.EXE", "distribution diskette", "  0  ", "  1  ", "  5  ", "\r\n"}) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }

  const Outcome mastered = Master(first, dir / "out.cpp");
  EXPECT_EQ(mastered.exit, 0) << mastered.output;
}

TEST_F(ToolsTest, RewritingTheWindowKeepsTheMasteredCrcOfTheThirdFile) {
  const fs::path package = SamplePackage("package");
  ASSERT_EQ(Master(package, dir / "original.cpp").exit, 0);
  const auto original = ParseGenerated(dir / "original.cpp");
  ASSERT_EQ(original.size(), 3u);
  const Bytes intact = Read(package / "HOSKVIRE.EXE");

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
    Write(package / "HOSKVIRE.EXE", changed);
    const fs::path output = dir / ("changed" + std::to_string(index++) + ".cpp");
    ASSERT_EQ(Master(package, output).exit, 0);
    const auto mastered = ParseGenerated(output);
    ASSERT_EQ(mastered.size(), 3u);
    EXPECT_EQ(mastered[2].size, original[2].size);
    EXPECT_EQ(mastered[2].crc == original[2].crc, c.sameCrc) << mastered[2].crc;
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
// stamped; asked for help, the tool prints it on the standard output.
TEST_F(ToolsTest, ToolsRefuseOptionsAndWrongOperandCountsWithTheUsageLine) {
  const fs::path work = dir / "work";
  fs::create_directories(work);
  const Bytes linked = WithMarkers(300, {10});
  Write(work / "linked.bin", linked);
  const struct {
    const char* tool;
    const char* usage;
  } tools[] = {
      {VARNHOLT_SAMPLE_PACKAGE_TOOL, "usage: varnholt-sample-package OUTPUT_DIR\n"},
      {VARNHOLT_MASTER_TOOL, "usage: varnholt-master PACKAGE_DIR SEED1 SEED2 SEED3 OUTPUT.cpp\n"},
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
      {{"linked.bin", "out", "0", "0"}, 2},
      {{"linked.bin", "out", "0", "0", "out.cpp", "extra"}, 2},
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
