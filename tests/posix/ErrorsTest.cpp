// Host errors as DOS errors, device-level errors as critical errors through the INT 24h slot.
#include <errno.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/Dos.h"
#include "platform/hosted/Os.h"
#include "platform/posix/Host.h"
#include "platform/posix/Mapping.h"

namespace {

TEST(PosixErrors, OrdinaryErrorsBecomeDosErrors) {
  struct Case {
    int error;
    bool directoryExists;
    std::uint16_t dos;
  };
  const Case cases[] = {
      {ENOENT, true, dos::kFileNotFound},     {ENOENT, false, dos::kPathNotFound},
      {ENOTDIR, true, dos::kPathNotFound},    {ENAMETOOLONG, true, dos::kPathNotFound},
      {ELOOP, true, dos::kPathNotFound},      {EACCES, true, dos::kAccessDenied},
      {EPERM, true, dos::kAccessDenied},      {EISDIR, true, dos::kAccessDenied},
      {EMFILE, true, dos::kTooManyOpenFiles}, {ENFILE, true, dos::kTooManyOpenFiles},
      {EBADF, true, dos::kInvalidHandle},
  };
  for (const Case& c : cases)
    EXPECT_EQ(posix::DosErrorOf(c.error, c.directoryExists), c.dos) << "errno " << c.error;
}

TEST(PosixErrors, DeviceErrorsAreCriticalErrors) {
  struct Case {
    int error;
    bool reading;
    std::optional<std::uint8_t> code;
  };
  const Case cases[] = {
      {EROFS, false, 0},
      {ENXIO, false, 2},
      {ENODEV, true, 2},
      {ENOMEDIUM, false, 2},
      {EIO, true, 11},
      {EIO, false, 12},
      {ENOENT, true, std::nullopt},
      {EACCES, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix::CriticalCodeOf(c.error, c.reading), c.code) << "errno " << c.error;
    // What the view asks the host again instead of keeping it as the answer for the run.
    EXPECT_EQ(hosted::os::IsDeviceError(c.error), c.code.has_value()) << "errno " << c.error;
  }
}

// A critical-error routine that records its entry and gives the answer the test chose.
struct Seen {
  int calls = 0;
  std::uint16_t ax = 0;
  std::uint16_t di = 0;
};
Seen seen;
std::uint8_t answer = dos::kCriticalFail;
std::uint8_t Recording(std::uint16_t ax, std::uint16_t di) {
  ++seen.calls;
  seen.ax = ax;
  seen.di = di;
  return answer;
}
std::uint8_t Other(std::uint16_t, std::uint16_t) {
  return dos::kCriticalIgnore;
}

class PosixCriticalErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = dos::GetVector(dos::kCriticalErrorInterrupt);
    seen = {};
  }
  void TearDown() override { dos::SetVector(dos::kCriticalErrorInterrupt, saved); }
  dos::InterruptVector saved;
};

TEST_F(PosixCriticalErrors, TheRoutineInTheSlotAnswersForTheCall) {
  dos::InterruptVector vector = dos::VectorOf(Recording);
  EXPECT_EQ(dos::VectorOf(Recording), vector);
  EXPECT_NE(dos::VectorOf(Other), vector);
  dos::SetVector(dos::kCriticalErrorInterrupt, vector);
  EXPECT_EQ(dos::GetVector(dos::kCriticalErrorInterrupt), vector);

  struct Case {
    std::uint8_t answer;
    int attempt;
    hosted::Outcome::Kind kind;
    std::uint16_t error;
  };
  const Case cases[] = {
      {dos::kCriticalFail, 0, hosted::Outcome::kError, dos::kFailOnCriticalError},
      {dos::kCriticalIgnore, 0, hosted::Outcome::kIgnore, 0},
      {dos::kCriticalRetry, 0, hosted::Outcome::kRetry, 0},
      {dos::kCriticalRetry, dos::kCriticalRetries - 1, hosted::Outcome::kRetry, 0},
      {dos::kCriticalRetry, dos::kCriticalRetries, hosted::Outcome::kError,
       dos::kFailOnCriticalError},
      {dos::kCriticalAbort, 0, hosted::Outcome::kError, dos::kFailOnCriticalError},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    seen = {};
    hosted::Outcome outcome = posix::OutcomeOfHostError(EIO, true, false, c.attempt, nullptr);
    EXPECT_EQ(outcome.kind, c.kind) << int(c.answer) << " at " << c.attempt;
    EXPECT_EQ(outcome.error, c.error) << int(c.answer) << " at " << c.attempt;
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.ax & 0xFF, 2) << "AL is drive C";
    EXPECT_EQ(seen.ax & 0x0100, 0) << "a read is no write";
    EXPECT_EQ(seen.di & 0xFF, 11) << "read fault";
  }

  answer = dos::kCriticalFail;
  seen = {};
  posix::OutcomeOfHostError(EROFS, false, true, 0, nullptr);
  EXPECT_EQ(seen.di & 0xFF, 0) << "write-protect";
  EXPECT_NE(seen.ax & 0x0100, 0) << "a write";

  seen = {};
  hosted::Outcome ordinary = posix::OutcomeOfHostError(EACCES, false, false, 0, nullptr);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(ordinary.kind, hosted::Outcome::kError);
  EXPECT_EQ(ordinary.error, dos::kAccessDenied);
}

TEST_F(PosixCriticalErrors, WithoutARoutineDosOwnHandlerFails) {
  dos::SetVector(dos::kCriticalErrorInterrupt, dos::InterruptVector{0x1234, 0xF000});
  hosted::Outcome outcome = posix::OutcomeOfHostError(ENXIO, false, false, 0, nullptr);
  EXPECT_EQ(outcome.kind, hosted::Outcome::kError);
  EXPECT_EQ(outcome.error, dos::kFailOnCriticalError);
  EXPECT_EQ(seen.calls, 0);
}

TEST(PosixErrorsOfNames, MissingNameTellsAMissingDirectoryFromAMissingFile) {
  hosted::PathText inExisting("/proc/self/no-such-file");
  hosted::PathText inMissing("/no-such-directory-at-all/file");
  EXPECT_EQ(posix::OutcomeOfHostError(ENOENT, false, false, 0, &inExisting).error,
            dos::kFileNotFound);
  EXPECT_EQ(posix::OutcomeOfHostError(ENOENT, false, false, 0, &inMissing).error,
            dos::kPathNotFound);
}

}  // namespace
