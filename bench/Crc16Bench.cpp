// Crc16's two routines against two references, on the same buffers in one process: the portable
// routine (the core's and the DOS program's), the carry-less path of the x86-64 host program
// (when the processor has it), Boost.CRC's table-driven byte-wise crc_optimal<16, 0x1021, 0, 0,
// false, false>, and a slicing-by-8 table CRC (eight 256-entry tables, eight bytes a step). All
// compute the same function; the bench checks that they agree before timing.
//
//   BUILD/bench/crc16_bench [Google Benchmark flags]
//
// Blocks of 64 B, 4 KiB, 61440 B (a full work buffer) and 227 KiB (232448 B, covered in pieces
// of 61440 B with each result as the next seed, as the windowed pass reads the third file).
// Without --benchmark_repetitions it runs 9 repetitions of each case, interleaved at random, and
// without --benchmark_min_time each repetition runs for at least 0.1 s.
// After the runs it prints, per block, each routine's median throughput with the range over
// the repetitions, and the ratio of its median to the portable routine's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/crc.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "checksum/PortableCrc16.h"
#ifdef VARNHOLT_CARRYLESS_CRC16
#include "checksum/x86_64/CarrylessCrc16.h"
#include "platform/Processor.h"
#endif

namespace {

using checksum::PortableCrc16;
#ifdef VARNHOLT_CARRYLESS_CRC16
using checksum::CarrylessCrc16;
using processor::HasCarrylessMultiply;
#endif

using Routine = std::uint16_t (*)(std::uint16_t, const void*, std::uint16_t);

std::uint16_t BoostCrc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  boost::crc_optimal<16, 0x1021, 0, 0, false, false> crc(seed);
  crc.process_bytes(data, count);
  return crc.checksum();
}

// Slicing by 8: kTables[k][v] is the register after the byte v, followed by k zero bytes, met
// a zero register. Eight bytes at a time, the register meets the first two and each byte's
// table entry is that of its distance from the step's end.
using Tables = std::array<std::array<std::uint16_t, 256>, 8>;
const Tables kTables = [] {
  Tables t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned crc = v << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? (crc << 1 ^ 0x1021u) : crc << 1;
    t[0][v] = static_cast<std::uint16_t>(crc);
  }
  for (unsigned k = 1; k < 8; ++k)
    for (unsigned v = 0; v < 256; ++v)
      t[k][v] = static_cast<std::uint16_t>(t[k - 1][v] << 8 ^ t[0][t[k - 1][v] >> 8]);
  return t;
}();

std::uint16_t SlicingBy8Crc16(std::uint16_t seed, const void* data, std::uint16_t count) {
  const auto* p = static_cast<const unsigned char*>(data);
  unsigned crc = seed;
  std::size_t rest = count;
  for (; rest >= 8; rest -= 8, p += 8) {
    const unsigned first = p[0] ^ crc >> 8, second = p[1] ^ (crc & 0xFFu);
    crc = kTables[7][first] ^ kTables[6][second] ^ kTables[5][p[2]] ^ kTables[4][p[3]] ^
          kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
  }
  for (; rest != 0; --rest, ++p) crc = (crc << 8 ^ kTables[0][(crc >> 8 ^ *p) & 0xFFu]) & 0xFFFFu;
  return static_cast<std::uint16_t>(crc);
}

constexpr std::size_t kPiece = 61440;

// The whole buffer in pieces of at most kPiece bytes, chained.
std::uint16_t Cover(Routine routine, std::uint16_t seed, const std::vector<unsigned char>& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += kPiece)
    seed = routine(seed, bytes.data() + at,
                   static_cast<std::uint16_t>(std::min(kPiece, bytes.size() - at)));
  return seed;
}

std::vector<unsigned char> RandomBuffer(std::size_t size) {
  std::mt19937 random(0x1021);
  std::vector<unsigned char> buffer(size);
  for (auto& byte : buffer) byte = static_cast<unsigned char>(random());
  return buffer;
}

void Run(benchmark::State& state, Routine routine) {
  const auto buffer = RandomBuffer(static_cast<std::size_t>(state.range(0)));
  if (Cover(routine, 0x5A17, buffer) != Cover(PortableCrc16, 0x5A17, buffer)) {
    state.SkipWithError("disagrees with the portable routine");
    return;
  }
  std::uint16_t crc = 0x5A17;
  for (auto _ : state) {
    crc = Cover(routine, crc, buffer);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The console's report, shortened to the aggregates when there are repetitions, and the
// throughput of every repetition kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter(std::vector<std::string> order, bool colour)
      : ConsoleReporter(colour ? OO_ColorTabular : OO_Tabular), order_(std::move(order)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate == run.counters.end()) continue;
      const std::string& name = run.run_name.function_name;
      const long size = std::stol(run.run_name.args);
      rates_[{size, name}].push_back(rate->second.value);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void PrintSummary() const {
    std::map<long, bool> sizes;
    for (const auto& entry : rates_) sizes[entry.first.first] = true;
    std::printf("\n%-13s %-11s %12s %23s %10s\n", "block (bytes)", "routine", "median MB/s",
                "range MB/s", "ratio");
    for (const auto& [size, unused] : sizes) {
      const auto base = rates_.find({size, "Portable"});
      const double baseMedian = base == rates_.end() ? 0 : Median(base->second);
      for (const std::string& name : order_) {
        const auto found = rates_.find({size, name});
        if (found == rates_.end()) continue;
        const auto& values = found->second;
        const double median = Median(values);
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("%-13ld %-11s %12.0f %11.0f to %-8.0f %10.2f\n", size, name.c_str(),
                    median / 1e6, *low / 1e6, *high / 1e6,
                    baseMedian > 0 ? median / baseMedian : 0.0);
      }
    }
    std::printf("(ratio: the routine's median over the portable routine's, same block)\n");
  }

 private:
  static double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }

  std::vector<std::string> order_;
  std::map<std::pair<long, std::string>, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  const auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
  };
  char repetitions[] = "--benchmark_repetitions=9";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char minTime[] = "--benchmark_min_time=0.1";
  if (!given("--benchmark_repetitions")) {
    args.push_back(repetitions);
    args.push_back(interleaving);
  }
  if (!given("--benchmark_min_time")) args.push_back(minTime);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  std::vector<std::pair<const char*, Routine>> routines = {{"Portable", PortableCrc16}};
#ifdef VARNHOLT_CARRYLESS_CRC16
  if (HasCarrylessMultiply())
    routines.emplace_back("Carryless", CarrylessCrc16);
  else
    std::printf("this processor lacks PCLMULQDQ or SSE4.1: no carry-less path\n");
#endif
  routines.emplace_back("BoostCrc", BoostCrc16);
  routines.emplace_back("SlicingBy8", SlicingBy8Crc16);
  for (const auto& [name, routine] : routines)
    benchmark::RegisterBenchmark(name, Run, routine)->Arg(64)->Arg(4096)->Arg(61440)->Arg(232448);

  std::vector<std::string> order;
  for (const auto& routine : routines) order.emplace_back(routine.first);
  SummaryReporter reporter(std::move(order), isatty(STDOUT_FILENO) != 0);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
}
