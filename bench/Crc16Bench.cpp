// Crc16 against Boost.CRC's table-driven byte-wise CRC of the same function (polynomial 0x1021,
// no reflection, no final XOR), on the same buffers, in one run. Compare the bytes_per_second
// columns of the pairs of rows of equal size.
#include <benchmark/benchmark.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <random>
#include <vector>

#include "checksum/Crc16.h"

namespace {

std::vector<unsigned char> RandomBuffer(std::size_t size) {
  std::mt19937 random(0x1021);
  std::vector<unsigned char> buffer(size);
  for (auto& byte : buffer) byte = static_cast<unsigned char>(random());
  return buffer;
}

void BM_Crc16(benchmark::State& state) {
  const auto buffer = RandomBuffer(static_cast<std::size_t>(state.range(0)));
  std::uint16_t crc = 0x5A17;
  for (auto _ : state) {
    crc = checksum::Crc16(crc, buffer.data(), static_cast<std::uint16_t>(buffer.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_BoostCrc(benchmark::State& state) {
  const auto buffer = RandomBuffer(static_cast<std::size_t>(state.range(0)));
  std::uint16_t crc = 0x5A17;
  for (auto _ : state) {
    boost::crc_optimal<16, 0x1021, 0, 0, false, false> boost_crc(crc);
    boost_crc.process_bytes(buffer.data(), buffer.size());
    crc = boost_crc.checksum();
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Crc16)->Arg(64)->Arg(4096)->Arg(61440);
BENCHMARK(BM_BoostCrc)->Arg(64)->Arg(4096)->Arg(61440);

BENCHMARK_MAIN();
