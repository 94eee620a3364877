// The fault sweep: each DOS call of a whole run fails in turn. In every setting of RunSettings.h
// the program first runs clean, which gives the number n of calls each service gets; then, for
// each service, call 1 to n + 1 of it fails with each DOS error the service can return, and,
// separately, meets each critical-error code 0 to 12. A second level pairs a critical error on
// one call with a DOS error on a later call of the clean run; the tests run a fixed sample of the
// pairs, and --all-pairs runs them all. After every run the invariants of RunInvariants.h must
// hold.
//
// A broken invariant is reported with the case as one line, which replays it alone:
//   run_fault_sweep --case="3.0/path read 2 critical 12 + close 4 error 6"
// prints the run's exit code, the invariants it broke, the screen and the calls it made.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Dos.h"
#include "platform/virtual/Machine.h"
#include "run/Program.h"
#include "tests/run/ProgramSupport.h"
#include "tests/run/RunInvariants.h"
#include "tests/run/RunSettings.h"
#include "tests/run/SweepCases.h"

namespace {

using namespace programtest;
using vdos::Service;

// Pairs of faults are many; without --all-pairs every kPairStride-th pair of a setting runs.
constexpr std::size_t kPairStride = 61;
bool allPairs = false;

struct Outcome {
  int code = 0;
  std::vector<std::string> broken;
  std::array<int, vdos::kServiceCount> calls{};
  std::vector<vdos::CallRecord> log;
  std::string dump;
  std::string screen;  // the rows at the exit
  int verified = 0;    // blocks printed that end in "     File integrity verified."
};

// Runs the program from its entry to its exit in the case's setting with its faults.
Outcome RunCase(const SweepCase& sweepCase, bool keepLog = false) {
  vdos::Machine machine;
  const std::vector<PlacedFile> placed = ApplySetting(sweepCase.setting, machine);
  for (const Fault& fault : sweepCase.faults) {
    if (fault.critical)
      machine.CriticalOnCall(fault.service, static_cast<std::uint8_t>(fault.value), fault.call);
    else
      machine.FailCall(fault.service, fault.value, fault.call);
  }
  Outcome outcome;
  outcome.code = vdos::RunProgram(run::ProgramMain);
  outcome.broken = BrokenInvariants(machine, outcome.code, placed);
  for (std::size_t s = 0; s < vdos::kServiceCount; ++s)
    outcome.calls[s] = machine.Calls(static_cast<Service>(s));
  for (int r = 1; r <= vdos::kScreenRows; ++r) outcome.screen += machine.RowText(r) + "\n";
  for (const std::string& line : PrintedLines(machine))
    outcome.verified += line == kVerified ? 1 : 0;
  if (keepLog || !outcome.broken.empty()) {
    outcome.log = machine.CallLog();
    outcome.dump = RunDump(machine, outcome.code);
  }
  return outcome;
}

// The single faults of a setting, from the calls of its clean run.
std::vector<SweepCase> SingleFaults(const RunSetting& setting, const Outcome& clean) {
  std::vector<SweepCase> cases;
  for (std::size_t s = 0; s < vdos::kServiceCount; ++s) {
    const Service service = static_cast<Service>(s);
    for (int call = 1; call <= clean.calls[s] + 1; ++call) {
      const bool unreached = call > clean.calls[s];
      for (std::uint16_t error : ErrorsOf(service))
        cases.push_back({setting, {{service, call, false, error}}, unreached});
      for (std::uint8_t code = 0; code <= kLastCriticalCode; ++code)
        cases.push_back({setting, {{service, call, true, code}}, unreached});
    }
  }
  return cases;
}

// The pairs of a setting: a critical error on one call of the clean run, then a DOS error on a
// later one; every pair, or every kPairStride-th from an offset that differs by setting.
std::vector<SweepCase> FaultPairs(const RunSetting& setting, const Outcome& clean,
                                  std::size_t offset) {
  std::vector<SweepCase> cases;
  std::size_t index = 0;
  for (std::size_t first = 0; first < clean.log.size(); ++first) {
    for (std::uint8_t code = 0; code <= kLastCriticalCode; ++code) {
      for (std::size_t second = first + 1; second < clean.log.size(); ++second) {
        for (std::uint16_t error : ErrorsOf(clean.log[second].service)) {
          if (allPairs || index++ % kPairStride == offset % kPairStride)
            cases.push_back(
                {setting,
                 {{clean.log[first].service, clean.log[first].number, true, code},
                  {clean.log[second].service, clean.log[second].number, false, error}}});
        }
      }
    }
  }
  return cases;
}

class FaultSweep : public ::testing::TestWithParam<std::size_t> {
 protected:
  const RunSetting& Setting() const { return RunSettings()[GetParam()]; }

  // The clean run of the setting: it must hold the invariants too, and end as the setting
  // promises (the package found and verified, unless DOS 2.10 does not search the program's
  // directory, or the drive that is not ready is reported).
  Outcome CleanRun() {
    const Outcome clean = RunCase({Setting(), {}}, true);
    for (const std::string& broken : clean.broken) ADD_FAILURE() << broken << "\n" << clean.dump;
    int expected = 0;
    if (Setting().variant == Variant::kNotReadyPathDrive) expected = 5;
    if (Setting().placement == Placement::kProgramDirectory && Setting().major < 3) expected = 1;
    EXPECT_EQ(clean.code, expected) << clean.dump;
    if (expected == 0) {
      EXPECT_EQ(clean.verified, run::kSiblingCount) << clean.dump;
    }
    return clean;
  }

  // Runs the cases; each one that breaks an invariant fails the test with its replay line (the
  // first few with the screen as well). A fault past the clean run's calls is never met: that
  // run must end as the clean one did.
  void Sweep(const std::vector<SweepCase>& cases, const Outcome& clean, const char* level,
             int calls) {
    const auto start = std::chrono::steady_clock::now();
    int failures = 0;
    for (const SweepCase& sweepCase : cases) {
      Outcome outcome = RunCase(sweepCase);
      if (sweepCase.unreached && (outcome.code != clean.code || outcome.screen != clean.screen ||
                                  outcome.calls != clean.calls))
        outcome.broken.push_back("a fault that is never met changes nothing: exit code " +
                                 std::to_string(outcome.code) + ", clean " +
                                 std::to_string(clean.code));
      if (outcome.broken.empty()) continue;
      if (outcome.dump.empty())
        outcome.dump = "exit code " + std::to_string(outcome.code) + "\n" + outcome.screen;
      std::string report = "run_fault_sweep --case=\"" + Describe(sweepCase) + "\"\n";
      for (const std::string& broken : outcome.broken) report += "  " + broken + "\n";
      if (++failures <= 5) report += outcome.dump;
      ADD_FAILURE() << report;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[  sweep   ] %s, %s: %zu services, %d calls, %zu runs, %d broken, %.2f s\n",
                Setting().name.c_str(), level, vdos::kServiceCount, calls, cases.size(), failures,
                seconds);
  }
};

TEST_P(FaultSweep, SingleFaults) {
  const Outcome clean = CleanRun();
  int calls = 0;
  for (int n : clean.calls) calls += n + 1;
  Sweep(SingleFaults(Setting(), clean), clean, "single faults", calls);
}

TEST_P(FaultSweep, CriticalErrorThenDosError) {
  const Outcome clean = CleanRun();
  Sweep(FaultPairs(Setting(), clean, GetParam()), clean, allPairs ? "all pairs" : "sampled pairs",
        static_cast<int>(clean.log.size()));
}

INSTANTIATE_TEST_SUITE_P(Settings, FaultSweep,
                         ::testing::Range<std::size_t>(0, RunSettings().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = RunSettings()[info.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Replays one case: its exit code, the invariants it broke, its screen and its calls.
int Replay(const std::string& line) {
  SweepCase sweepCase;
  if (!ParseCase(line, sweepCase)) {
    std::fprintf(stderr, "not a case: %s\nsettings:", line.c_str());
    for (const RunSetting& setting : RunSettings())
      std::fprintf(stderr, " %s", setting.name.c_str());
    std::fprintf(stderr, "\nservices:");
    for (const char* name : kServiceNames) std::fprintf(stderr, " %s", name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  const Outcome outcome = RunCase(sweepCase, true);
  std::printf("%s\n%s", Describe(sweepCase).c_str(), outcome.dump.c_str());
  for (const vdos::CallRecord& call : outcome.log)
    std::printf("  %s %d  %s  handle %u  error %u%s%s\n", ServiceName(call.service), call.number,
                call.entry.c_str(), call.handle, call.error, call.critical ? "  critical" : "",
                (call.entryAttributes & dos::kReadOnly) != 0 ? "  read-only" : "");
  for (const std::string& broken : outcome.broken) std::printf("BROKEN %s\n", broken.c_str());
  if (outcome.broken.empty()) std::printf("every invariant holds\n");
  return outcome.broken.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--all-pairs") == 0) {
      allPairs = true;
    } else if (std::strncmp(argument, "--case=", 7) == 0) {
      return Replay(argument + 7);
    } else {
      std::fprintf(stderr, "usage: %s [--all-pairs | --case=LINE] [gtest flags]\n", argv[0]);
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
