// The fault sweep's single critical errors, sampled, on the virtual DOS machine and by the
// real-mode VARNHOLT.EXE in DOSBox. In DOS 3.30 (the latch answers fail) and 2.11 (it answers
// ignore), each service that a run calls meets each critical-error code 0 to 12 once: the code
// picks the setting among those whose clean run calls the service (the package in the current
// directory, only in the program's directory, only along PATH; a read-only or a read-only,
// hidden and system sibling, which need the attributes of the FAT image, only for the service
// that no other setting calls) and the call among that run's calls of the service, so that the
// codes spread over the settings and the calls. Each case is laid out the same on both machines,
// and the two must leave the same screen with attributes, cursor and exit code, answer INT 24h as
// the DOS version demands, make as many calls of the service and the same INT 21h calls, and keep
// every file; a sibling left read-only by a failed AX=4301h must have had its read-write open
// refused on the virtual machine. All runs share one launch.
//
// A failing case is named as the fault sweep names it: fault_sample_test --case=LINE replays it
// alone on both machines, run_fault_sweep --case=LINE on the virtual machine alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dos.h"
#include "platform/virtual/Machine.h"
#include "tests/machines/ScenarioMachines.h"
#include "tests/run/RunSettings.h"
#include "tests/run/SweepCases.h"
#include "tools/dosrun/DosRun.h"

namespace {

using namespace scenario;
using programtest::RunSetting;
using programtest::SweepCase;

struct SampleCase {
  SweepCase sweepCase;
  Layout layout;
};

// A setting laid out below a run's folder. The settings with a read-only sibling go on the FAT
// image; the PATH drive that is not ready has no counterpart in DOSBox and is not asked for.
Layout LayoutOf(const RunSetting& setting) {
  const programtest::SettingPlan plan = programtest::PlanOf(setting, "{F}");
  const auto below = [](const std::string& name) { return name.substr(4); };  // drops "{F}\"
  Layout s;
  s.image = setting.variant != programtest::Variant::kPlain;
  for (const programtest::PlacedFile& file : plan.files) {
    const bool own =
        file.target && below(file.name).ends_with(std::string("\\") + programtest::kOwnName);
    s.files.push_back(
        {below(file.name), own ? "" : file.bytes, own, static_cast<std::uint8_t>(file.attributes)});
  }
  if (plan.startedFromCopy) s.Own(below(plan.program));
  // The directories the files lie in, then the empty ones (the image makes only these).
  for (const Placed& file : s.files) {
    const std::string parent = file.name.substr(0, file.name.rfind('\\'));
    if (parent != file.name &&
        std::find(s.directories.begin(), s.directories.end(), parent) == s.directories.end())
      s.directories.push_back(parent);
  }
  for (const std::string& directory : plan.directories)
    if (std::find(s.directories.begin(), s.directories.end(), below(directory)) ==
        s.directories.end())
      s.directories.push_back(below(directory));
  s.directory = below(plan.current);
  s.program = plan.program;
  s.path = plan.path;
  s.major = setting.major;
  s.minor = setting.minor;
  return s;
}

const std::vector<SampleCase>& Sample() {
  static const std::vector<SampleCase> sample = [] {
    std::vector<SampleCase> cases;
    const std::string program = ReadBytes(VARNHOLT_DOS_PROGRAM);
    const struct { std::uint8_t major, minor; } versions[] = {{3, 30}, {2, 11}};
    for (const auto& version : versions) {
      // The settings of the sweep in this version, each with the calls of its clean run.
      std::vector<RunSetting> settings;
      std::vector<Outcome> clean;
      for (const RunSetting& setting : programtest::RunSettings()) {
        if (setting.major != 5 || setting.variant == programtest::Variant::kNotReadyPathDrive)
          continue;
        settings.push_back(programtest::WithVersion(setting, version.major, version.minor));
        clean.push_back(RunOnVirtualMachine(LayoutOf(settings.back()), "C:\\R01", &program));
      }
      for (std::size_t service = 0; service < vdos::kServiceCount; ++service) {
        std::vector<std::size_t> candidates;
        for (bool image : {false, true}) {
          for (std::size_t i = 0; i < settings.size(); ++i)
            if (clean[i].calls[service] > 0 &&
                (settings[i].variant != programtest::Variant::kPlain) == image)
              candidates.push_back(i);
          if (!candidates.empty()) break;
        }
        if (candidates.empty()) continue;
        for (std::uint8_t code = 0; code <= programtest::kLastCriticalCode; ++code) {
          const std::size_t i = candidates[code % candidates.size()];
          const int call = 1 + code % clean[i].calls[service];
          const Service faulted = static_cast<Service>(service);
          SampleCase sampleCase{{settings[i], {{faulted, call, true, code}}},
                                LayoutOf(settings[i])};
          sampleCase.layout.fault = Injected{faulted, call, code};
          cases.push_back(sampleCase);
        }
      }
    }
    return cases;
  }();
  return sample;
}

// The case that --case names, when one is replayed alone; only its run goes into the launch.
std::optional<std::size_t> replayed;

bool InLaunch(std::size_t i) {
  return !replayed || *replayed == i;
}

// The test's name of a case: its line with every character but letters and digits as '_'.
std::string CaseName(std::size_t i) {
  std::string name = programtest::Describe(Sample()[i].sweepCase);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// DOSBox 0.74's FAT drive opens a read-only file for writing, where DOS refuses the open with
// error 5 (access denied). The program clears the read-only bit before it opens a file, and DOSBox
// also leaves AX=4301h undone, so the two slips cancel out, except where the clearing failed, as
// after a fail answer to a critical error on AX=4301h: there the open fails in DOS and on the
// virtual machine, and succeeds in DOSBox. DOSBox's screen is then the virtual machine's with the
// open's I/O result read as no error, the cells that the shorter text frees taking the attribute
// of the cell after the longer one.
Outcome AsDosBoxOpens(Outcome vm) {
  const std::string refused = "IOResult Errors:  5 - Access denied";
  const std::string opened = "IOResult Errors:  0 - No error";
  int rows = 0;
  for (std::size_t row = 0; row < vm.texts.size(); ++row) {
    if (vm.texts[row] != refused) continue;
    ++rows;
    vm.texts[row] = opened;
    std::vector<std::uint8_t>& attributes = vm.attributes[row];
    for (std::size_t cell = opened.size(); cell < refused.size(); ++cell)
      attributes[cell] = attributes[refused.size()];
  }
  EXPECT_EQ(rows, 1) << "the refused open's report";
  return vm;
}

class FaultSampleTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(programtest::PackageUnreadable(), "");
    own = ReadBytes(VARNHOLT_DOS_PROGRAM);
    ASSERT_FALSE(own.empty());
    launch = std::make_unique<dosrun::Launch>(VARNHOLT_RUNNER);
    for (std::size_t i = 0; i < Sample().size(); ++i)
      runs.push_back(InLaunch(i) ? PlaceRun(*launch, Sample()[i].layout, own, files) : -1);
    started = launch->Start(std::chrono::seconds(240));
    std::cout << "one launch of "
              << std::count_if(runs.begin(), runs.end(), [](int run) { return run >= 0; })
              << " runs: " << launch->Elapsed().count() << " ms\n";
  }
  static void TearDownTestSuite() { launch.reset(); }

  static std::unique_ptr<dosrun::Launch> launch;
  static std::vector<int> runs;
  static std::map<fs::path, std::string> files;
  static std::string own;
  static bool started;
};

std::unique_ptr<dosrun::Launch> FaultSampleTest::launch;
std::vector<int> FaultSampleTest::runs;
std::map<fs::path, std::string> FaultSampleTest::files;
std::string FaultSampleTest::own;
bool FaultSampleTest::started = false;

TEST_P(FaultSampleTest, VirtualMachineAndDosBoxMeetTheFaultAlike) {
  ASSERT_TRUE(started) << launch->Log();
  const SampleCase& sampleCase = Sample()[GetParam()];
  const Layout& s = sampleCase.layout;
  SCOPED_TRACE("fault_sample_test --case=\"" + programtest::Describe(sampleCase.sweepCase) + "\"");
  const int run = runs[GetParam()];
  ASSERT_GE(run, 0) << "not in this launch";
  const Outcome vm = RunOnVirtualMachine(s, launch->DosFolder(run), &own);
  const dosrun::Result& dos = launch->ResultOf(run);
  ASSERT_TRUE(dos.written) << launch->Log();
  ASSERT_EQ(dos.execError, 0);

  // The fault was met once on each machine, and the program gave each the answer that the DOS
  // version demands.
  ASSERT_EQ(vm.answers.size(), 1u) << "on the virtual machine";
  EXPECT_EQ(dos.injected, 1) << "in DOSBox";
  const int demanded = programtest::invariants::LatchAnswer(
      {static_cast<std::uint8_t>(s.major), static_cast<std::uint8_t>(s.minor)});
  EXPECT_EQ(static_cast<int>(vm.answers[0]), demanded)
      << "on the virtual machine, DOS " << s.major << "." << s.minor;
  EXPECT_EQ(dos.answer, demanded) << "in DOSBox, DOS " << s.major << "." << s.minor;
  EXPECT_EQ(dos.watchedCalls, vm.calls[static_cast<std::size_t>(s.fault->service)])
      << "the calls of the faulted service";

  EXPECT_TRUE(vm.exitCode == 0 || vm.exitCode == 1 || vm.exitCode == 5 || vm.exitCode == 8)
      << vm.exitCode;
  EXPECT_EQ(dos.exitType, 0) << "a normal end";
  EXPECT_EQ(dos.exitCode, vm.exitCode);
  // Failed, AX=4301h leaves the sibling read-only, and DOS refuses the read-write open that
  // follows it (DOSBox does not, which AsDosBoxOpens allows for): the run ends with that report.
  if (s.fault->service == Service::kSetAttributes && demanded == dos::kCriticalFail) {
    EXPECT_TRUE(vm.readOnlyOpenRefused) << "on the virtual machine";
    EXPECT_EQ(vm.exitCode, 5) << "on the virtual machine";
  }
  ExpectSameScreen(dos, vm.readOnlyOpenRefused ? AsDosBoxOpens(vm) : vm);
  ExpectSameCalls(dos, vm);
  ExpectFilesKept(*launch, run, s, vm, own, files);
}

INSTANTIATE_TEST_SUITE_P(Sample, FaultSampleTest, ::testing::Range<std::size_t>(0, Sample().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return CaseName(info.param);
                         });

}  // namespace

// --case=LINE runs the one case of the sample that LINE names, in a launch of its own.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strncmp(argument, "--case=", 7) != 0 || replayed) {
      std::fprintf(stderr, "usage: %s [--case=LINE] [gtest flags]\n", argv[0]);
      return 2;
    }
    const std::string line = argument + 7;
    for (std::size_t c = 0; c < Sample().size() && !replayed; ++c)
      if (programtest::Describe(Sample()[c].sweepCase) == line) replayed = c;
    if (!replayed) {
      std::fprintf(stderr, "%s: not a case of the sample: %s\nthe cases:\n", argv[0], line.c_str());
      for (const SampleCase& sampleCase : Sample())
        std::fprintf(stderr, "  %s\n", programtest::Describe(sampleCase.sweepCase).c_str());
      return 2;
    }
    ::testing::GTEST_FLAG(filter) = "Sample/FaultSampleTest.*/" + CaseName(*replayed);
  }
  return RUN_ALL_TESTS();
}
