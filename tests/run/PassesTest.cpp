// The checksum passes and the work buffer: what each pass covers, the buffer sizes the heap
// leads to, and counts above the buffer, on the virtual DOS machine.
#include <string>

#include "platform/ExitCodes.h"
#include "platform/Heap.h"
#include "platform/Runtime.h"
#include "run/IntegrityConstants.h"
#include "run/Passes.h"
#include "tests/checksum/BitStepCrc.h"
#include "tests/run/RunTestSupport.h"

namespace {

using runtest::kReachedTheEnd;
using vdos::Service;

constexpr std::uint16_t kSeed = 0x4C2B;

// A hook no code installs, to tell "not yet read" from any hook that was.
int ReturnsNothing(std::uint16_t /*size*/) {
  return -1;
}

// The CRC of the bytes by the tests' own bit-by-bit CRC.
std::uint16_t CrcOf(std::uint16_t seed, const std::string& bytes) {
  return checksumtest::BitStepCrc(seed, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size());
}

// The stored constants of the row around the window, which WindowedPass decides against.
const integrity::SiblingConstants& Windowed() {
  return integrity::kSiblings[run::kWindowedTarget];
}

// The name of the row around the window, and that file in C:\.
const char* WindowedName() {
  return run::kTargets[run::kWindowedTarget].name;
}
std::string WindowedFile() {
  return std::string("C:\\") + WindowedName();
}

// The CRC that the windowed pass must give: the head, then everything from TailStart on.
std::uint16_t WindowedCrc(std::uint16_t seed, const std::string& bytes) {
  return CrcOf(CrcOf(seed, bytes.substr(0, run::HeadLength)), bytes.substr(run::TailStart));
}

class PassesTest : public runtest::RunTest {
 protected:
  // Allocates the work buffer as the run does, inspects `name` and runs `pass` over it.
  int InspectAndPass(const char* name, void (*pass)(run::TargetFile&, checksum::CrcValue)) {
    target = run::TargetFile{};
    target.Name.Assign(name, std::char_traits<char>::length(name));
    return RunAfterStartUp([&] {
      run::AllocateWorkBuffer();
      bufferSize = run::WorkBufferSize();
      InspectTarget(target);
      pass(target, checksum::CrcValue(kSeed));
    });
  }

  // Every byte outside the window changes the CRC, no byte inside it does.
  void WindowedPassLeavesOutTheWindowOf(const std::string& bytes);

  run::TargetFile target;
  std::uint16_t bufferSize = 0;
};

TEST_F(PassesTest, WorkBufferSizeFollowsTheHeap) {
  struct Case {
    std::size_t capacity;
    std::uint16_t size;
    std::size_t requests;
  };
  const Case cases[] = {
      {122880, 61440, 1}, {61440, 61440, 1}, {61439, 49152, 2},
      {40000, 36864, 3},  {20000, 12288, 5}, {12288, 12288, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    machine.Reset();
    machine.SetHeapCapacity(c.capacity);
    machine.AddFile("C:\\GRANDEL.EXE", "x");
    ASSERT_EQ(InspectAndPass("GRANDEL.EXE", run::WholeFilePass), kReachedTheEnd);
    EXPECT_EQ(bufferSize, c.size);
    ASSERT_EQ(machine.HeapRequests().size(), c.requests);
    for (std::size_t i = 0; i < c.requests; ++i)
      EXPECT_EQ(machine.HeapRequests()[i].size, 61440 - 12288 * i);
  }
}

// TryAllocate puts back the heap's failure hook that it found, whether there was one or not: a
// later request the heap cannot serve still ends the program with run-time error 203.
int EndsTheRun(std::uint16_t /*size*/) {
  return 0;
}

TEST_F(PassesTest, TryAllocatePutsBackTheFailureHookItFound) {
  for (heap::FailureHook found : {static_cast<heap::FailureHook>(nullptr), EndsTheRun}) {
    machine.Reset();
    machine.SetHeapCapacity(1000);
    heap::FailureHook afterFailure = ReturnsNothing, afterSuccess = ReturnsNothing;
    const int code = vdos::RunProgram([&] {
      runtime::Start();
      heap::SetHook(found);
      void* block = &machine;
      EXPECT_FALSE(run::TryAllocate(block, 2000));
      EXPECT_EQ(block, nullptr);
      afterFailure = heap::Hook();
      EXPECT_TRUE(run::TryAllocate(block, 600));
      EXPECT_NE(block, nullptr);
      afterSuccess = heap::Hook();
      heap::Request(2000);
    });
    EXPECT_EQ(afterFailure, found);
    EXPECT_EQ(afterSuccess, found);
    EXPECT_EQ(code, heap::kHeapOverflowError);
    EXPECT_EQ(machine.RowText(1), "Runtime error 203");
  }
}

TEST_F(PassesTest, HeapBelowTheSmallestBufferEndsTheRunWithAMessage) {
  machine.SetHeapCapacity(12287);
  EXPECT_EQ(InspectAndPass("GRANDEL.EXE", run::WholeFilePass), runtime::kNotEnoughMemoryExit);
  EXPECT_EQ(machine.HeapRequests().size(), 5u);  // 61440 down to 12288, then no further
  EXPECT_EQ(Row(1), "Not enough memory to verify the package files.");
  EXPECT_EQ(machine.Calls(Service::kOpen), 0);
}

TEST_F(PassesTest, WholeFileCoversEveryByte) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5389}, std::size_t{12288}}) {
    SCOPED_TRACE(size);
    const std::string bytes = Bytes(size, 7);
    machine.AddFile("C:\\PELTIMOR.EXE", bytes);
    ASSERT_EQ(InspectAndPass("PELTIMOR.EXE", run::WholeFilePass), kReachedTheEnd);
    EXPECT_EQ(target.Crc.Bits(), CrcOf(kSeed, bytes));
    EXPECT_FALSE(target.CrcOk);  // the whole-file pass decides no level
    EXPECT_FALSE(target.SizeOk);
    EXPECT_TRUE(machine.OpenHandles().empty());
  }
}

TEST_F(PassesTest, WholeFileCountIsTheLow16BitsOfTheSize) {
  // 65536 bytes give the count 0: the Crc stays the seed. 65537 give the count 1.
  const std::string bytes = Bytes(65537, 8);
  machine.AddFile("C:\\PELTIMOR.EXE", bytes.substr(0, 65536));
  ASSERT_EQ(InspectAndPass("PELTIMOR.EXE", run::WholeFilePass), kReachedTheEnd);
  EXPECT_EQ(target.Crc.Bits(), kSeed);
  machine.AddFile("C:\\PELTIMOR.EXE", bytes);
  ASSERT_EQ(InspectAndPass("PELTIMOR.EXE", run::WholeFilePass), kReachedTheEnd);
  EXPECT_EQ(target.Crc.Bits(), CrcOf(kSeed, bytes.substr(0, 1)));
}

TEST_F(PassesTest, CountAboveTheBufferIsCoveredInPiecesWithinIt) {
  // With the smallest buffer, a whole-file count of up to 65535 bytes still reads and covers no
  // byte beyond the buffer (the heap's block is exactly its size) and gives the CRC of the count.
  for (std::size_t size : {std::size_t{12289}, std::size_t{61441}, std::size_t{65535}}) {
    SCOPED_TRACE(size);
    machine.Reset();
    machine.SetHeapCapacity(20000);
    const std::string bytes = Bytes(size, 9);
    machine.AddFile("C:\\GRANDEL.EXE", bytes);
    ASSERT_EQ(InspectAndPass("GRANDEL.EXE", run::WholeFilePass), kReachedTheEnd);
    EXPECT_EQ(bufferSize, 12288);
    EXPECT_EQ(target.Crc.Bits(), CrcOf(kSeed, bytes));
  }
}

TEST_F(PassesTest, WindowedPassLeavesOutTheWindow) {
  // A file of the mastered size, and one that has a tail whatever that size is.
  for (const std::int32_t size : {Windowed().size, run::TailStart + 2}) {
    SCOPED_TRACE(size);
    WindowedPassLeavesOutTheWindowOf(Bytes(static_cast<std::size_t>(size), 10));
  }
}

void PassesTest::WindowedPassLeavesOutTheWindowOf(const std::string& bytes) {
  const bool mastered = static_cast<std::int32_t>(bytes.size()) == Windowed().size;
  machine.AddFile(WindowedFile(), bytes);
  ASSERT_EQ(InspectAndPass(WindowedName(), run::WindowedPass), kReachedTheEnd);
  const std::uint16_t intact = target.Crc.Bits();
  EXPECT_EQ(intact, WindowedCrc(kSeed, bytes));
  EXPECT_EQ(target.SizeOk, mastered);

  struct Case {
    std::int32_t offset;
    bool covered;
  };
  const std::int32_t last = static_cast<std::int32_t>(bytes.size()) - 1;
  const Case cases[] = {{0, true},
                        {run::HeadLength - 1, true},
                        {run::HeadLength, false},
                        {run::HeadLength + 200, false},
                        {run::TailStart - 1, false},
                        {run::TailStart, true},
                        {last, last >= run::TailStart}};
  for (const Case& c : cases) {
    if (c.offset > last) continue;  // a file of exactly TailStart bytes has no tail to change
    SCOPED_TRACE(c.offset);
    std::string changed = bytes;
    changed[c.offset] = static_cast<char>(changed[c.offset] ^ 0x5A);
    machine.AddFile(WindowedFile(), changed);
    ASSERT_EQ(InspectAndPass(WindowedName(), run::WindowedPass), kReachedTheEnd);
    EXPECT_EQ(target.Crc.Bits() != intact, c.covered);
    EXPECT_EQ(target.SizeOk, mastered);
  }
}

TEST_F(PassesTest, WindowedPassGivesTheSameCrcForEveryBufferSize) {
  const std::string bytes = Bytes(run::TailStart + 4000, 11);
  std::uint16_t first = 0;
  for (std::size_t capacity : {61440u, 49152u, 36864u, 24576u, 12288u}) {
    SCOPED_TRACE(capacity);
    machine.Reset();
    machine.SetHeapCapacity(capacity);
    machine.AddFile(WindowedFile(), bytes);
    ASSERT_EQ(InspectAndPass(WindowedName(), run::WindowedPass), kReachedTheEnd);
    EXPECT_EQ(bufferSize, capacity);
    EXPECT_EQ(target.Crc.Bits(), WindowedCrc(kSeed, bytes));
    if (first == 0) first = target.Crc.Bits();
    EXPECT_EQ(target.Crc.Bits(), first);
    // The head in pieces of the buffer's size, then the one tail read.
    EXPECT_EQ(machine.Calls(Service::kRead),
              static_cast<int>((run::HeadLength + capacity - 1) / capacity) + 1);
  }
}

TEST_F(PassesTest, ThirdFileOfExactlyTailStartBytesHasAnEmptyTail) {
  const std::string bytes = Bytes(run::TailStart, 12);
  machine.AddFile(WindowedFile(), bytes);
  ASSERT_EQ(InspectAndPass(WindowedName(), run::WindowedPass), kReachedTheEnd);
  EXPECT_EQ(target.Crc.Bits(), CrcOf(kSeed, bytes.substr(0, run::HeadLength)));
  EXPECT_EQ(target.SizeOk, Windowed().size == run::TailStart);
}

TEST_F(PassesTest, ThirdFileShorterThanTailStartStaysWithinTheBuffer) {
  // The tail count is 65536 minus the shortfall, more than any buffer: read in pieces past the
  // end, which deliver nothing. The run goes on, and level 1 fails.
  for (std::size_t size :
       {std::size_t{run::HeadLength + 10}, std::size_t{run::TailStart - 1}, std::size_t{100}}) {
    SCOPED_TRACE(size);
    machine.AddFile(WindowedFile(), Bytes(size, 13));
    ASSERT_EQ(InspectAndPass(WindowedName(), run::WindowedPass), kReachedTheEnd);
    EXPECT_TRUE(target.Found);
    EXPECT_FALSE(target.SizeOk);
    EXPECT_FALSE(target.CrcOk);
  }
}

TEST_F(PassesTest, MissingFileIsLeftAlone) {
  for (auto pass : {run::WholeFilePass, run::WindowedPass}) {
    machine.ResetCounters();
    ASSERT_EQ(InspectAndPass(WindowedName(), pass), kReachedTheEnd);
    EXPECT_FALSE(target.Found);
    EXPECT_EQ(target.Crc.Bits(), 0);
    EXPECT_FALSE(target.CrcOk);
    EXPECT_FALSE(target.SizeOk);
    EXPECT_EQ(machine.Calls(Service::kRead), 0);
  }
}

TEST_F(PassesTest, FailingReadEndsTheRunWithTheReadReport) {
  machine.AddFile(WindowedFile(), Bytes(run::TailStart + 10, 14));
  machine.FailCall(Service::kRead, 30, 3);  // inside the head
  EXPECT_EQ(InspectAndPass(WindowedName(), run::WindowedPass), 5);
  EXPECT_EQ(Row(3), "Error while reading file.");
  EXPECT_EQ(Row(6).rfind("IOResult Errors:  30 - ", 0), 0u) << Row(6);
}

TEST_F(PassesTest, FailingSeekEndsTheRunWithTheSeekReport) {
  machine.AddFile(WindowedFile(), Bytes(run::TailStart + 10, 15));
  // The probe's size query takes three seeks; the pass's own seek comes after them.
  machine.FailCall(Service::kSeek, 25, 4);
  EXPECT_EQ(InspectAndPass(WindowedName(), run::WindowedPass), 5);
  EXPECT_EQ(Row(3), "Unable to write string offset information to file.");
}

}  // namespace

namespace {

// The level rules: level 1 is the size alone; level 2 the CRC, and never for a file that changed
// while its pass read it, whatever its CRC.
TEST(DecideLevels, SizeForLevelOneCrcForLevelTwoNeverAfterAChangeWhileRead) {
  const integrity::SiblingConstants stored{checksum::CrcValue(0x1234), checksum::CrcValue(0xBEEF),
                                           70000};
  struct Case {
    std::int32_t size;
    std::uint16_t crc;
    bool changedWhileRead;
    bool sizeOk, crcOk;
  };
  const Case cases[] = {
      {70000, 0xBEEF, false, true, true},          {70001, 0xBEEF, false, false, true},
      {70000 - 65536, 0xBEEF, false, false, true}, {70000, 0xBEEE, false, true, false},
      {70000, 0xBEEF, true, true, false},          {70001, 0xBEEE, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.crc) +
                 (c.changedWhileRead ? " changed" : ""));
    run::TargetFile target;
    target.Size = c.size;
    target.Crc = checksum::CrcValue(c.crc);
    target.ChangedWhileRead = c.changedWhileRead;
    target.SizeOk = !c.sizeOk;  // a flag left from before must not show
    target.CrcOk = !c.crcOk;
    run::DecideLevels(target, stored);
    EXPECT_EQ(target.SizeOk, c.sizeOk);
    EXPECT_EQ(target.CrcOk, c.crcOk);
  }
}

}  // namespace
