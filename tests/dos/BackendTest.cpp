// The real-mode backend in DOSBox, where the virtual machine cannot stand in for it: the
// critical-error entry that DOS calls on its own stack, the heap bounded by the program's memory
// block, and the refusal on a processor older than the 386. (The scenarios of tests/dosbox cover
// the rest of the program's screens.) All runs share one launch of RUNNER.COM; the program is
// build/dos/VARNHOLT.EXE beside its package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ExitCodes.h"
#include "run/PackageLayout.h"
#include "tools/dosrun/DosRun.h"

namespace {

namespace fs = std::filesystem;
using dosrun::Fault;
using dosrun::Launch;
using dosrun::Result;
using dosrun::RunSetup;

const fs::path kProgramDir = VARNHOLT_DOS_PROGRAM_DIR;
// The refusal's test build, which tells the processor and then goes on as before a 386.
const fs::path kBefore386Program = VARNHOLT_DOS_BEFORE_386_PROGRAM;
constexpr std::uint16_t kReadFunction = 0x3F;
constexpr int kDriveNotReady = 2;
constexpr int kSmallestBuffer = 12288;

// The paragraphs DOS must give the program before its heap starts, from its MZ header: the PSP,
// the load image and the header's minimum allocation (which ends at the top of the stacks).
int ParagraphsBeforeHeap() {
  std::ifstream in(kProgramDir / "VARNHOLT.EXE", std::ios::binary);
  std::uint8_t header[12] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const auto word = [&](int at) { return header[at] | header[at + 1] << 8; };
  const int last = word(2);
  const int bytes = word(4) * 512 - (last == 0 ? 0 : 512 - last);
  const int image = bytes - word(8) * 16;
  return 16 + (image + 15) / 16 + word(10);
}

struct Case {
  const char* name;
  RunSetup setup;
  int exitCode;
  int answer;  // the INT 24h answer the runner saw, -1 none
  int firstRow;
  // From firstRow on; every later row blank. "@" stands for the run's folder (C:\R01 ...).
  std::vector<std::string> rows;
  // When given: the attribute of every character of the expected rows.
  std::optional<std::uint8_t> textAttribute;
  // The program that runs as VARNHOLT.EXE beside the package.
  fs::path program = kProgramDir / "VARNHOLT.EXE";
  // When not empty: the function (AH) of every INT 21h call of the run, in order.
  std::vector<std::uint8_t> functions = {};
};

const std::vector<std::string> kBanner = {
    "", "Tamberlin Package, Version 3.1", "File integrity verification program.",
    "Copyright (c) Tamberlin Software.  All rights reserved.",
    "Made for the registered users of the Tamberlin Package."};

std::vector<std::string> BannerThen(std::vector<std::string> rows) {
  std::vector<std::string> all = kBanner;
  all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

std::vector<Case> Cases() {
  const int beforeHeap = ParagraphsBeforeHeap();
  std::vector<Case> cases;
  {
    // DOS 3.0 or later: the handler fails the call, DOS returns error 83.
    RunSetup setup;
    setup.fault = Fault{kReadFunction, false, 1, kDriveNotReady, 83};
    cases.push_back(
        {"critical error on DOS 5", setup, 5, 3, 1,
         BannerThen({"", "A file access error has occured!", "Error while reading file.", "",
                     "DOS Error:        2 - Drive not ready",
                     "IOResult Errors:  83 - Fail on INT 24"}),
         0x02});
  }
  {
    // DOS 2: the handler ignores the error, the read "succeeds", the latch still reports it.
    RunSetup setup;
    setup.major = 2;
    setup.minor = 11;
    setup.fault = Fault{kReadFunction, false, 1, kDriveNotReady, 83};
    cases.push_back(
        {"critical error on DOS 2", setup, 5, 0, 1,
         BannerThen({"", "A file access error has occured!", "Error while reading file.", "",
                     "DOS Error:        2 - Drive not ready", "IOResult Errors:  0 - No error"}),
         std::nullopt});
  }
  {
    // A block one paragraph short of the smallest work buffer: the heap stops at the block's
    // end, not at the data segment's.
    RunSetup setup;
    setup.memory = beforeHeap + kSmallestBuffer / 16 - 1;
    cases.push_back({"memory below the smallest buffer", setup, 8, -1, 1,
                     BannerThen({"Not enough memory to verify the package files."}), 0x02});
  }
  {
    // Room for the smallest buffer and the environment copy: the whole run.
    RunSetup setup;
    setup.memory = beforeHeap + kSmallestBuffer / 16 + 64;
    std::vector<std::string> rows;
    for (const run::Target& target : run::kTargets) {
      rows.push_back("");
      rows.push_back(std::string("Verification for:  @\\") + target.name);
      for (const char* level : {"1", "2", "3"})
        rows.push_back(std::string("     Level ") + level + ":  \xE2\x88\x9A");
      rows.push_back("     File integrity verified.");
    }
    cases.push_back(
        {"memory for the smallest buffer", setup, 0, -1, 1, BannerThen(rows), std::nullopt});
  }
  // Before a 386: one line through AH=09h under the prompt, then the end with its exit code,
  // before any other call (no screen clearing, no vector taken).
  {
    const std::vector<std::string> rows = {"Varnholt.EXE needs an 80386 or later processor."};
    Case refusal{
        "processor before the 386", RunSetup{}, runtime::kOldProcessorExit, -1, 2, rows, 0x07};
    refusal.program = kBefore386Program;
    refusal.functions = {0x09, 0x4C};
    cases.push_back(refusal);
  }
  return cases;
}

class DosBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cases = std::make_unique<std::vector<Case>>(Cases());
    launch = std::make_unique<Launch>(VARNHOLT_RUNNER);
    for (Case& c : *cases) {
      const int run = launch->NewRun();
      fs::copy_file(c.program, launch->Folder(run) / run::kOwnName);
      for (const run::Target& target : run::kTargets)
        fs::copy_file(kProgramDir / target.name, launch->Folder(run) / target.name);
      c.setup.program = run::kOwnName;
      launch->Set(run, c.setup);
      for (std::string& row : c.rows) {
        const std::size_t at = row.find('@');
        if (at != std::string::npos) row.replace(at, 1, launch->DosFolder(run));
      }
    }
    started = launch->Start();
  }
  static void TearDownTestSuite() { launch.reset(); }

  static inline std::unique_ptr<std::vector<Case>> cases;
  static inline std::unique_ptr<Launch> launch;
  static inline bool started = false;
};

TEST_F(DosBackendTest, ScreensExitCodesAndCriticalAnswers) {
  ASSERT_TRUE(started) << launch->Log();
  for (std::size_t i = 0; i < cases->size(); ++i) {
    const Case& c = (*cases)[i];
    SCOPED_TRACE(c.name);
    const Result& result = launch->ResultOf(static_cast<int>(i));
    ASSERT_TRUE(result.written) << launch->Log();
    EXPECT_EQ(result.execError, 0);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.answer, c.answer);
    // A case's rows below c.firstRow; where they reach past the last row, the screen has scrolled
    // up by the rows that did not fit, the rows that came in blank.
    const int rows = static_cast<int>(c.rows.size());
    const int scrolled = std::max(0, c.firstRow + rows - dosrun::kRows);
    for (int row = std::max(1, c.firstRow - scrolled); row <= dosrun::kRows; ++row) {
      const std::size_t k = static_cast<std::size_t>(row - c.firstRow + scrolled);
      const std::string expected = k < c.rows.size() ? c.rows[k] : "";
      // RowText gives code page 437 bytes; the check mark is compared as its UTF-8 glyph.
      std::string text;
      for (char ch : result.RowText(row)) text += dosrun::Cp437(static_cast<std::uint8_t>(ch));
      EXPECT_EQ(text, expected) << "row " << row;
      if (c.textAttribute) {
        for (std::size_t column = 1; column <= result.RowText(row).size(); ++column)
          EXPECT_EQ(result.At(row, static_cast<int>(column)).attribute, *c.textAttribute)
              << "row " << row << " column " << column;
      }
    }
    EXPECT_EQ(result.cursorRow, c.firstRow + rows - scrolled);
    EXPECT_EQ(result.cursorColumn, 1);
    if (!c.functions.empty()) {
      std::vector<std::uint8_t> functions;
      for (const vdos::DosCall& call : result.calls) functions.push_back(call.function);
      EXPECT_EQ(functions, c.functions);
      EXPECT_FALSE(result.traceFull);
    }
  }
}

}  // namespace
