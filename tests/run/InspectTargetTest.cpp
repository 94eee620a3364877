// InspectTarget and its probe: finding the file, its size, full name, stamp and level 3, and the
// read-only attribute taken away, on the virtual DOS machine.
#include <string>
#include <type_traits>

#include "lookup/PathNames.h"
#include "platform/BlockFile.h"
#include "platform/Dos.h"
#include "run/Target.h"
#include "tests/run/RunTestSupport.h"

namespace {

// A record's name can be cut only where the code says so: a path string becomes a Name through
// the explicit conversion alone, while a Name widens to a path string without one.
static_assert(!std::is_convertible_v<lookup::PathString, run::TargetName>);
static_assert(!std::is_assignable_v<run::TargetName&, lookup::PathString>);
static_assert(std::is_constructible_v<run::TargetName, lookup::PathString>);
static_assert(std::is_convertible_v<run::TargetName, lookup::PathString>);

using runtest::kReachedTheEnd;
using vdos::Service;

std::string NameOf(const run::TargetFile& target) {
  return std::string(target.Name.Data(), target.Name.Length());
}

class InspectTargetTest : public runtest::RunTest {
 protected:
  // Inspects a record whose Name is `name` and returns the exit code; with `flagsBefore` the
  // record comes with every flag set, as one that was verified before. The record stays in
  // `target`, the access mode after the inspection in `modeAfter`.
  int Inspect(const char* name, bool flagsBefore = false) {
    target = run::TargetFile{};
    target.Name.Assign(name, std::char_traits<char>::length(name));
    target.Found = target.SizeOk = target.CrcOk = target.StampOk = flagsBefore;
    return RunAfterStartUp([&] {
      InspectTarget(target);
      modeAfter = filelayer::AccessMode();
    });
  }

  run::TargetFile target;
  int modeAfter = -1;
};

TEST_F(InspectTargetTest, FileInTheCurrentDirectory) {
  machine.AddDirectory("C:\\WORK");
  machine.SetCurrentDirectory('C', "WORK");
  const std::uint32_t stamp = vdos::Stamp(1994, 3, 7, 9, 41, 29);
  machine.AddFile("C:\\WORK\\PELTIMOR.EXE", Bytes(4321, 1), dos::kArchive, stamp);

  ASSERT_EQ(Inspect("PELTIMOR.EXE"), kReachedTheEnd);
  EXPECT_TRUE(target.Found);
  EXPECT_EQ(NameOf(target), "C:\\WORK\\PELTIMOR.EXE");
  EXPECT_EQ(target.Size, 4321);
  EXPECT_EQ(target.Stamp.Packed(), stamp);
  EXPECT_TRUE(target.StampOk);
  EXPECT_FALSE(target.CrcOk);
  EXPECT_FALSE(target.SizeOk);  // left as it was
  EXPECT_EQ(modeAfter, filelayer::kReadWriteMode);
  EXPECT_TRUE(machine.OpenHandles().empty());
}

TEST_F(InspectTargetTest, LevelThreeFromTheSecondsField) {
  struct Case {
    int secondsField;
    bool stampOk;
  };
  for (Case c : {Case{0, true}, Case{29, true}, Case{30, false}, Case{31, false}}) {
    SCOPED_TRACE(c.secondsField);
    // Date, hours and minutes at their extremes must not matter.
    const std::uint32_t stamp = vdos::Stamp(2107, 15, 31, 31, 63, c.secondsField);
    machine.AddFile("C:\\GRANDEL.EXE", "abc", dos::kArchive, stamp);
    ASSERT_EQ(Inspect("GRANDEL.EXE", true), kReachedTheEnd);
    EXPECT_TRUE(target.Found);
    EXPECT_EQ(target.Stamp.Packed(), stamp);
    EXPECT_EQ(target.StampOk, c.stampOk);
    EXPECT_FALSE(target.CrcOk);  // level 2 is the pass's to decide
    EXPECT_TRUE(target.SizeOk);  // a SizeOk that was true stays true
  }
}

TEST_F(InspectTargetTest, ReadOnlyIsTakenAwayOtherAttributesStay) {
  struct Case {
    std::uint16_t before;
    std::uint16_t after;
  };
  const Case cases[] = {
      {dos::kReadOnly, dos::kArchive},
      {dos::kReadOnly | dos::kHidden | dos::kSystem, dos::kArchive},
      {dos::kReadOnly | dos::kArchive, dos::kArchive},
      {dos::kHidden, dos::kHidden},
      {dos::kSystem | dos::kArchive, dos::kSystem | dos::kArchive},
      {0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    machine.AddFile("C:\\HOSKVIRE.EXE", Bytes(100, 2), c.before);
    ASSERT_EQ(Inspect("HOSKVIRE.EXE"), kReachedTheEnd);
    EXPECT_TRUE(target.Found);
    EXPECT_EQ(machine.AttributesOf("C:\\HOSKVIRE.EXE"), c.after);
    EXPECT_EQ(machine.FileBytes("C:\\HOSKVIRE.EXE"), Bytes(100, 2));
    // The read-write opens of the passes work afterwards.
    std::uint16_t handle = 0;
    EXPECT_EQ(dos::OpenHandle("C:\\HOSKVIRE.EXE", filelayer::kReadWriteMode, handle), 0);
    dos::CloseHandle(handle);
  }
}

TEST_F(InspectTargetTest, NotFoundLeavesTheRecordAndTheFilesAlone) {
  // A directory and a volume label that bear the name are no file.
  machine.AddDirectory("C:\\PELTIMOR.EXE");
  machine.AddVolumeLabel('C', "GRANDEL.EXE");
  machine.AddFile("C:\\OTHER.EXE", "x", dos::kReadOnly);
  for (const char* name : {"PELTIMOR.EXE", "GRANDEL.EXE", "MISSING.EXE"}) {
    for (bool flagsBefore : {false, true}) {
      SCOPED_TRACE(name);
      ASSERT_EQ(Inspect(name, flagsBefore), kReachedTheEnd);
      EXPECT_FALSE(target.Found);
      EXPECT_FALSE(target.StampOk);
      EXPECT_FALSE(target.CrcOk);
      EXPECT_EQ(target.SizeOk, flagsBefore);
      EXPECT_EQ(target.Size, 0);
      EXPECT_EQ(target.Stamp.Packed(), 0u);
      EXPECT_EQ(NameOf(target), name);
      EXPECT_EQ(modeAfter, filelayer::kReadWriteMode);
    }
  }
  EXPECT_EQ(machine.AttributesOf("C:\\OTHER.EXE"), dos::kReadOnly);
  EXPECT_EQ(machine.Calls(Service::kSetAttributes), 0);
}

TEST_F(InspectTargetTest, FoundAlongPathGetsTheFullName) {
  machine.AddDrive('D');
  machine.AddFile("D:\\TOOLS\\GRANDEL.EXE", Bytes(77, 3), dos::kReadOnly | dos::kHidden);
  machine.SetEnvironment({"PATH=C:\\DOS;D:\\TOOLS"}, "C:\\BIN\\VARNHOLT.EXE");
  ASSERT_EQ(Inspect("GRANDEL.EXE"), kReachedTheEnd);
  EXPECT_TRUE(target.Found);
  EXPECT_EQ(NameOf(target), "D:\\TOOLS\\GRANDEL.EXE");
  EXPECT_EQ(target.Size, 77);
  EXPECT_EQ(machine.AttributesOf("D:\\TOOLS\\GRANDEL.EXE"), dos::kArchive);
}

TEST_F(InspectTargetTest, FailedAttributeChangeEndsInTheOpenReport) {
  machine.AddFile("C:\\PELTIMOR.EXE", "abc", dos::kReadOnly);
  machine.FailCall(Service::kSetAttributes, dos::kAccessDenied);
  EXPECT_EQ(Inspect("PELTIMOR.EXE"), 5);
  EXPECT_EQ(machine.AttributesOf("C:\\PELTIMOR.EXE"), dos::kReadOnly);
  EXPECT_EQ(Row(2), "A file access error has occured!");
  EXPECT_EQ(Row(3), "Error while opening file.");
  EXPECT_EQ(Row(5), "DOS Error:        0 - No error");
  EXPECT_EQ(Row(6).rfind("IOResult Errors:  5 - ", 0), 0u) << Row(6);
}

TEST_F(InspectTargetTest, CriticalErrorOfTheProbeEndsInTheInspectionsOpen) {
  // The lookup meets the drive that is not ready on PATH, goes on and finds the file; the latched
  // error ends the run at the inspection's own open, which itself succeeded.
  machine.AddDrive('A');
  machine.SetDriveState('A', vdos::DriveState::kNotReady);
  machine.AddFile("C:\\BIN\\HOSKVIRE.EXE", "abc");
  machine.SetEnvironment({"PATH=A:\\;C:\\BIN"}, "C:\\VARNHOLT.EXE");
  EXPECT_EQ(Inspect("HOSKVIRE.EXE"), 5);
  EXPECT_TRUE(target.Found);
  EXPECT_EQ(Row(3), "Error while opening file.");
  EXPECT_EQ(Row(5), "DOS Error:        2 - Drive not ready");
  EXPECT_EQ(Row(6).rfind("IOResult Errors:  0 - ", 0), 0u) << Row(6);
  EXPECT_EQ(machine.CriticalVectorAtExit(), vdos::Machine::InitialVector(0x24));
}

// The full name has 69 characters, and its first 64 name a decoy with a valid stamp: the decoy is
// never opened, and the run ends with the report of a name DOS cannot find.
TEST_F(InspectTargetTest, FullNameOver64CharactersIsNeverCutAndOpened) {
  const std::string directory = "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";
  machine.AddDirectory("C:\\" + directory);
  machine.SetCurrentDirectory('C', directory);
  const std::string full = "C:\\" + directory + "\\PELTIMOR.EXE";
  ASSERT_EQ(full.size(), 69u);
  machine.AddFile(full, "abc", dos::kArchive, vdos::Stamp(1994, 3, 7, 9, 41, 30));
  machine.AddFile(full.substr(0, 64), "decoy", dos::kArchive, vdos::Stamp(1994, 3, 7, 9, 41, 2));
  machine.ResetCounters();

  EXPECT_EQ(Inspect("PELTIMOR.EXE"), 5);
  EXPECT_EQ(Row(3), "Error while opening file.");
  EXPECT_EQ(Row(5), "DOS Error:        0 - No error");
  EXPECT_EQ(Row(6), "IOResult Errors:  3 - Path not found");
  EXPECT_EQ(NameOf(target), "PELTIMOR.EXE") << "no cut name is stored";
  EXPECT_EQ(target.Stamp.Packed(), 0u);
  EXPECT_EQ(machine.Calls(Service::kOpen), 1) << "the probe's open of the bare name alone";
  EXPECT_EQ(machine.Calls(Service::kGetStamp), 0);
}

TEST_F(InspectTargetTest, LocatedNameLongerThanNameCountsAsNotFound) {
  const std::string directory = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";
  machine.AddFile(directory + "\\GRANDEL.EXE", "abc", dos::kReadOnly);
  machine.SetEnvironment({"PATH=" + directory}, "C:\\VARNHOLT.EXE");
  ASSERT_EQ(Inspect("GRANDEL.EXE", true), kReachedTheEnd);
  EXPECT_FALSE(target.Found);
  EXPECT_FALSE(target.CrcOk);
  EXPECT_FALSE(target.StampOk);
  EXPECT_EQ(NameOf(target), "GRANDEL.EXE");
  EXPECT_TRUE(target.SizeOk);
  EXPECT_EQ(machine.AttributesOf(directory + "\\GRANDEL.EXE"), dos::kReadOnly);
  EXPECT_EQ(modeAfter, filelayer::kReadWriteMode);
}

TEST_F(InspectTargetTest, FailedStampQueryReadsAsZero) {
  machine.AddFile("C:\\GRANDEL.EXE", "abc", dos::kArchive, vdos::Stamp(1999, 1, 1, 1, 1, 31));
  machine.FailCall(Service::kGetStamp, dos::kInvalidHandle);
  ASSERT_EQ(Inspect("GRANDEL.EXE"), kReachedTheEnd);
  EXPECT_TRUE(target.Found);
  EXPECT_EQ(target.Stamp.Packed(), 0u);
  EXPECT_TRUE(target.StampOk);
}

TEST_F(InspectTargetTest, ProbeSeesAPendingErrorAsNotFound) {
  // A failing size query makes the probe's result false; the record reads as not found.
  machine.AddFile("C:\\GRANDEL.EXE", "abcdef");
  machine.FailCall(Service::kSeek, 25);
  ASSERT_EQ(Inspect("GRANDEL.EXE"), kReachedTheEnd);
  EXPECT_FALSE(target.Found);
  EXPECT_EQ(modeAfter, filelayer::kReadWriteMode);
}

}  // namespace
