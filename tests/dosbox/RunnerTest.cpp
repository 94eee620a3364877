// RUNNER.COM and its driver, in DOSBox, against PROBE.EXE, a small program that shows on the
// screen what it was given: the cell under the cursor, its memory block, its command tail, what
// its opens returned and what its INT 24h handler saw; and the trace of its INT 21h calls. All
// runs share one DOSBox launch.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/dosrun/DosRun.h"

namespace {

using dosrun::Fault;
using dosrun::Launch;
using dosrun::Result;
using dosrun::RunSetup;
using vdos::DosCall;

// The runs of the launch, by what they show.
enum RunId {
  kPrompt,
  kMemory256,
  kMemory2000,
  kMemory30000,
  kMemoryTooMuch,
  kFailSecondOpen,
  kFailFirstOpenWithCode,
  kIgnoreThirdOpen,
  kIgnoreOnDos2,
  kUnmatchedSubfunction,
  kOtherDirectory,
  kNoSuchProgram,
  kManyCalls,
  kRunCount
};

template <typename Fill>
RunSetup With(Fill fill) {
  RunSetup setup;
  fill(setup);
  return setup;
}

class RunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    launch = std::make_unique<Launch>(VARNHOLT_RUNNER);
    const auto probe = [](int index, RunSetup setup, const std::string& directory = "") {
      const int run = launch->NewRun();
      EXPECT_EQ(run, index);
      std::filesystem::create_directories(launch->Folder(run) / directory);
      std::filesystem::copy_file(VARNHOLT_PROBE, launch->Folder(run) / "PROBE.EXE");
      setup.directory = directory;
      if (setup.program.empty()) setup.program = "PROBE.EXE";
      launch->Set(run, setup);
    };
    const auto fault = [](std::uint16_t function, bool matchAl, int call, int critical,
                          int failCode = 83) {
      return Fault{function, matchAl, call, critical, failCode};
    };
    probe(kPrompt, With([&](RunSetup& s) {
            s.arguments = "7 xyz";
            s.cellAttribute = 0x9E;
          }));
    probe(kMemory256, With([&](RunSetup& s) { s.memory = 256; }));
    probe(kMemory2000, With([&](RunSetup& s) { s.memory = 2000; }));
    probe(kMemory30000, With([&](RunSetup& s) { s.memory = 30000; }));
    probe(kMemoryTooMuch, With([&](RunSetup& s) { s.memory = 60000; }));
    probe(kFailSecondOpen, With([&](RunSetup& s) {
            s.arguments = "O F";
            s.fault = fault(0x3D, false, 2, 2);
          }));
    probe(kFailFirstOpenWithCode, With([&](RunSetup& s) {
            s.arguments = "OF";
            s.fault = fault(0x3D, false, 1, 12, 5);
          }));
    probe(kIgnoreThirdOpen, With([&](RunSetup& s) {
            s.arguments = "OI";
            s.fault = fault(0x3D, false, 3, 2);
          }));
    probe(kIgnoreOnDos2, With([&](RunSetup& s) {
            s.arguments = "OI";
            s.major = 2;
            s.minor = 11;
            s.fault = fault(0x3D, false, 2, 2);
          }));
    probe(kUnmatchedSubfunction, With([&](RunSetup& s) {
            s.arguments = "O";
            s.fault = fault(0x3D01, true, 1, 2);
          }));
    probe(kOtherDirectory, With([&](RunSetup& s) {
            s.program = "C:\\R11\\PROBE.EXE";
            s.arguments = "O";
          }),
          "SUB");
    probe(kNoSuchProgram, With([&](RunSetup& s) { s.program = "NOPE.EXE"; }));
    probe(kManyCalls, With([&](RunSetup& s) { s.arguments = "N"; }));
    ASSERT_EQ(launch->NewRun(), kRunCount);  // an empty folder and no batch line: no result
    started = launch->Start();
    std::cout << "one launch of " << kRunCount << " runs: " << launch->Elapsed().count() << " ms\n";
  }
  static void TearDownTestSuite() { launch.reset(); }

  void SetUp() override { ASSERT_TRUE(started) << launch->Log(); }

  static const Result& R(RunId run) { return launch->ResultOf(run); }

  static std::unique_ptr<Launch> launch;
  static bool started;
};

std::unique_ptr<Launch> RunnerTest::launch;
bool RunnerTest::started = false;

std::vector<std::uint8_t> Attributes(const std::vector<std::pair<int, std::uint8_t>>& spans) {
  std::vector<std::uint8_t> attributes;
  for (const auto& [count, attribute] : spans)
    attributes.insert(attributes.end(), count, attribute);
  attributes.resize(dosrun::kColumns, 0x07);
  return attributes;
}

// Rows `from` to the last are blank in 07h.
void ExpectBlankFrom(const Result& result, int from) {
  for (int row = from; row <= dosrun::kRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(result.RowText(row), "");
    EXPECT_EQ(result.RowAttributes(row), Attributes({}));
  }
}

TEST_F(RunnerTest, ProgramStartsBelowAPromptAndItsScreenCursorAndExitCodeAreRecorded) {
  const Result& r = R(kPrompt);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.execError, 0);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.exitType, 0);
  EXPECT_EQ(r.cursorRow, 11);
  EXPECT_EQ(r.cursorColumn, 21);
  EXPECT_EQ(r.columns, 80);
  EXPECT_EQ(r.rows, 25);
  EXPECT_EQ(r.version, 5 * 256);
  EXPECT_EQ(r.memory, 0);
  EXPECT_EQ(r.answer, -1);
  EXPECT_EQ(r.RowText(1), "C:\\R01>PROBE.EXE 7 xyz");
  EXPECT_EQ(r.RowAttributes(1), Attributes({}));
  // The cell under the cursor had the attribute asked for when the program started.
  EXPECT_EQ(r.RowText(2).substr(0, 8), "PROBE 9E");
  EXPECT_EQ(r.RowAttributes(2),
            Attributes({{5, 0x1E}, {1, 0x07}, {2, 0x4F}, {1, 0x07}, {4, 0x4F}}));
  EXPECT_EQ(r.RowText(3), " 7 xyz");
  EXPECT_EQ(r.RowText(4), "");
  ExpectBlankFrom(r, 4);
}

TEST_F(RunnerTest, MemoryLimitLeavesTheProgramExactlyThatBlock) {
  const struct {
    RunId run;
    const char* shown;
  } cases[] = {{kMemory256, "0100"}, {kMemory2000, "07D0"}, {kMemory30000, "7530"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Result& r = R(c.run);
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.execError, 0);
    EXPECT_EQ(r.RowText(2), std::string("PROBE 07 ") + c.shown);
    EXPECT_EQ(r.memory, std::stoi(c.shown, nullptr, 16));
  }
  // More than DOS has: the program is not started.
  const Result& r = R(kMemoryTooMuch);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.execError, 8);
  EXPECT_EQ(r.RowText(1), "C:\\R05>PROBE.EXE");
  ExpectBlankFrom(r, 2);
}

TEST_F(RunnerTest, NthCallMeetsTheCriticalErrorThroughTheProgramsHandler) {
  const struct {
    RunId run;
    const char* opens;    // row 4: what the three opens returned
    const char* handler;  // row 5: AH, AL, DI, device attribute, caller's AX, stack, calls
    int answer;
    int version;
  } cases[] = {
      {kFailSecondOpen, "-0005 C0053 -0005", "3C 02 A502 0000 3D00 S 01", 3, 0x0500},
      {kFailFirstOpenWithCode, "C0005 -0005 -0005", "3C 02 A50C 0000 3D00 S 01", 3, 0x0500},
      {kIgnoreThirdOpen, "-0005 -0005 -0005", "3C 02 A502 0000 3D00 S 01", 0, 0x0500},
      // Before DOS 3.0 the flags allow no answer but abort, retry and ignore.
      {kIgnoreOnDos2, "-0005 -0005 -0005", "04 02 A502 0000 3D00 S 01", 0, 0x020B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handler);
    const Result& r = R(c.run);
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.RowText(4), c.opens);
    EXPECT_EQ(r.RowText(5), c.handler);
    EXPECT_EQ(r.watchedCalls, 3);
    EXPECT_EQ(r.injected, 1);
    EXPECT_EQ(r.answer, c.answer);
  }
  // A subfunction the program never calls: nothing counted, nothing met.
  const Result& r = R(kUnmatchedSubfunction);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.RowText(4), "-0005 -0005 -0005");
  EXPECT_EQ(r.RowText(5).substr(r.RowText(5).size() - 2), "00");
  EXPECT_EQ(r.watchedCalls, 0);
  EXPECT_EQ(r.injected, 0);
  EXPECT_EQ(r.answer, -1);
}

TEST_F(RunnerTest, FullNameFromAnotherDirectoryKeepsThatDirectoryCurrent) {
  const Result& r = R(kOtherDirectory);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.execError, 0);
  EXPECT_EQ(r.RowText(1), "C:\\R11\\SUB>C:\\R11\\PROBE.EXE O");
  EXPECT_EQ(r.RowText(4), "C0002 C0002 C0002");  // PROBE.EXE is not in C:\R11\SUB
}

TEST_F(RunnerTest, ProgramThatCannotBeStartedLeavesOnlyThePrompt) {
  const Result& r = R(kNoSuchProgram);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.execError, 2);
  EXPECT_EQ(r.RowText(1), "C:\\R12>NOPE.EXE");
  EXPECT_EQ(r.cursorRow, 2);
  EXPECT_EQ(r.cursorColumn, 1);
  ExpectBlankFrom(r, 2);
  // A run without a batch line has no result.
  EXPECT_FALSE(launch->ResultOf(kRunCount).written);
}

std::vector<std::string> Lines(const std::vector<DosCall>& calls) {
  std::vector<std::string> lines;
  for (const DosCall& call : calls) lines.push_back(vdos::Describe(call));
  return lines;
}

// The trace holds each INT 21h call of the program, in order, with its request, and none of the
// runner's own (its EXEC, its hook's vectors, AH=4Dh), also under /M and /F.
TEST_F(RunnerTest, TraceHoldsEveryCallOfTheProgramWithItsRequest) {
  const DosCall getVector{.function = 0x35, .al = 0x24};
  const DosCall setVector{.function = 0x25, .al = 0x24};
  const DosCall open{.function = 0x3D, .al = 0x00, .name = "PROBE.EXE"};
  // AL as the probe leaves it for AH=3Eh: the handle's low byte, which the runner records too.
  const DosCall close{.function = 0x3E, .al = 5, .bx = 5};
  const struct {
    RunId run;
    std::vector<DosCall> calls;
  } cases[] = {
      {kPrompt, {{.function = 0x4C, .al = 7}}},
      {kMemory2000, {{.function = 0x4C, .al = 0}}},
      // The second open meets the critical error and fails without reaching DOS: still a call.
      {kFailSecondOpen,
       {getVector, setVector, open, close, open, open, close, setVector, {.function = 0x4C}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    const Result& r = R(c.run);
    ASSERT_TRUE(r.written);
    EXPECT_FALSE(r.traceFull);
    EXPECT_EQ(Lines(r.calls), Lines(c.calls));
  }
}

// A call that finds no room ends the trace, and the result says so.
TEST_F(RunnerTest, TraceWithoutRoomForACallIsMarkedFull) {
  const Result& r = R(kManyCalls);
  ASSERT_TRUE(r.written);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.traceFull);
  EXPECT_GT(r.calls.size(), 1000u);
  EXPECT_LT(r.calls.size(), 8192u);
  for (const DosCall& call : r.calls) ASSERT_EQ(vdos::Describe(call), "AX=1900");
}

TEST(Cp437Test, ScreenBytesBecomeTheirGlyphs) {
  const struct {
    std::uint8_t byte;
    const char* utf8;
  } cases[] = {{0x41, "A"}, {0x00, " "}, {0x01, "☺"},     {0x1F, "▼"}, {0x7F, "⌂"},
               {0x80, "Ç"}, {0xB0, "░"}, {0xC4, "─"},     {0xDB, "█"}, {0xE0, "α"},
               {0xFB, "√"}, {0xFE, "■"}, {0xFF, "\u00A0"}};
  for (const auto& c : cases) EXPECT_EQ(dosrun::Cp437(c.byte), c.utf8) << int{c.byte};
}

}  // namespace
