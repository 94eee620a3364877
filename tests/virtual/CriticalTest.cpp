// Critical errors (INT 24h and the answers to it), not-ready and write-protected drives, and
// fault injection on the virtual DOS machine.
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Dos.h"
#include "tests/support/VirtualDosTest.h"

namespace vdos {
namespace {

// An INT 24h routine that gives the answers it is told, in order (fail once they run out), and
// notes the registers it was entered with.
std::deque<std::uint8_t> answers;
// AX and DI of each entry, in that order. The list and the answers are globals because Scripted is
// a plain function reached through an interrupt vector and has no fixture to hold them.
std::vector<std::pair<std::uint16_t, std::uint16_t>> entries;

// Notes the registers before it looks for an answer, so an entry is counted even when the answers
// have run out. Failing by default keeps a test that expects one more critical error than it
// scripted from retrying forever.
std::uint8_t Scripted(std::uint16_t ax, std::uint16_t di) {
  entries.emplace_back(ax, di);
  if (answers.empty()) return dos::kCriticalFail;
  std::uint8_t answer = answers.front();
  answers.pop_front();
  return answer;
}

// Clears the shared script before each test, because the globals outlive the fixture object. Drive
// C holds PLAIN.EXE with ten bytes, drive A holds FLOPPY.EXE with six and a file in a
// subdirectory.
class VirtualCriticalTest : public VirtualDosTest {
 protected:
  void SetUp() override {
    answers.clear();
    entries.clear();
    machine.AddFile("C:\\PLAIN.EXE", "0123456789");
    machine.AddDrive('A');
    machine.AddFile("A:\\FLOPPY.EXE", "floppy");
    machine.AddFile("A:\\DIR\\INNER.EXE", "inner");
  }
  // Kept out of SetUp so that a test can also run with DOS's own handler in place. A test that
  // scripts answers must call this before the call that meets the critical error.
  void Install() { dos::SetVector(dos::kCriticalErrorInterrupt, dos::VectorOf(Scripted)); }
};

TEST_F(VirtualCriticalTest, AnswersDecideTheInjectedReadsOutcome) {
  // One row per script: the answers to give, the error the read must return, the bytes it must
  // deliver, and how often the handler must be entered.
  struct Case {
    std::deque<std::uint8_t> answers;
    std::uint16_t error;
    std::string bytes;
    std::size_t calls;
  };
  // A retry meets the injected error again, so retry then ignore enters the handler twice and
  // delivers "0123". Four retries end as a failure after four entries: the machine gives up by
  // itself, since one more entry would have taken the default answer and made the count five.
  // Abort gives the same error as fail.
  const Case cases[] = {
      {{dos::kCriticalFail}, dos::kFailOnCriticalError, "", 1},
      {{dos::kCriticalIgnore}, 0, "0123", 1},
      {{dos::kCriticalAbort}, dos::kFailOnCriticalError, "", 1},
      {{dos::kCriticalRetry, dos::kCriticalIgnore}, 0, "0123", 2},
      {{dos::kCriticalRetry, dos::kCriticalRetry, dos::kCriticalRetry, dos::kCriticalRetry},
       dos::kFailOnCriticalError,
       "",
       4},
  };
  Install();
  for (const Case& c : cases) {
    answers = c.answers;
    entries.clear();
    std::uint16_t handle = 0;
    ASSERT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
    // Counted from this line, so it hits the next read in each round, whatever number of reads the
    // earlier rounds made.
    machine.CriticalOnCall(Service::kRead, kReadFault);
    char buffer[4] = {};
    // Not zero at the start, so the failing cases prove that the read sets the count to 0.
    std::uint16_t got = 7;
    EXPECT_EQ(dos::ReadHandle(handle, buffer, 4, got), c.error) << c.calls;
    EXPECT_EQ(std::string(buffer, got), c.bytes) << c.calls;
    EXPECT_EQ(entries.size(), c.calls);
    EXPECT_EQ(dos::CloseHandle(handle), 0);
  }
  // Every entry: DI low byte the code, high byte not zero; AL drive C (2); AH on DOS 5 the
  // allowed answers (0x38) and the data area (3 << 1).
  for (const auto& [ax, di] : entries) {
    EXPECT_EQ(di & 0xFF, kReadFault);
    EXPECT_EQ(di >> 8, kCriticalDiHighByte);
    EXPECT_EQ(ax, 0x3E02);
  }
  ASSERT_FALSE(machine.CriticalCalls().empty());
  EXPECT_EQ(machine.CriticalCalls().back().service, Service::kRead);
  EXPECT_EQ(machine.CriticalCalls().back().code, kReadFault);
  EXPECT_FALSE(machine.DosCriticalHandlerCalled());
}

TEST_F(VirtualCriticalTest, DosOwnHandlerFailsTheCall) {
  // Install is not called here, so the vector must still be the one the machine began with.
  EXPECT_EQ(dos::GetVector(dos::kCriticalErrorInterrupt),
            Machine::InitialVector(dos::kCriticalErrorInterrupt));
  machine.CriticalOnCall(Service::kGetAttributes, kGeneralFailure);
  std::uint16_t attributes = 0;
  EXPECT_EQ(dos::GetAttributes("C:\\PLAIN.EXE", attributes), dos::kFailOnCriticalError);
  EXPECT_TRUE(machine.DosCriticalHandlerCalled());
  // DOS's own handler is asked once and the call fails with the same error as a scripted fail. The
  // record marks that the answer came from that handler.
  ASSERT_EQ(machine.CriticalCalls().size(), 1u);
  EXPECT_TRUE(machine.CriticalCalls()[0].dosHandler);
}

TEST_F(VirtualCriticalTest, NotReadyDriveMeetsCodeTwoOnEveryDiskAccess) {
  std::uint16_t handle = 0;
  // Opened while the drive is still ready, because the read cases need a valid handle and an open
  // on the drive that is not ready would fail.
  ASSERT_EQ(dos::OpenHandle("A:\\FLOPPY.EXE", 0, handle), 0);
  machine.SetDriveState('A', DriveState::kNotReady);
  Install();
  // The call is kept as a function so that it runs inside the loop, after its answer has been
  // scripted, and not while the table is built.
  struct Case {
    std::uint8_t answer;
    std::function<std::uint16_t()> call;
    std::uint16_t error;
  };
  std::uint16_t ignored = 0;
  char buffer[8] = {};
  // The order matters at the end: the last row is the ignored read, and the checks after the loop
  // look at the count and the buffer it left behind.
  const Case cases[] = {
      {dos::kCriticalFail, [&] { return dos::GetAttributes("A:\\FLOPPY.EXE", ignored); },
       dos::kFailOnCriticalError},
      {dos::kCriticalFail, [&] { return dos::OpenHandle("A:\\FLOPPY.EXE", 0, ignored); },
       dos::kFailOnCriticalError},
      {dos::kCriticalFail, [&] { return dos::ReadHandle(handle, buffer, 8, ignored); },
       dos::kFailOnCriticalError},
      // Ignored: the drive reads as if it held nothing.
      {dos::kCriticalIgnore, [&] { return dos::GetAttributes("A:\\FLOPPY.EXE", ignored); },
       dos::kFileNotFound},
      {dos::kCriticalIgnore, [&] { return dos::GetAttributes("A:\\DIR\\INNER.EXE", ignored); },
       dos::kPathNotFound},
      {dos::kCriticalIgnore, [&] { return dos::OpenHandle("a:floppy.exe", 0, ignored); },
       dos::kFileNotFound},
      {dos::kCriticalIgnore, [&] { return dos::ReadHandle(handle, buffer, 8, ignored); }, 0},
  };
  for (const Case& c : cases) {
    entries.clear();
    // Just one answer is scripted. A second critical error in the same call would be failed by
    // default and would show as two entries.
    answers = {c.answer};
    EXPECT_EQ(c.call(), c.error) << int(c.answer);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second & 0xFF, kDriveNotReady);
    EXPECT_EQ(entries[0].first & 0xFF, 0) << "AL is drive A";
  }
  EXPECT_EQ(ignored, 6) << "an ignored read returns as a read that worked";
  EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0')) << "but gets no byte of the file";

  // No disk access, no critical error: the position, the stamp, the close and AH=47h.
  entries.clear();
  std::uint32_t position = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  char path[64];
  EXPECT_EQ(dos::SeekHandle(handle, 2, dos::kFromStart, position), 0);
  EXPECT_EQ(dos::GetHandleStamp(handle, time, date), 0);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
  // Drive number 1 is A here. The directory is known without a disk access, so a drive that is not
  // ready still answers.
  EXPECT_EQ(dos::GetCurrentDirectory(1, path), 0);
  EXPECT_TRUE(entries.empty());
}

// DOS goes on as if the sectors had come in: the count and the position are those of a read that
// worked, the buffer holds nothing of the file. Answers that fail give 83 and move nothing.
TEST_F(VirtualCriticalTest, ReadFromNotReadyDriveIgnoredCountsAsIfItWorked) {
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle("A:\\FLOPPY.EXE", 0, handle), 0);  // six bytes
  machine.SetDriveState('A', DriveState::kNotReady);
  Install();
  // Each row is an answer, the position to read from, the count asked for, and the error and count
  // expected. The count delivered is what a good read of the six-byte file would give: 8 asked at
  // position 4 gives 2, and at 6 or past the end 0.
  const struct {
    std::uint8_t answer;
    std::uint32_t from;
    std::uint16_t count;
    std::uint16_t error;
    std::uint16_t got;
  } cases[] = {
      {dos::kCriticalIgnore, 0, 8, 0, 6}, {dos::kCriticalIgnore, 1, 3, 0, 3},
      {dos::kCriticalIgnore, 4, 8, 0, 2}, {dos::kCriticalIgnore, 6, 8, 0, 0},
      {dos::kCriticalIgnore, 9, 8, 0, 0}, {dos::kCriticalFail, 1, 3, dos::kFailOnCriticalError, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t position = 0;
    // The seek needs no disk access, so it works on this drive and does not use up an answer. It
    // must come before the answer is set only in reading order, as neither touches the other.
    ASSERT_EQ(dos::SeekHandle(handle, static_cast<std::int32_t>(c.from), dos::kFromStart, position),
              0);
    answers = {c.answer};
    char buffer[8];
    // The fill shows that the buffer is left untouched: all eight bytes must still be # even when
    // the count says that bytes came in.
    std::memset(buffer, '#', sizeof buffer);
    std::uint16_t got = 99;
    EXPECT_EQ(dos::ReadHandle(handle, buffer, c.count, got), c.error) << c.from;
    EXPECT_EQ(got, c.got) << c.from;
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#')) << c.from;
    // Seeking by 0 from the current position moves nothing and hands back where the read left it,
    // for example 4 + 2 = 6.
    EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromCurrent, position), 0);
    EXPECT_EQ(position, c.from + c.got) << c.from;
  }
  EXPECT_EQ(dos::CloseHandle(handle), 0);
}

TEST_F(VirtualCriticalTest, WriteProtectedDriveMeetsCodeZeroOnChangesOnly) {
  // Put on the disk before the drive is protected, and read-only, so that a change to kArchive
  // would show if it got through.
  machine.AddFile("A:\\LOCKED.EXE", "x", dos::kReadOnly);
  machine.SetDriveState('A', DriveState::kWriteProtected);
  Install();
  std::uint16_t attributes = 0;
  std::uint16_t handle = 0;
  EXPECT_EQ(dos::GetAttributes("A:\\LOCKED.EXE", attributes), 0);
  EXPECT_EQ(dos::OpenHandle("A:\\FLOPPY.EXE", 0, handle), 0);
  char buffer[8];
  std::uint16_t got = 0;
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 8, got), 0);
  EXPECT_EQ(got, 6);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
  // Reading the attributes, opening for reading, reading and closing change nothing on the disk,
  // so write protection must not bring the handler in.
  EXPECT_TRUE(entries.empty());

  for (std::uint8_t answer : {dos::kCriticalFail, dos::kCriticalIgnore}) {
    entries.clear();
    answers = {answer};
    // With ignore the call reports success although the write did not happen, which is why the
    // attributes are checked apart from the error.
    EXPECT_EQ(dos::SetAttributes("A:\\LOCKED.EXE", dos::kArchive),
              answer == dos::kCriticalFail ? dos::kFailOnCriticalError : 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second & 0xFF, kWriteProtect);
    EXPECT_EQ(entries[0].second >> 8, kCriticalDiHighByte);
    // 0x3D is the allowed answers 0x38, the directory area 2 << 1 = 4, and 1 for a write.
    EXPECT_EQ(entries[0].first >> 8, 0x3D) << "a write to the directory area";
    EXPECT_EQ(machine.AttributesOf("A:\\LOCKED.EXE"), dos::kReadOnly) << "the disk is unchanged";
  }
  answers = {dos::kCriticalFail};
  // A failed create must leave no directory entry behind, not even an empty file.
  EXPECT_EQ(dos::CreateHandle("A:\\NEW.DAT", 0, handle), dos::kFailOnCriticalError);
  EXPECT_FALSE(machine.Exists("A:\\NEW.DAT"));
}

TEST_F(VirtualCriticalTest, FlagsOnDosTwoCarryNoAllowedAnswers) {
  machine.SetVersion(2, 11);
  Install();
  // The drive itself is ready and the error is only injected, so an ignored open goes on and finds
  // the file. On a drive that is really not ready the same answer gives file not found.
  machine.CriticalOnCall(Service::kOpen, kDriveNotReady);
  std::uint16_t handle = 0;
  answers = {dos::kCriticalIgnore};
  EXPECT_EQ(dos::OpenHandle("A:\\FLOPPY.EXE", 0, handle), 0);
  ASSERT_EQ(entries.size(), 1u);
  // AH is 4, which is the directory area 2 << 1 with the read bit clear, and AL is 0 for drive A.
  // Under DOS 5 the same error would also carry 0x38.
  EXPECT_EQ(entries[0].first, 0x0400) << "directory area, drive A, no allowed-answer bits";
}

TEST_F(VirtualCriticalTest, InjectionHitsTheNthCallOfItsServiceOnly) {
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
  // The third read from here on fails with 31. The seek between the reads belongs to another
  // service and does not bring the failure nearer.
  machine.FailCall(Service::kRead, 31, 3);
  char buffer[2];
  std::uint16_t got = 0;
  std::uint32_t position = 0;
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 2, got), 0);
  EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromCurrent, position), 0);
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 2, got), 0);
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 2, got), 31);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromCurrent, position), 0);
  // Two good reads of two bytes each give 4.
  EXPECT_EQ(position, 4u) << "the failed read did not move the position";
  // The injection is used up by the one call it hit, so the next read works again.
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 2, got), 0);
  // The failed read counts as a call too: two good ones, the failed one and the one after it.
  EXPECT_EQ(machine.Calls(Service::kRead), 4);
  EXPECT_EQ(machine.Calls(Service::kSeek), 2);
  EXPECT_EQ(dos::CloseHandle(handle), 0);

  Install();
  // Counting starts when the injection is set. The open at the top of the test is not included, so
  // the first open below passes and the second is hit.
  machine.CriticalOnCall(Service::kOpen, kGeneralFailure, 2);
  EXPECT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
  EXPECT_TRUE(entries.empty());
  // No answers are scripted, so Scripted fails the call by default.
  EXPECT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), dos::kFailOnCriticalError);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second & 0xFF, kGeneralFailure);
}

TEST_F(VirtualCriticalTest, EveryServiceTakesAnInjectedError) {
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle("C:\\PLAIN.EXE", 0, handle), 0);
  // The open above already counted as one call, and the loop expects each service to stand at
  // exactly 1.
  machine.ResetCounters();
  std::uint16_t word = 0;
  std::uint32_t position = 0;
  char buffer[4];
  char path[64];
  // One row for each service. The close fails by injection and so leaves the handle open, which
  // the stamp row after it and the last check of the test rely on.
  const std::pair<Service, std::function<std::uint16_t()>> calls[] = {
      {Service::kOpen, [&] { return dos::OpenHandle("C:\\PLAIN.EXE", 0, word); }},
      {Service::kCreate, [&] { return dos::CreateHandle("C:\\NEW.DAT", 0, word); }},
      {Service::kRead, [&] { return dos::ReadHandle(handle, buffer, 4, word); }},
      {Service::kSeek, [&] { return dos::SeekHandle(handle, 0, dos::kFromEnd, position); }},
      {Service::kClose, [&] { return dos::CloseHandle(handle); }},
      {Service::kGetAttributes, [&] { return dos::GetAttributes("C:\\PLAIN.EXE", word); }},
      {Service::kSetAttributes, [&] { return dos::SetAttributes("C:\\PLAIN.EXE", 0); }},
      {Service::kGetStamp, [&] { return dos::GetHandleStamp(handle, word, word); }},
      {Service::kCurrentDirectory, [&] { return dos::GetCurrentDirectory(0, path); }},
  };
  for (const auto& [service, call] : calls) {
    // Set just before the call it is meant for, so no other row can use it up. The value 29 is
    // returned as it is, without passing through the critical error handler.
    machine.FailCall(service, 29);
    EXPECT_EQ(call(), 29) << static_cast<int>(service);
    EXPECT_EQ(machine.Calls(service), 1) << static_cast<int>(service);
  }
  // Nothing happened: no new file, no new handle, the attributes and the handle as they were.
  EXPECT_FALSE(machine.Exists("C:\\NEW.DAT"));
  EXPECT_EQ(machine.AttributesOf("C:\\PLAIN.EXE"), dos::kArchive);
  // The one handle left is the one opened at the start. The injected open and create must not take
  // a slot, and the injected close must not free one.
  EXPECT_EQ(machine.OpenHandles(), std::vector<std::uint16_t>{handle});
}

// The call log names each call's file (by name or through its handle, in the machine's full-name
// form), its number among its service's calls, its handle, its error and a critical error met.
TEST_F(VirtualCriticalTest, CallLogNamesTheFileOfEachCall) {
  machine.AddDirectory("C:\\WORK");
  // Makes the relative name below start in a subdirectory, so that the log has to resolve the two
  // dots to C:\PLAIN.EXE instead of repeating the name as given.
  machine.SetCurrentDirectory('C', "\\WORK");
  Install();
  std::uint16_t handle = 0;
  char buffer[4];
  std::uint16_t got = 0;
  std::uint16_t attributes = 0;
  machine.CriticalOnCall(Service::kRead, kReadFault, 2);
  ASSERT_EQ(dos::OpenHandle("..\\plain.exe", 0, handle), 0);
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 4, got), 0);
  // Install is in place but no answer is scripted, so the second read fails by default and its
  // record has the critical flag set.
  EXPECT_EQ(dos::ReadHandle(handle, buffer, 4, got), dos::kFailOnCriticalError);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
  // The handle is no longer tied to a file, so the record keeps the number that was passed but has
  // an empty name.
  EXPECT_EQ(dos::CloseHandle(handle), dos::kInvalidHandle);
  EXPECT_EQ(dos::GetAttributes("a:dir/inner.exe", attributes), 0);
  EXPECT_EQ(dos::GetAttributes("Q:\\X.EXE", attributes), dos::kInvalidDrive);

  struct Expected {
    Service service;
    int number;
    std::string entry;
    std::uint16_t handle;
    std::uint16_t error;
    bool critical;
  };
  // Numbers run separately for each service, so the second read, the second close and the second
  // attributes call are each number 2. A call without a handle logs 0, and a name on a drive that
  // does not exist logs no file.
  const Expected expected[] = {
      {Service::kOpen, 1, "C:\\PLAIN.EXE", handle, 0, false},
      {Service::kRead, 1, "C:\\PLAIN.EXE", handle, 0, false},
      {Service::kRead, 2, "C:\\PLAIN.EXE", handle, dos::kFailOnCriticalError, true},
      {Service::kClose, 1, "C:\\PLAIN.EXE", handle, 0, false},
      {Service::kClose, 2, "", handle, dos::kInvalidHandle, false},
      {Service::kGetAttributes, 1, "A:\\DIR\\INNER.EXE", 0, 0, false},
      {Service::kGetAttributes, 2, "", 0, dos::kInvalidDrive, false},
  };
  const std::vector<CallRecord>& log = machine.CallLog();
  // Must stop the test when the sizes differ, because the loop indexes both lists with the same i.
  ASSERT_EQ(log.size(), std::size(expected));
  for (std::size_t i = 0; i < log.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(log[i].service, expected[i].service);
    EXPECT_EQ(log[i].number, expected[i].number);
    EXPECT_EQ(log[i].entry, expected[i].entry);
    EXPECT_EQ(log[i].handle, expected[i].handle);
    EXPECT_EQ(log[i].error, expected[i].error);
    EXPECT_EQ(log[i].critical, expected[i].critical);
  }
  // Asking for a full name makes the two dots, the single dot and the lower case disappear in one
  // step.
  EXPECT_EQ(machine.FullName("a:\\dir\\..\\dir\\.\\inner.exe"), "A:\\DIR\\INNER.EXE");

  // Resetting the counters empties the log as well, so records that are still needed must be read
  // before it.
  machine.ResetCounters();
  EXPECT_TRUE(machine.CallLog().empty());
}

// An open's line keeps the attributes its file had when the open was asked, whatever the open
// then did: what tells a test whether DOS allowed a read-write open. A name that reaches no file
// keeps 0, and so does every call but an open.
TEST_F(VirtualCriticalTest, CallLogKeepsTheAttributesAnOpenFound) {
  machine.AddFile("C:\\LOCKED.EXE", "locked", dos::kReadOnly | dos::kArchive);
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle("C:\\LOCKED.EXE", 0, handle), 0);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
  // Refused because the file is read-only, yet the record must still show the attributes that
  // explain the refusal.
  EXPECT_EQ(dos::OpenHandle("locked.exe", 2, handle), dos::kAccessDenied);
  // An injected error takes the place of the open's own result, but the attributes are noted all
  // the same.
  machine.FailCall(Service::kOpen, 29);
  EXPECT_EQ(dos::OpenHandle("C:\\LOCKED.EXE", 2, handle), 29);
  // Clears the read-only bit so that the same read-write open is now allowed. This call also adds
  // a line of its own to the log.
  ASSERT_EQ(dos::SetAttributes("C:\\LOCKED.EXE", dos::kArchive), 0);
  ASSERT_EQ(dos::OpenHandle("C:\\LOCKED.EXE", 2, handle), 0);
  EXPECT_EQ(dos::OpenHandle("C:\\MISSING.EXE", 2, handle), dos::kFileNotFound);
  EXPECT_EQ(dos::OpenHandle("Q:\\LOCKED.EXE", 0, handle), dos::kInvalidDrive);

  const std::uint16_t readOnly = dos::kReadOnly | dos::kArchive;
  // In call order: read open, close, refused open, injected open, set attributes, allowed open,
  // missing file, missing drive. The allowed open shows kArchive because the read-only bit was
  // gone by then.
  const std::vector<std::uint16_t> expected = {readOnly,      0, readOnly, readOnly, 0,
                                               dos::kArchive, 0, 0};
  std::vector<std::uint16_t> logged;
  for (const CallRecord& call : machine.CallLog()) logged.push_back(call.entryAttributes);
  EXPECT_EQ(logged, expected);
}

}  // namespace
}  // namespace vdos
