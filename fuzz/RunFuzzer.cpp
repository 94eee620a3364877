// Fuzzes the whole verification run on the virtual DOS machine. The input's last byte picks one
// of the settings of the fault sweep (tests/run/RunSettings.h), or, for most values, a machine
// built from the input: where the program's own file and the sibling files lie (or that
// they are missing), their sizes and bytes (the sample package's, then changed), attributes and
// stamps, decoy files and directories, the DOS version, the drives and their states, the current
// directory, the environment block, the heap's capacity and the cursor at start-up. Then the
// input injects DOS errors and critical errors, ProgramMain runs to its exit, and every
// invariant of tests/run/RunInvariants.h must hold (exit codes, vectors, screen rows, the
// report, "verified" never after a failed operation on that file nor for a file of another size
// than mastered, files, attributes, handles).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileaccess/CheckedFile.h"
#include "platform/virtual/Machine.h"
#include "run/Program.h"
#include "tests/run/ProgramSupport.h"
#include "tests/run/RunInvariants.h"
#include "tests/run/RunSettings.h"

namespace {

using namespace programtest;
using vdos::Machine;
using vdos::Service;

// 52 characters: a sibling file's name there makes a full name of 64 or 65 characters.
const std::string kDeepDirectory = "C:\\TAMBERLN\\VERSION3\\PROGRAMS\\DISKETTE\\ORIGINAL\\VERI";

const char* const kDirectories[] = {"C:\\",       "C:\\TAMBERL\\", "D:\\PKG\\",
                                    "C:\\WORK\\", "A:\\",          "C:\\TAMBERL\\SUB\\"};
const char* const kPathEntries[] = {"C:\\TAMBERL", "D:\\PKG\\",       "A:\\",        "C:\\WORK",
                                    "C:",          "D:PKG",           "C:\\NOWHERE", "",
                                    "c:\\tamberl", "C:\\TAMBERL\\SUB"};
const char* const kProgramPaths[] = {"C:\\VARNHOLT.EXE", "C:\\TAMBERL\\VARNHOLT.EXE",
                                     "D:\\PKG\\VARNHOLT.EXE", "A:\\VARNHOLT.EXE",
                                     "C:\\WORK\\VERIFY.EXE"};

// Sizes at the edges of the work buffer, of a 16-bit count and of the window.
constexpr std::size_t kHead = run::HeadLength;
constexpr std::size_t kTail = run::TailStart;
const std::size_t kEdgeSizes[] = {0,     1,     12288, 12289,     61440, 61441,    65535,
                                  65536, 65537, kHead, kTail - 1, kTail, kTail + 1};

template <typename T, std::size_t N>
const T& Pick(FuzzedDataProvider& input, const T (&choices)[N]) {
  return choices[input.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::string Directory(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 7) == 7) return kDeepDirectory + "\\";
  return Pick(input, kDirectories);
}

// The sibling file's bytes: the package's, or changed (bytes replaced, or another size).
std::string SiblingBytes(FuzzedDataProvider& input, int index) {
  std::string bytes = Package()[index];
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 1: {
      const int changes = input.ConsumeIntegralInRange(1, 4);
      for (int i = 0; i < changes && !bytes.empty(); ++i) {
        // Near the window's edges as often as anywhere.
        const std::size_t anchors[] = {0, run::HeadLength - 2, run::TailStart - 2,
                                       bytes.size() - 4};
        std::size_t at = input.ConsumeBool()
                             ? input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1)
                             : Pick(input, anchors) + input.ConsumeIntegralInRange(0, 3);
        if (at >= bytes.size()) at = bytes.size() - 1;
        bytes[at] = static_cast<char>(bytes[at] ^ (input.ConsumeIntegral<std::uint8_t>() | 1));
      }
      break;
    }
    case 2: {
      std::size_t size = input.ConsumeIntegralInRange<std::size_t>(0, 280000);
      switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
          size = Pick(input, kEdgeSizes);
          break;
        case 1:  // one byte more, or one less where the file has a byte
          size = input.ConsumeBool() || bytes.empty() ? bytes.size() + 1 : bytes.size() - 1;
          break;
        case 2:  // longer by a multiple of 65536: the 16-bit counts of the pass cover the same
          size = bytes.size() + 0x10000 * input.ConsumeIntegralInRange<std::size_t>(1, 3);
          break;
        default:
          break;
      }
      bytes.resize(size, static_cast<char>(input.ConsumeIntegral<std::uint8_t>()));
      break;
    }
    default:
      break;
  }
  return bytes;
}

// Every file, drive and setting the run will meet, from the input; the files placed.
std::vector<PlacedFile> BuildMachine(FuzzedDataProvider& input, Machine& m) {
  const std::uint8_t majors[] = {5, 2, 3, 4, 6, 7};
  const std::uint8_t minors[] = {0, 10, 30};
  m.SetVersion(Pick(input, majors), Pick(input, minors));

  const vdos::DriveState states[] = {vdos::DriveState::kReady, vdos::DriveState::kNotReady,
                                     vdos::DriveState::kWriteProtected};
  m.AddDrive('A');
  m.SetDriveState('A', Pick(input, states));
  m.AddDrive('D');
  m.SetDriveState('D', input.ConsumeIntegralInRange(0, 5) == 5 ? vdos::DriveState::kNotReady
                                                               : vdos::DriveState::kReady);
  m.AddDirectory("C:\\WORK");
  m.AddDirectory("C:\\TAMBERL\\SUB");
  m.AddDirectory("D:\\PKG");
  const char* const currents[] = {"", "\\WORK", "\\TAMBERL"};
  m.SetCurrentDirectory('C', Pick(input, currents));

  std::vector<PlacedFile> placed;
  const auto place = [&](const std::string& name, std::string bytes, bool target) {
    if (m.Exists(name)) return;  // each name once: the first placing stands
    const std::uint16_t attributes =
        static_cast<std::uint16_t>(input.ConsumeIntegral<std::uint8_t>() & 0x27);
    std::uint32_t stamp = vdos::kDefaultStamp;
    if (input.ConsumeIntegralInRange(0, 3) == 3) stamp = input.ConsumeIntegral<std::uint32_t>();
    m.AddFile(name, bytes, attributes, stamp);
    placed.push_back({name, std::move(bytes), attributes, target});
  };

  // The package's home directory, where each file lies unless the input puts it elsewhere.
  const std::string home = Directory(input);
  const auto where = [&] { return input.ConsumeBool() ? home : Directory(input); };

  // The program's own file: present (mostly of the stored size) unless the input says not.
  if (input.ConsumeIntegralInRange(0, 7) != 7) {
    const int deltas[] = {0, 0, 0, 0, 0, 0, 1, -1};
    const std::string directory = input.ConsumeIntegralInRange(0, 3) != 3 ? home : Directory(input);
    place(directory + kOwnName, OwnFile(Pick(input, deltas)), true);
  }
  for (int i = 0; i < run::kSiblingCount; ++i) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 4:  // missing, with a directory of its name where the lookup looks first
        m.AddDirectory(std::string("C:\\WORK\\") + kSiblingNames[i]);
        break;
      case 5:  // missing
        break;
      default:
        place(where() + kSiblingNames[i], SiblingBytes(input, i), true);
        break;
    }
  }
  // Decoys: files the run must leave as they are.
  // The user's guide, and a file under the windowed file's full name in the deep directory cut
  // to the 64 characters a record holds (where it is longer).
  place(std::string("C:\\TAMBERL\\") + run::kGuideName, "Tamberlin User's Guide", false);
  const std::string deepWindowed = kDeepDirectory + "\\" + kSiblingNames[run::kWindowedTarget];
  if (deepWindowed.size() > run::TargetName::kMax)
    place(deepWindowed.substr(0, run::TargetName::kMax),
          Package()[run::kWindowedTarget].substr(0, 1000), false);

  // The environment block: strings with PATH (or without), or raw bytes.
  if (input.ConsumeIntegralInRange(0, 5) == 5) {
    m.SetEnvironmentBytes(input.ConsumeRandomLengthString(96));
  } else {
    std::string path;
    const int entries = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < entries; ++i) {
      if (i > 0) path += ';';
      path += input.ConsumeIntegralInRange(0, 9) == 9 ? kDeepDirectory : Pick(input, kPathEntries);
    }
    const char* const prefixes[] = {"PATH=", "PATH=", "path=", "XPATH="};
    std::vector<std::string> strings = {"COMSPEC=C:\\COMMAND.COM"};
    if (input.ConsumeBool())
      strings.insert(strings.begin(), Pick(input, prefixes) + path);
    else
      strings.push_back(Pick(input, prefixes) + path);
    const std::string program = home + kOwnName;
    m.SetEnvironment(
        strings, input.ConsumeIntegralInRange(0, 3) != 3 ? program : Pick(input, kProgramPaths));
  }

  const std::size_t capacities[] = {122880, 61440, 61439, 40000, 20000, 12288, 12287, 0};
  m.SetHeapCapacity(Pick(input, capacities));
  return placed;
}

// The faults the run meets, and the cursor's row at start-up.
void InjectFaults(FuzzedDataProvider& input, Machine& m) {
  // Most runs meet no fault, so that the passes are reached often.
  const int faults = std::max(0, input.ConsumeIntegralInRange(-3, 3));
  for (int i = 0; i < faults; ++i) {
    const auto service =
        static_cast<Service>(input.ConsumeIntegralInRange<std::size_t>(0, vdos::kServiceCount - 1));
    const int nth = input.ConsumeIntegralInRange(1, 40);
    if (input.ConsumeBool()) {
      m.CriticalOnCall(service, input.ConsumeIntegralInRange<std::uint8_t>(0, 12), nth);
    } else {
      const std::uint16_t errors[] = {2, 3, 4, 5, 6, 12, 15, 30, 31, 83, 255};
      m.FailCall(service, Pick(input, errors), nth);
    }
  }

  m.SetCursor(input.ConsumeIntegralInRange(1, 19), 1);
}

void CheckRun(const Machine& m, int code, const std::vector<PlacedFile>& placed) {
  const std::vector<std::string> broken = BrokenInvariants(m, code, placed);
  if (broken.empty()) return;
  for (const std::string& invariant : broken)
    std::fprintf(stderr, "invariant broken: %s\n", invariant.c_str());
  std::fprintf(stderr, "%s", RunDump(m, code).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (const std::string unreadable = PackageUnreadable(); !unreadable.empty()) {
    std::fprintf(stderr, "%s\n", unreadable.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Machine machine;
  // A seed's last byte names its setting; other values (most of them) build the machine.
  const std::uint8_t pick = input.ConsumeIntegral<std::uint8_t>();
  const std::vector<PlacedFile> placed = pick < RunSettings().size()
                                             ? ApplySetting(RunSettings()[pick], machine)
                                             : BuildMachine(input, machine);
  InjectFaults(input, machine);
  const int code = vdos::RunProgram(run::ProgramMain);
  CheckRun(machine, code, placed);
  return 0;
}
