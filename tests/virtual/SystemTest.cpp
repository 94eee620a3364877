// The DOS version and environment block, the heap, and the runtime's start and exit on the
// virtual DOS machine.
#include <set>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/Dos.h"
#include "platform/Heap.h"
#include "platform/Runtime.h"
#include "tests/support/VirtualDosTest.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define VDOS_TEST_ASAN 1
#endif
#endif

namespace vdos {
namespace {

using namespace std::string_literals;

std::string BlockBytes() {
  dos::EnvironmentBlock block = dos::Environment();
  return std::string(reinterpret_cast<const char*>(block.bytes), block.length);
}

// Under the address sanitizer: the byte just past a block is not addressable.
void ExpectExactBlock(const void* start, std::size_t length) {
#ifdef VDOS_TEST_ASAN
  const char* end = static_cast<const char*>(start) + length;
  EXPECT_TRUE(__asan_address_is_poisoned(end)) << "the block is longer than " << length;
  if (length > 0) {
    EXPECT_FALSE(__asan_address_is_poisoned(end - 1));
  }
#else
  (void)start;
  (void)length;
#endif
}

using VirtualSystemTest = VirtualDosTest;

TEST_F(VirtualSystemTest, EnvironmentIsLaidOutForTheDosVersion) {
  const std::vector<std::string> strings = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS;D:\\"};
  const std::string listed = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS;D:\\\0\0"s;
  const std::string tail = "\x01\0C:\\TOOLS\\VARNHOLT.EXE\0"s;
  struct Case {
    std::uint8_t major, minor;
    std::string bytes;
  };
  const Case cases[] = {
      {5, 0, listed + tail},
      {3, 0, listed + tail},
      {2, 11, listed},
  };
  machine.SetEnvironment(strings, "C:\\TOOLS\\VARNHOLT.EXE");
  for (const Case& c : cases) {
    machine.SetVersion(c.major, c.minor);
    dos::Version version = dos::GetVersion();
    EXPECT_EQ(version.major, c.major);
    EXPECT_EQ(version.minor, c.minor);
    EXPECT_EQ(BlockBytes(), c.bytes) << int(c.major) << "." << int(c.minor);
    dos::EnvironmentBlock block = dos::Environment();
    ExpectExactBlock(block.bytes, block.length);
  }
  machine.SetEnvironment({}, "A:\\V.EXE");
  machine.SetVersion(3, 30);
  EXPECT_EQ(BlockBytes(), "\0\x01\0A:\\V.EXE\0"s);
}

TEST_F(VirtualSystemTest, EnvironmentCanBeGivenAsExactBytes) {
  for (const std::string& bytes : {"PATH=C:\\DOS"s, "A=1\0\0\x01\0C:\\NO-NUL"s, ""s}) {
    machine.SetEnvironmentBytes(bytes);
    machine.SetVersion(2, 0);  // the version no longer changes the block
    EXPECT_EQ(BlockBytes(), bytes);
    dos::EnvironmentBlock block = dos::Environment();
    ExpectExactBlock(block.bytes, block.length);
  }
}

TEST_F(VirtualSystemTest, HeapServesExactBlocksWithinItsCapacity) {
  heap::SetHook([](std::uint16_t) { return heap::kReturnNull; });
  machine.SetHeapCapacity(1000);
  void* first = heap::Request(600);
  void* second = heap::Request(400);
  void* third = heap::Request(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr);
  ExpectExactBlock(first, 600);
  ExpectExactBlock(second, 400);
  EXPECT_EQ(machine.HeapInUse(), 1000u);
  const std::vector<std::pair<std::uint16_t, bool>> expected = {
      {600, true}, {400, true}, {1, false}};
  ASSERT_EQ(machine.HeapRequests().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(machine.HeapRequests()[i].size, expected[i].first);
    EXPECT_EQ(machine.HeapRequests()[i].served, expected[i].second);
  }
  heap::SetHook(nullptr);
}

TEST_F(VirtualSystemTest, DefaultHeapHoldsTwoWorkBuffers) {
  EXPECT_EQ(Run([] {
              runtime::Start();
              EXPECT_NE(heap::Request(61440), nullptr);
              EXPECT_NE(heap::Request(61440), nullptr);
              heap::Request(1);  // no hook: run-time error 203
            }),
            heap::kHeapOverflowError);
  EXPECT_EQ(Row(1), "Runtime error 203");
}

// The exit chain's steps note their order; the second hands on to the first.
std::vector<char> steps;
runtime::ExitStep beforeSecond = nullptr;
void FirstStep() {
  steps.push_back('1');
}
void SecondStep() {
  steps.push_back('2');
  runtime::SetExitHead(beforeSecond);
}
std::uint8_t ProgramHandler(std::uint16_t, std::uint16_t) {
  return dos::kCriticalIgnore;
}

TEST_F(VirtualSystemTest, RuntimeStartAndExitOnTheMachine) {
  const dos::InterruptVector dosOwn = machine.Vector(dos::kCriticalErrorInterrupt);
  std::uint16_t handle = 0;
  machine.AddFile("C:\\LEFT.DAT", "x");
  ASSERT_EQ(dos::OpenHandle("C:\\LEFT.DAT", 0, handle), 0);
  steps.clear();
  int code = Run([&] {
    runtime::Start();
    EXPECT_TRUE(machine.OpenHandles().empty()) << "a machine program has no file open";
    EXPECT_NE(dos::GetVector(dos::kCriticalErrorInterrupt), dosOwn);
    EXPECT_EQ(runtime::StartVector(dos::kCriticalErrorInterrupt), dosOwn);
    ASSERT_EQ(dos::OpenHandle("C:\\LEFT.DAT", 0, handle), 0);
    runtime::SetExitHead(FirstStep);
    beforeSecond = runtime::ExitHead();
    runtime::SetExitHead(SecondStep);
    dos::SetVector(dos::kCriticalErrorInterrupt, dos::VectorOf(ProgramHandler));
    runtime::Exit(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(machine.Terminated());
  EXPECT_EQ(machine.ExitCode(), 7);
  EXPECT_EQ(steps, (std::vector<char>{'2', '1'}));
  EXPECT_EQ(machine.CriticalVectorAtExit(), dosOwn);
  EXPECT_EQ(machine.Vector(dos::kCriticalErrorInterrupt), dosOwn);
  EXPECT_EQ(machine.HandlesOpenAtExit(), std::vector<std::uint16_t>{handle});
  EXPECT_TRUE(machine.OpenHandles().empty()) << "DOS closes the files at the program's end";
}

// From the runtime's start until the program installs a handler of its own, a critical error is
// answered by the runtime's handler with fail, on every DOS version: the call fails with 83, and
// DOS's own handler (which would ask the user) is never entered.
TEST_F(VirtualSystemTest, RuntimeHandlerFailsCriticalErrorsBeforeTheProgramsOwn) {
  const std::pair<std::uint8_t, std::uint8_t> versions[] = {{5, 0}, {3, 0}, {2, 10}};
  for (const auto& [major, minor] : versions) {
    SCOPED_TRACE(std::to_string(major) + "." + std::to_string(minor));
    machine.Reset();
    machine.SetVersion(major, minor);
    machine.AddFile("C:\\DATA.BIN", "0123");
    machine.CriticalOnCall(Service::kOpen, kDriveNotReady);
    std::uint16_t handle = 0;
    std::uint16_t error = 0;
    RunProgram([&] {
      runtime::Start();
      error = dos::OpenHandle("C:\\DATA.BIN", 0, handle);
      runtime::Exit(0);
    });
    EXPECT_EQ(error, dos::kFailOnCriticalError);
    EXPECT_TRUE(machine.HandlesOpenAtExit().empty());
    ASSERT_EQ(machine.CriticalCalls().size(), 1u);
    EXPECT_EQ(machine.CriticalCalls()[0].answer, dos::kCriticalFail);
    EXPECT_FALSE(machine.DosCriticalHandlerCalled());
  }
}

TEST_F(VirtualSystemTest, VectorsAreDistinctAndRoutinesMapBack) {
  std::set<std::pair<std::uint16_t, std::uint16_t>> initial;
  for (int n = 0; n < 256; ++n) {
    dos::InterruptVector v = machine.Vector(static_cast<std::uint8_t>(n));
    EXPECT_EQ(v, Machine::InitialVector(static_cast<std::uint8_t>(n)));
    initial.emplace(v.segment, v.offset);
  }
  EXPECT_EQ(initial.size(), 256u) << "initial vectors are distinct";
  dos::InterruptVector vector = dos::VectorOf(ProgramHandler);
  EXPECT_EQ(dos::VectorOf(ProgramHandler), vector);
  EXPECT_NE(dos::VectorOf([](std::uint16_t, std::uint16_t) -> std::uint8_t { return 3; }), vector);
  EXPECT_EQ(machine.RoutineAt(vector), &ProgramHandler);
  EXPECT_EQ(machine.RoutineAt(Machine::InitialVector(dos::kCriticalErrorInterrupt)), nullptr);
  dos::SetVector(0x24, vector);
  EXPECT_EQ(dos::GetVector(0x24), vector);
  EXPECT_EQ(dos::GetVector(0x23), Machine::InitialVector(0x23));
}

// A reset machine is a new one: what a run left (files, drives, vectors, the program end, the
// screen, counters, faults not yet met) is gone, and it is still the current machine.
TEST_F(VirtualSystemTest, ResetGivesTheDefaultsOfANewMachine) {
  machine.AddDrive('D');
  machine.AddFile("C:\\LEFT.DAT", "x");
  machine.SetVersion(2, 11);
  machine.FailCall(Service::kOpen, dos::kAccessDenied, 2);  // met after the reset, if at all
  std::uint16_t handle = 0;
  Run([&] {
    dos::SetVector(dos::kCriticalErrorInterrupt, dos::VectorOf(ProgramHandler));
    dos::OpenHandle("C:\\LEFT.DAT", 0, handle);
    console::Start();
    console::Write("left");
    runtime::Exit(3);
  });
  ASSERT_TRUE(machine.Terminated());

  machine.Reset();
  EXPECT_EQ(&Machine::Current(), &machine);
  EXPECT_FALSE(machine.Terminated());
  EXPECT_FALSE(machine.HasDrive('D'));
  EXPECT_TRUE(machine.HasDrive('C'));
  EXPECT_FALSE(machine.Exists("C:\\LEFT.DAT"));
  EXPECT_EQ(dos::GetVersion().Word(), 0x0500);
  EXPECT_EQ(machine.Vector(dos::kCriticalErrorInterrupt),
            Machine::InitialVector(dos::kCriticalErrorInterrupt));
  EXPECT_EQ(machine.Calls(Service::kOpen), 0);
  EXPECT_TRUE(machine.ConsoleLog().empty());
  EXPECT_FALSE(machine.KitStarted());
  EXPECT_EQ(machine.RowText(1), "");
  machine.AddFile("C:\\LEFT.DAT", "x");
  EXPECT_EQ(dos::OpenHandle("C:\\LEFT.DAT", 0, handle), 0) << "the injected fault went too";
}

}  // namespace
}  // namespace vdos
