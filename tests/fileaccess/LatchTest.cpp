// The critical-error latch on the virtual DOS machine: what ReadFileStatus returns after critical
// errors on each DOS version, and which INT 24h vector is in force at each program end.
#include <cstdint>

#include "FileAccessTest.h"
#include "platform/Heap.h"

namespace fileaccess_test {
namespace {

using vdos::Service;

constexpr char kData[] = "C:\\DATA.BIN";
constexpr std::uint16_t kFailed = dos::kFailOnCriticalError;

void OpenData(filelayer::BlockFile& file) {
  filelayer::BindName(file, ShortString<79>(kData));
  filelayer::OpenExisting(file, 1);
}

class LatchTest : public FileAccessTest {
 protected:
  void SetUp() override { machine.AddFile(kData, "0123456789"); }
};

TEST_F(LatchTest, WithoutCriticalErrorTheStatusIsTheIoStatusReadOnce) {
  fileaccess::FileStatus missing{0xFF, 0xFF}, again{0xFF, 0xFF}, ok{0xFF, 0xFF};
  RunLatched([&] {
    filelayer::BlockFile file;
    filelayer::BindName(file, ShortString<79>("C:\\NOFILE.BIN"));
    filelayer::OpenExisting(file, 1);
    missing = fileaccess::ReadFileStatus();
    again = fileaccess::ReadFileStatus();
    OpenData(file);
    ok = fileaccess::ReadFileStatus();
  });
  EXPECT_EQ(missing, fileaccess::FileStatus(0, dos::kFileNotFound));
  EXPECT_TRUE(again.Ok());
  EXPECT_TRUE(ok.Ok());
}

// A failed operation's I/O status stays pending through later operations that succeed (an open,
// a read, a seek, a size query, a close) until it is read, and is read once.
TEST_F(LatchTest, PendingIoStatusOutlivesOperationsThatSucceed) {
  fileaccess::FileStatus pending{0xFF, 0xFF}, again{0xFF, 0xFF};
  RunLatched([&] {
    filelayer::BlockFile missing;
    filelayer::BindName(missing, ShortString<79>("C:\\NOFILE.BIN"));
    filelayer::OpenExisting(missing, 1);
    filelayer::BlockFile file;
    OpenData(file);
    char buffer[4];
    std::uint16_t read = 0;
    filelayer::ReadBlock(file, buffer, sizeof buffer, &read);
    filelayer::SeekTo(file, 2);
    EXPECT_EQ(filelayer::FileSize(file), 10);
    filelayer::CloseFile(file);
    EXPECT_EQ(read, sizeof buffer);
    pending = fileaccess::ReadFileStatus();
    again = fileaccess::ReadFileStatus();
  });
  EXPECT_EQ(pending, fileaccess::FileStatus(0, dos::kFileNotFound));
  EXPECT_TRUE(again.Ok());
}

// One critical error during a read. DOS 3.00 and later are told to fail the call (which then
// returns error 83), earlier versions to ignore the error (the read goes on and succeeds). The
// machine passes DI with a non-zero high byte, which the handler must leave out.
TEST_F(LatchTest, OneCriticalErrorJoinsTheIoStatusAndIsClearedByTheRead) {
  struct Case {
    const char* name;
    std::uint8_t major, minor;
    std::uint8_t code;
    std::uint8_t answer;
    fileaccess::FileStatus status;
  };
  const Case cases[] = {
      {"dos5_drive_not_ready", 5, 0, vdos::kDriveNotReady, dos::kCriticalFail, {0x02, kFailed}},
      {"dos5_write_protect_as_13", 5, 0, vdos::kWriteProtect, dos::kCriticalFail, {0x0D, kFailed}},
      {"dos3_00_exactly_fails", 3, 0, vdos::kReadFault, dos::kCriticalFail, {0x0B, kFailed}},
      {"version_word_taken_unsigned",
       128,
       0,
       vdos::kGeneralFailure,
       dos::kCriticalFail,
       {0x0C, kFailed}},
      {"dos2_11_ignores", 2, 11, vdos::kDriveNotReady, dos::kCriticalIgnore, {0x02, 0}},
      {"dos2_99_ignores", 2, 99, vdos::kReadFault, dos::kCriticalIgnore, {0x0B, 0}},
      {"dos2_write_protect_as_13", 2, 0, vdos::kWriteProtect, dos::kCriticalIgnore, {0x0D, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.Reset();
    machine.AddFile(kData, "0123456789");
    machine.SetVersion(c.major, c.minor);
    machine.CriticalOnCall(Service::kRead, c.code);
    fileaccess::FileStatus status, after{0xFF, 0xFF};
    std::uint8_t dos3 = 0xFF, codeAfter = 0xFF;
    RunLatched([&] {
      dos3 = fileaccess::Latch().Dos3OrLater;
      filelayer::BlockFile file;
      OpenData(file);
      char buffer[4];
      std::uint16_t read = 0;
      filelayer::ReadBlock(file, buffer, sizeof buffer, &read);
      status = fileaccess::ReadFileStatus();
      codeAfter = fileaccess::Latch().LatchedCode;
      after = fileaccess::ReadFileStatus();
    });
    EXPECT_EQ(dos3, c.answer == dos::kCriticalFail ? 1 : 0);
    ASSERT_FALSE(machine.CriticalCalls().empty());
    const vdos::CriticalCall& call = machine.CriticalCalls().back();
    EXPECT_FALSE(call.dosHandler);
    EXPECT_EQ(call.di >> 8, vdos::kCriticalDiHighByte);
    EXPECT_EQ(call.answer, c.answer);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(codeAfter, 0);
    EXPECT_TRUE(after.Ok());
  }
}

TEST_F(LatchTest, TheLatestOfTwoCriticalErrorsIsReportedOnce) {
  machine.CriticalOnCall(Service::kSeek, vdos::kDriveNotReady);
  machine.CriticalOnCall(Service::kRead, vdos::kReadFault);
  fileaccess::FileStatus first, second{0xFF, 0xFF};
  RunLatched([&] {
    filelayer::BlockFile file;
    OpenData(file);
    filelayer::SeekTo(file, 2);
    char buffer[4];
    std::uint16_t read = 0;
    filelayer::ReadBlock(file, buffer, sizeof buffer, &read);
    first = fileaccess::ReadFileStatus();
    second = fileaccess::ReadFileStatus();
  });
  EXPECT_EQ(machine.CriticalCalls().size(), 2u);
  EXPECT_EQ(first, fileaccess::FileStatus(0x0B, kFailed));
  EXPECT_TRUE(second.Ok());
}

// A critical error whose operation read only the plain I/O status stays latched: the next
// ReadFileStatus reports it with the I/O status of what came after.
TEST_F(LatchTest, ACriticalErrorStaysLatchedPastThePlainIoStatus) {
  machine.CriticalOnCall(Service::kOpen, vdos::kDriveNotReady);
  std::uint16_t plain = 0;
  fileaccess::FileStatus status;
  RunLatched([&] {
    filelayer::BlockFile file;
    OpenData(file);
    plain = filelayer::TakeIoStatus();
    OpenData(file);
    status = fileaccess::ReadFileStatus();
  });
  EXPECT_EQ(plain, kFailed);
  EXPECT_EQ(status, fileaccess::FileStatus(0x02, 0));
}

// An exit step registered before InstallLatch runs after LatchExit and sees the vector that the
// exit chain leaves; AH=4Ch then finds the vector of the program's start.
struct EarlierStep {
  static inline int runs = 0;
  static inline dos::InterruptVector seen;
  static inline std::uint8_t latched = 0xFF;
  static void Run() {
    ++runs;
    seen = dos::GetVector(dos::kCriticalErrorInterrupt);
    latched = fileaccess::Latch().Latched;
  }
};

TEST_F(LatchTest, EveryProgramEndPutsBackTheSavedVectorThenTheStartVector) {
  constexpr dos::InterruptVector kInForce{0x0123, 0x4567};
  struct Case {
    const char* name;
    std::function<void()> end;
    int exitCode;
  };
  const Case cases[] = {
      {"exit_0", [] { runtime::Exit(0); }, 0},
      {"refusal_exit_1", [] { runtime::Exit(1); }, 1},
      {"file_access_failure_5",
       [] {
         filelayer::BlockFile file;
         fileaccess::CheckedClose(file);
       },
       5},
      {"run_time_error", [] { heap::Request(0xFFF0); }, heap::kHeapOverflowError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.Reset();
    machine.SetHeapCapacity(16);
    EarlierStep::runs = 0;
    EarlierStep::seen = {};
    EarlierStep::latched = 0xFF;
    dos::InterruptVector saved;
    int code = RunLatched(
        [&] {
          saved = fileaccess::Latch().SavedCriticalVector;
          // A critical error still latched at the end is cleared by LatchExit.
          fileaccess::LatchHandler(0, vdos::kDriveNotReady);
          c.end();
        },
        0,
        [&] {
          dos::SetVector(dos::kCriticalErrorInterrupt, kInForce);
          runtime::SetExitHead(EarlierStep::Run);
        });
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(saved, kInForce);
    EXPECT_EQ(EarlierStep::runs, 1);
    EXPECT_EQ(EarlierStep::seen, kInForce);
    EXPECT_EQ(EarlierStep::latched, 0);
    EXPECT_EQ(machine.CriticalVectorAtExit(),
              vdos::Machine::InitialVector(dos::kCriticalErrorInterrupt));
  }
}

TEST_F(LatchTest, InstallLatchPutsTheHandlerInForce) {
  dos::InterruptVector installed;
  RunLatched([&] { installed = dos::GetVector(dos::kCriticalErrorInterrupt); });
  EXPECT_EQ(machine.RoutineAt(installed), &fileaccess::LatchHandler);
}

TEST_F(LatchTest, RestoreCriticalVectorChoosesTheVectorAndClearsOnlyLatched) {
  constexpr dos::InterruptVector kInForce{0x0BAD, 0xF00D};
  for (bool fromStart : {false, true}) {
    SCOPED_TRACE(fromStart ? "from_program_start" : "saved");
    machine.Reset();
    dos::InterruptVector after;
    std::uint8_t latched = 0xFF, code = 0;
    RunLatched(
        [&] {
          fileaccess::LatchHandler(0, 0xA507);
          fileaccess::RestoreCriticalVector(fromStart);
          after = dos::GetVector(dos::kCriticalErrorInterrupt);
          latched = fileaccess::Latch().Latched;
          code = fileaccess::Latch().LatchedCode;
        },
        0, [&] { dos::SetVector(dos::kCriticalErrorInterrupt, kInForce); });
    EXPECT_EQ(after,
              fromStart ? vdos::Machine::InitialVector(dos::kCriticalErrorInterrupt) : kInForce);
    EXPECT_EQ(latched, 0);
    EXPECT_EQ(code, 7);
  }
}

}  // namespace
}  // namespace fileaccess_test
