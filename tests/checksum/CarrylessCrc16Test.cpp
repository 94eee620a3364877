// The x86-64 carry-less path against the portable routine, which crc16_test and the cross-check
// hold to the published function: the two must agree bit for bit on every block.
#include "checksum/x86_64/CarrylessCrc16.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "checksum/Crc16.h"
#include "checksum/PortableCrc16.h"
#include "platform/Processor.h"

namespace {

constexpr std::uint16_t kSeeds[] = {0x0000, 0xFFFF, 0x8000, 0x5A17};

std::vector<unsigned char> RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(count);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

// A copy of `count` bytes placed `offset` bytes into a 16-byte aligned heap block that ends
// exactly with them: the copy's first byte has that alignment, and under the address sanitizer
// any read behind its last byte stops the test. The bytes in front of it are noise, which must
// not change the result.
class PlacedBlock {
 public:
  PlacedBlock(const unsigned char* from, std::size_t count, std::size_t offset)
      : block_(static_cast<unsigned char*>(::operator new[](offset + count, kAlignment))),
        data_(block_ + offset),
        count_(static_cast<std::uint16_t>(count)) {
    for (std::size_t i = 0; i < offset; ++i) block_[i] = static_cast<unsigned char>(0xA5 ^ i * 37);
    if (count != 0) std::memcpy(data_, from, count);
  }
  ~PlacedBlock() { ::operator delete[](block_, kAlignment); }
  PlacedBlock(const PlacedBlock&) = delete;
  PlacedBlock& operator=(const PlacedBlock&) = delete;

  std::uint16_t Carryless(std::uint16_t seed) const {
    return checksum::CarrylessCrc16(seed, data_, count_);
  }
  unsigned char* Data() { return data_; }

 private:
  static constexpr std::align_val_t kAlignment{16};
  unsigned char* block_;
  unsigned char* data_;
  std::uint16_t count_;
};

class CarrylessPath : public testing::Test {
 protected:
  void SetUp() override {
    if (!processor::HasCarrylessMultiply())
      GTEST_SKIP() << "this processor lacks PCLMULQDQ or SSE4.1";
  }
};

// Every length from 0 to 5000 (the single chunks, the eight lanes, every remainder of both) at
// every alignment of the first byte within 16, for several seeds.
TEST_F(CarrylessPath, MatchesPortableForEveryLengthAndAlignment) {
  const auto bytes = RandomBytes(5000, 7);
  for (std::size_t count = 0; count <= bytes.size(); ++count) {
    std::uint16_t expected[std::size(kSeeds)];
    for (std::size_t s = 0; s < std::size(kSeeds); ++s)
      expected[s] =
          checksum::PortableCrc16(kSeeds[s], bytes.data(), static_cast<std::uint16_t>(count));
    for (std::size_t offset = 0; offset < 16; ++offset) {
      const PlacedBlock block(bytes.data(), count, offset);
      for (std::size_t s = 0; s < std::size(kSeeds); ++s)
        ASSERT_EQ(block.Carryless(kSeeds[s]), expected[s])
            << "count " << count << ", offset " << offset << ", seed " << kSeeds[s];
    }
  }
}

// Chaining, as the checksum passes use it: split at every point of a long block, the first
// result as the second seed, both pieces in blocks of their own.
TEST_F(CarrylessPath, ChainsAtEverySplitOfALongBlock) {
  const auto bytes = RandomBytes(4133, 8);
  const auto count = static_cast<std::uint16_t>(bytes.size());
  for (const std::uint16_t seed : {std::uint16_t{0x2B64}, std::uint16_t{0xFFFF}}) {
    const std::uint16_t whole = checksum::PortableCrc16(seed, bytes.data(), count);
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
      const PlacedBlock head(bytes.data(), split, split % 16);
      const PlacedBlock tail(bytes.data() + split, bytes.size() - split, 0);
      ASSERT_EQ(tail.Carryless(head.Carryless(seed)), whole)
          << "seed " << seed << ", split " << split;
    }
  }
}

TEST_F(CarrylessPath, CountZeroReturnsTheSeedAndReadsNothing) {
  for (const std::uint16_t seed : kSeeds)
    EXPECT_EQ(checksum::CarrylessCrc16(seed, nullptr, 0), seed);
}

TEST_F(CarrylessPath, CountMaxCoversAll65535Bytes) {
  const auto bytes = RandomBytes(65535, 9);
  for (const std::size_t offset : {0u, 1u, 15u}) {
    PlacedBlock block(bytes.data(), bytes.size(), offset);
    for (const std::uint16_t seed : kSeeds) {
      const std::uint16_t whole = block.Carryless(seed);
      ASSERT_EQ(whole, checksum::PortableCrc16(seed, bytes.data(), 65535)) << "offset " << offset;
      block.Data()[65534] ^= 0x01;  // the last byte counts
      EXPECT_NE(block.Carryless(seed), whole) << "offset " << offset;
      block.Data()[65534] ^= 0x01;
    }
  }
}

// The choice at start: the same answer as the compiler's own feature test, and Crc16
// after it still the same function.
TEST(Crc16Choice, TakesTheCarrylessPathExactlyWhereTheProcessorHasIt) {
  const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  EXPECT_EQ(processor::HasCarrylessMultiply(), has);
  EXPECT_EQ(checksum::ChooseCrc16(), has);
  const auto bytes = RandomBytes(61440, 10);
  for (const std::uint16_t count : {std::uint16_t{0}, std::uint16_t{15}, std::uint16_t{16},
                                    std::uint16_t{1000}, std::uint16_t{61440}})
    EXPECT_EQ(checksum::Crc16(0xC3E9, bytes.data(), count),
              checksum::PortableCrc16(0xC3E9, bytes.data(), count))
        << "count " << count;
}

}  // namespace
