#include "checksum/Crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "tests/checksum/BitStepCrc.h"

namespace {

using checksumtest::BitStepCrc;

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
  std::uint16_t Crc(std::uint16_t seed) const {
    return checksum::Crc16(seed, bytes.get(), static_cast<std::uint16_t>(size));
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

// Published check values: seed 0 is CRC-16/XMODEM, seed 0xFFFF is CRC-16/IBM-3740; the extra
// ones were confirmed with Python's binascii.crc_hqx.
TEST(Crc16, PublishedVectors) {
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
    EXPECT_EQ(ExactBlock(c.bytes).Crc(c.seed), c.expected);
  }
}

// Every short length, odd and even, at every alignment of the first byte, against the bit steps.
TEST(Crc16, MatchesBitStepsForShortBlocksAtAnyAlignment) {
  const auto bytes = RandomBytes(300, 1);
  for (const std::uint16_t seed : {0x0000, 0xFFFF, 0x8000, 0x5A17}) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (std::size_t count = 0; count + offset <= bytes.size(); ++count) {
        const std::uint16_t got =
            checksum::Crc16(seed, bytes.data() + offset, static_cast<std::uint16_t>(count));
        ASSERT_EQ(got, BitStepCrc(seed, bytes.data() + offset, count))
            << "seed " << seed << ", offset " << offset << ", count " << count;
      }
    }
  }
}

// Long blocks are covered in runs side by side and joined: every length around the point where
// that starts, and every remainder the runs leave, against the bit steps.
TEST(Crc16, MatchesBitStepsWhereLongBlocksAreSplitIntoRuns) {
  const auto bytes = RandomBytes(4200, 6);
  for (const std::uint16_t seed : {0x0000, 0xFFFF, 0x2B64}) {
    for (std::size_t count = 1000; count <= 1048; ++count)
      ASSERT_EQ(ExactBlock(bytes.data(), count).Crc(seed), BitStepCrc(seed, bytes.data(), count))
          << "seed " << seed << ", count " << count;
    for (std::size_t count = 4192; count <= 4200; ++count)
      ASSERT_EQ(ExactBlock(bytes.data(), count).Crc(seed), BitStepCrc(seed, bytes.data(), count))
          << "seed " << seed << ", count " << count;
  }
}

TEST(Crc16, CountZeroReturnsTheSeedAndReadsNothing) {
  const ExactBlock empty(nullptr, 0);  // no byte is readable here
  for (const std::uint16_t seed : {0x0000, 0x0001, 0x1021, 0x8000, 0xFFFF})
    EXPECT_EQ(empty.Crc(seed), seed);
}

TEST(Crc16, CountMaxCoversAll65535Bytes) {
  auto bytes = RandomBytes(65535, 2);
  const ExactBlock block(bytes.data(), bytes.size());
  const std::uint16_t whole = block.Crc(0x2B64);
  EXPECT_EQ(whole, BitStepCrc(0x2B64, bytes.data(), bytes.size()));
  block.bytes[65534] ^= 0x01;  // the last byte counts
  EXPECT_NE(block.Crc(0x2B64), whole);
}

// Odd blocks in a larger buffer: whatever the byte behind the block, the result is that of the
// block alone, in an exactly sized allocation.
TEST(Crc16, ByteBehindAnOddBlockHasNoInfluence) {
  auto bytes = RandomBytes(4096, 3);
  for (const std::size_t count : {1u, 3u, 9u, 4095u}) {
    const std::uint16_t alone = ExactBlock(bytes.data(), count).Crc(0xC3E9);
    for (const unsigned behind : {0x00u, 0x01u, 0x80u, 0xFFu}) {
      bytes[count] = static_cast<unsigned char>(behind);
      EXPECT_EQ(checksum::Crc16(0xC3E9, bytes.data(), static_cast<std::uint16_t>(count)), alone)
          << "count " << count << ", byte behind " << behind;
    }
  }
}

// Two calls split anywhere, the first result as the second seed, give the one-call result.
TEST(Crc16, ChainsAtAnySplitPoint) {
  const auto bytes = RandomBytes(65535, 4);
  const struct {
    std::size_t count;
    std::size_t split;
  } cases[] = {{1001, 0},   {1001, 1},      {1001, 2},      {1001, 3},     {1001, 7},
               {1001, 500}, {1001, 501},    {1001, 1000},   {1001, 1001},  {1000, 499},
               {65535, 1},  {65535, 32767}, {65535, 61440}, {65535, 65534}};
  for (const auto& c : cases) {
    const std::uint16_t first =
        checksum::Crc16(0x5A17, bytes.data(), static_cast<std::uint16_t>(c.split));
    const std::uint16_t chained = checksum::Crc16(first, bytes.data() + c.split,
                                                  static_cast<std::uint16_t>(c.count - c.split));
    EXPECT_EQ(chained, checksum::Crc16(0x5A17, bytes.data(), static_cast<std::uint16_t>(c.count)))
        << "count " << c.count << ", split " << c.split;
  }
}

// Many pieces of one size, as the checksum passes read a file, give the one-call result.
TEST(Crc16, ChainsOverPiecesOfAnySize) {
  const auto bytes = RandomBytes(12288, 5);
  const std::uint16_t whole =
      checksum::Crc16(0x1234, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  for (const std::size_t piece : {1u, 2u, 3u, 511u, 4097u}) {
    std::uint16_t crc = 0x1234;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t count = std::min(piece, bytes.size() - at);
      crc = ExactBlock(bytes.data() + at, count).Crc(crc);
    }
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
}

}  // namespace
