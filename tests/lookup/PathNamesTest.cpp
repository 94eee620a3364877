// DirectoryPart, WithSeparator, UpperChar and FindBytes: the plain operations on their arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lookup/PathNames.h"
#include "tests/lookup/LookupTestSupport.h"

namespace {

using lookuptest::Path;
using lookuptest::Text;

struct Conversion {
  std::string in;
  std::string out;
};

TEST(DirectoryPart, KeepsDriveAndDirectory) {
  const std::string longName(255, 'N');
  const Conversion cases[] = {
      {"", ""},
      {"NAME", ""},
      {"\\", "\\"},
      {"\\NAME", "\\"},
      {":", ":"},
      {":NAME", ":"},
      {"C:", "C:"},
      {"C:NAME", "C:"},
      {"C:\\", "C:\\"},
      {"C:\\NAME", "C:\\"},
      {"C:\\D\\NAME", "C:\\D"},
      {"C:\\D\\", "C:\\D"},
      {"D\\NAME", "D"},
      {"C:\\D\\E\\F.EXE", "C:\\D\\E"},
      {"\\\\NAME", "\\"},        // the backslash before the name goes, the one before it stays
      {"A:B:NAME", "A:B:"},      // the last delimiter decides
      {"C:\\D:NAME", "C:\\D:"},  // a colon keeps itself
      {std::string("AB\0CD", 5), std::string("AB\0", 3)},  // NUL is a delimiter and stays
      {longName, ""},
      {"C:\\" + std::string(252, 'N'), "C:\\"},
      {std::string(250, 'D') + "\\NAME", std::string(250, 'D')},
      // A forward slash separates as a backslash does, and stays as it was written.
      {"/", "/"},
      {"/NAME", "/"},
      {"C:/", "C:/"},
      {"C:/NAME", "C:/"},
      {"C:/D/NAME", "C:/D"},
      {"C:/D/", "C:/D"},
      {"C:\\D/E\\NAME", "C:\\D/E"},
      {"C:\\D\\E/NAME", "C:\\D\\E"},
      {"//NAME", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(lookup::DirectoryPart(Path(c.in))), c.out) << c.in;
}

TEST(WithSeparator, AppendsABackslashOnlyWhereNeeded) {
  const Conversion cases[] = {
      {"", ""},
      {"C:", "C:"},
      {"C:\\", "C:\\"},
      {"C:\\D", "C:\\D\\"},
      {"D", "D\\"},
      {"C:\\D\\", "C:\\D\\"},
      {std::string("D\0", 2), std::string("D\0", 2)},
      {std::string(254, 'D'), std::string(254, 'D') + "\\"},
      {std::string(255, 'D'), std::string(255, 'D')},  // the backslash does not fit
      {"/", "/"},
      {"C:/", "C:/"},
      {"C:/D/", "C:/D/"},
      {"C:/D", "C:/D\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(lookup::WithSeparator(Path(c.in))), c.out) << c.in;
}

// The delimiter set over every code: exactly NUL, colon, backslash and forward slash end a
// directory part.
TEST(PathDelimiters, AreNulColonAndTheTwoSeparatorsOnly) {
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    const bool separator = c == '\\' || c == '/';
    const bool delimiter = code == 0 || c == ':' || separator;
    const std::string text = std::string("X") + c;
    EXPECT_EQ(Text(lookup::WithSeparator(Path(text))), delimiter ? text : text + "\\") << code;
    // A separator before the name goes; NUL and colon stay.
    EXPECT_EQ(Text(lookup::DirectoryPart(Path(text + "Y"))), !delimiter  ? ""
                                                             : separator ? "X"
                                                                         : text)
        << code;
  }
}

TEST(UpperChar, MapsEveryCodeAsTheCodePageTableSays) {
  std::uint8_t expected[256];
  for (int code = 0; code < 256; ++code) expected[code] = static_cast<std::uint8_t>(code);
  for (int code = 'a'; code <= 'z'; ++code) expected[code] = static_cast<std::uint8_t>(code - 32);
  const struct {
    std::vector<int> codes;
    std::uint8_t upper;
  } accented[] = {
      {{0x83, 0x85, 0xA0, 0xA6}, 0x41},
      {{0x88, 0x89, 0x8A}, 0x45},
      {{0x8B, 0x8C, 0x8D, 0xA1}, 0x49},
      {{0x93, 0x95, 0xA2, 0xA7}, 0x4F},
      {{0x96, 0x97, 0xA3}, 0x55},
      {{0x98}, 0x59},
      {{0x81}, 0x9A},
      {{0x82}, 0x90},
      {{0x84}, 0x8E},
      {{0x86}, 0x8F},
      {{0x87}, 0x80},
      {{0x91}, 0x92},
      {{0x94}, 0x99},
      {{0xA4}, 0xA5},
  };
  for (const auto& row : accented)
    for (int code : row.codes) expected[code] = row.upper;
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(lookup::UpperChar(static_cast<std::uint8_t>(code)), expected[code])
        << std::hex << code;
}

std::uint16_t Find(const std::vector<std::uint8_t>& block, const std::string& pattern) {
  return lookup::FindBytes(block.data(), static_cast<std::uint16_t>(block.size()), pattern.data(),
                           static_cast<std::uint16_t>(pattern.size()));
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Blocks are exact-size heap copies, so a read past the block's end shows under the sanitizer.
TEST(FindBytes, FindsTheFirstOccurrenceInsideTheBlock) {
  const struct {
    std::string block;
    std::string pattern;
    std::uint16_t expected;
  } cases[] = {
      {"ABC", "", lookup::kNotFound},
      {"", "", lookup::kNotFound},
      {"", "A", lookup::kNotFound},
      {"AB", "ABC", lookup::kNotFound},
      {"ABC", "A", 0},
      {"ABC", "ABC", 0},
      {"ABC", "C", 2},
      {"ABC", "BC", 1},
      {"XABXAB", "AB", 1},  // the earlier of two
      {"AAAB", "AAB", 1},   // a failed match resumes one byte after its start
      {"ABABAC", "ABAC", 2},
      {"ABCABD", "ABD", 3},
      {"path=PATH=", "PATH=", 5},  // exact bytes, no case folding
      {"path=", "PATH=", lookup::kNotFound},
      {"ABC", "CD", lookup::kNotFound},  // a match may not run past the block's end
      {std::string("A\0\0B", 4), std::string("\0\0", 2), 1},
      {std::string("\xFF\x00\xFF\xFE", 4), "\xFF\xFE", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Find(Bytes(c.block), c.pattern), c.expected) << c.block << " / " << c.pattern;
}

TEST(FindBytes, ReachesTheLastOffsetOfALargestBlock) {
  std::vector<std::uint8_t> block(0xFFFF, 'x');
  EXPECT_EQ(Find(block, "y"), lookup::kNotFound);
  block.back() = 'y';
  EXPECT_EQ(Find(block, "y"), 0xFFFE);
  EXPECT_EQ(Find(block, "xy"), 0xFFFD);
  EXPECT_EQ(Find(block, std::string(0xFFFF, 'x')), lookup::kNotFound);
  block.back() = 'x';
  EXPECT_EQ(Find(block, std::string(0xFFFF, 'x')), 0);
}

}  // namespace
