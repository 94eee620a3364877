// The contract of Crc16 (checksum/Crc16.h), held for each routine that a program links as Crc16:
// the portable one and the DOS program's table-driven one. The x86-64 carry-less path is held to
// the portable routine by carryless_crc16_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string_view>
#include <vector>

#include "checksum/PortableCrc16.h"
#include "checksum/dos/TableCrc16.h"
#include "tests/checksum/BitStepCrc.h"

namespace {

using checksumtest::BitStepCrc;

using Routine = std::uint16_t (*)(std::uint16_t seed, const void* data, std::uint16_t count);

struct NamedRoutine {
  const char* name;
  Routine routine;
};

// The routine by its name in test listings, not as the bytes of the record.
void PrintTo(const NamedRoutine& routine, std::ostream* out) {
  *out << routine.name;
}

constexpr NamedRoutine kRoutines[] = {
    {"PortableCrc16", checksum::PortableCrc16},
    {"TableCrc16", checksum::TableCrc16},
};

std::vector<unsigned char> RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(count);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// A copy at the very end of a heap block of exactly its size: under the address sanitizer any
// read behind the last byte stops the test.
struct ExactBlock {
  explicit ExactBlock(const unsigned char* from, std::size_t count)
      : bytes(new unsigned char[count]), size(count) {
    std::copy_n(from, count, bytes.get());
  }
  explicit ExactBlock(std::string_view text)
      : ExactBlock(reinterpret_cast<const unsigned char*>(text.data()), text.size()) {}
  std::uint16_t Crc(Routine crc16, std::uint16_t seed) const {
    return crc16(seed, bytes.get(), static_cast<std::uint16_t>(size));
  }
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size;
};

std::string_view Ramp() {
  static const auto ramp = [] {
    std::vector<char> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
    return bytes;
  }();
  return {ramp.data(), ramp.size()};
}

class Crc16Routine : public testing::TestWithParam<NamedRoutine> {
 protected:
  std::uint16_t Crc(std::uint16_t seed, const unsigned char* data, std::size_t count) const {
    return GetParam().routine(seed, data, static_cast<std::uint16_t>(count));
  }
  Routine crc16 = GetParam().routine;
};

// Published check values: seed 0 is CRC-16/XMODEM, seed 0xFFFF is CRC-16/IBM-3740; the extra
// ones were confirmed with Python's binascii.crc_hqx.
TEST_P(Crc16Routine, PublishedVectors) {
  using namespace std::string_view_literals;
  const struct {
    std::uint16_t seed;
    std::string_view bytes;
    std::uint16_t expected;
  } cases[] = {
      {0x0000, "123456789"sv, 0x31C3},
      {0xFFFF, "123456789"sv, 0x29B1},
      {0x0000, "abc"sv, 0x9DD6},
      {0x0000, "\x01"sv, 0x1021},
      {0x0000, "\x00"sv, 0x0000},
      {0x0000, "A"sv, 0x58E5},
      {0xFFFF, "A"sv, 0xB915},
      {0x0000, "The quick brown fox jumps over the lazy dog"sv, 0xF0C8},
      {0xFFFF, "The quick brown fox jumps over the lazy dog"sv, 0x8FDD},
      {0x0000, "\xFF\xFF\xFF\xFF"sv, 0x99CF},
      {0xFFFF, "\xFF\xFF\xFF\xFF"sv, 0x1D0F},
      {0x0000, Ramp(), 0x7E55},
      {0xFFFF, Ramp(), 0x3FBD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.bytes.size() << " bytes");
    EXPECT_EQ(ExactBlock(c.bytes).Crc(crc16, c.seed), c.expected);
  }
}

// Every short length, odd and even, at every alignment of the first byte, against the bit steps.
TEST_P(Crc16Routine, MatchesBitStepsForShortBlocksAtAnyAlignment) {
  const auto bytes = RandomBytes(300, 1);
  for (const std::uint16_t seed : {0x0000, 0xFFFF, 0x8000, 0x5A17}) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (std::size_t count = 0; count + offset <= bytes.size(); ++count) {
        const std::uint16_t got = Crc(seed, bytes.data() + offset, count);
        ASSERT_EQ(got, BitStepCrc(seed, bytes.data() + offset, count))
            << "seed " << seed << ", offset " << offset << ", count " << count;
      }
    }
  }
}

// The portable routine covers long blocks in runs side by side and joins them: every length around
// the point where that starts, and every remainder the runs leave, against the bit steps.
TEST_P(Crc16Routine, MatchesBitStepsWhereLongBlocksAreSplitIntoRuns) {
  const auto bytes = RandomBytes(4200, 6);
  for (const std::uint16_t seed : {0x0000, 0xFFFF, 0x2B64}) {
    for (std::size_t count = 1000; count <= 1048; ++count)
      ASSERT_EQ(ExactBlock(bytes.data(), count).Crc(crc16, seed),
                BitStepCrc(seed, bytes.data(), count))
          << "seed " << seed << ", count " << count;
    for (std::size_t count = 4192; count <= 4200; ++count)
      ASSERT_EQ(ExactBlock(bytes.data(), count).Crc(crc16, seed),
                BitStepCrc(seed, bytes.data(), count))
          << "seed " << seed << ", count " << count;
  }
}

TEST_P(Crc16Routine, CountZeroReturnsTheSeedAndReadsNothing) {
  const ExactBlock empty(nullptr, 0);  // no byte is readable here
  for (const std::uint16_t seed : {0x0000, 0x0001, 0x1021, 0x8000, 0xFFFF})
    EXPECT_EQ(empty.Crc(crc16, seed), seed);
}

TEST_P(Crc16Routine, CountMaxCoversAll65535Bytes) {
  auto bytes = RandomBytes(65535, 2);
  const ExactBlock block(bytes.data(), bytes.size());
  const std::uint16_t whole = block.Crc(crc16, 0x2B64);
  EXPECT_EQ(whole, BitStepCrc(0x2B64, bytes.data(), bytes.size()));
  block.bytes[65534] ^= 0x01;  // the last byte counts
  EXPECT_NE(block.Crc(crc16, 0x2B64), whole);
}

// Odd blocks in a larger buffer: whatever the byte behind the block, the result is that of the
// block alone, in an exactly sized allocation.
TEST_P(Crc16Routine, ByteBehindAnOddBlockHasNoInfluence) {
  auto bytes = RandomBytes(4096, 3);
  for (const std::size_t count : {1u, 3u, 9u, 4095u}) {
    const std::uint16_t alone = ExactBlock(bytes.data(), count).Crc(crc16, 0xC3E9);
    for (const unsigned behind : {0x00u, 0x01u, 0x80u, 0xFFu}) {
      bytes[count] = static_cast<unsigned char>(behind);
      EXPECT_EQ(Crc(0xC3E9, bytes.data(), count), alone)
          << "count " << count << ", byte behind " << behind;
    }
  }
}

// Two calls split anywhere, the first result as the second seed, give the one-call result.
TEST_P(Crc16Routine, ChainsAtAnySplitPoint) {
  const auto bytes = RandomBytes(65535, 4);
  const struct {
    std::size_t count;
    std::size_t split;
  } cases[] = {{1001, 0},   {1001, 1},      {1001, 2},      {1001, 3},     {1001, 7},
               {1001, 500}, {1001, 501},    {1001, 1000},   {1001, 1001},  {1000, 499},
               {65535, 1},  {65535, 32767}, {65535, 61440}, {65535, 65534}};
  for (const auto& c : cases) {
    const std::uint16_t first = Crc(0x5A17, bytes.data(), c.split);
    const std::uint16_t chained = Crc(first, bytes.data() + c.split, c.count - c.split);
    EXPECT_EQ(chained, Crc(0x5A17, bytes.data(), c.count))
        << "count " << c.count << ", split " << c.split;
  }
}

// Many pieces of one size, as the checksum passes read a file, give the one-call result.
TEST_P(Crc16Routine, ChainsOverPiecesOfAnySize) {
  const auto bytes = RandomBytes(12288, 5);
  const std::uint16_t whole = Crc(0x1234, bytes.data(), bytes.size());
  for (const std::size_t piece : {1u, 2u, 3u, 511u, 4097u}) {
    std::uint16_t crc = 0x1234;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t count = std::min(piece, bytes.size() - at);
      crc = ExactBlock(bytes.data() + at, count).Crc(crc16, crc);
    }
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, Crc16Routine, testing::ValuesIn(kRoutines),
                         [](const testing::TestParamInfo<NamedRoutine>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
