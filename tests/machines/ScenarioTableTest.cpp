// One table of scenarios, run on the virtual DOS machine and by the real-mode VARNHOLT.EXE in
// DOSBox: each scenario is laid out the same on both (the same folder C:\Rnn, the same files,
// current directory, PATH, DOS version, injected critical error, prompt on the screen), and the
// two must leave the same 80x25 screen with attributes, the same cursor and the same exit code,
// and change no file. The exit code each scenario must end with is stated in the table, so that
// two machines that fail alike cannot pass. The scenarios that the host can express (no DOS
// version, fault, memory size or FAT image) also run the host program in a folder under /tmp:
// its output must be the virtual machine's rows of text, with the host's names in them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/virtual/Machine.h"
#include "run/Passes.h"
#include "run/Program.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/run/ProgramSupport.h"
#include "tools/dosrun/DosRun.h"

namespace {

namespace fs = std::filesystem;
using programtest::kSiblingNames;
using programtest::OwnFile;
using programtest::Package;
using vdos::Service;

// The cell under the cursor when the program starts (blink set: the kit clears it).
constexpr std::uint8_t kCellUnderCursor = 0x9E;
// A valid DOS time stamp in every zone (even seconds): 2024-03-05 06:07:08 UTC.
constexpr std::time_t kValidStamp = 1709618828;

// One file of a scenario, named below the run folder in DOS form ("PKG\\PELTIMOR.EXE").
struct Placed {
  std::string name;
  std::string bytes;                          // for the program's own file: extra bytes after it
  bool own = false;                           // the machine's own program file, longer by `bytes`
  std::uint8_t attributes = dos::kArchive;    // other than archive only on the FAT image
  std::uint32_t stamp = vdos::kDefaultStamp;  // only on the FAT image
};

struct Injected {
  Service service;
  int call = 1;
  std::uint8_t code = vdos::kDriveNotReady;
};

// A scenario as both machines take it. `{F}` in `program` and `path` stands for the run
// folder's DOS name.
struct Layout {
  // On the FAT image (drive D:) rather than a folder of the host (drive C:).
  bool image = false;
  std::vector<Placed> files;
  std::vector<std::string> directories;
  std::string directory;  // the current directory, below the run folder
  std::string program = "VARNHOLT.EXE";
  std::optional<std::string> path;
  int major = 5;
  int minor = 0;
  std::optional<Injected> fault;
  // Low memory: the bytes of heap the program gets (0: all that DOS gives). The virtual
  // machine's heap gets this capacity; the runner leaves the DOS program the paragraphs that
  // give its heap this much (up to 15 bytes more), after the data segment's fixed part and the
  // copy of the environment.
  std::size_t heap = 0;
  // The image's volume label, as the machine names it ("PELTIMOR.EXE"); one scenario at most.
  std::string label;

  void Own(const std::string& name = "VARNHOLT.EXE", int extraBytes = 0) {
    files.push_back({name, std::string(static_cast<std::size_t>(extraBytes), 'Z'), true});
  }
  void Sibling(int index, const std::string& directory = "") {
    files.push_back({Below(directory, kSiblingNames[index]), programtest::Package()[index], false});
  }
  void Siblings(const std::string& directory = "") {
    for (int i = 0; i < 3; ++i) Sibling(i, directory);
  }
  // The program's own file and the three siblings, intact.
  void All(const std::string& directory = "") {
    Own(Below(directory, "VARNHOLT.EXE"));
    Siblings(directory);
  }
  // Sibling `index` in the folder, its bytes at `offsets` changed and `extra` bytes added. An
  // offset at or past the end is left out: the package may be any that can be mastered, and a
  // third file of exactly TailStart bytes has no byte at TailStart.
  void Changed(int index, const std::vector<std::size_t>& offsets, int extra = 0) {
    std::string bytes = programtest::Package()[index];
    for (std::size_t at : offsets)
      if (at < bytes.size()) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    bytes += std::string(static_cast<std::size_t>(extra), '\x90');
    files.push_back({kSiblingNames[index], bytes, false});
  }
  Placed& File(const std::string& name) {
    for (Placed& file : files)
      if (file.name == name) return file;
    ADD_FAILURE() << "no file " << name;
    return files.front();
  }
  static std::string Below(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "\\" + name;
  }
};

struct Scenario {
  const char* name;
  int exitCode;
  std::function<void(Layout&)> fill;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

std::vector<Scenario> Table() {
  using run::HeadLength;
  using run::TailStart;
  std::vector<Scenario> table = {
      {"IntactPackage", 0, [](Layout& s) { s.All(); }},
      {"FirstChanged", 0,
       [](Layout& s) {
         s.Own();
         s.Changed(0, {0});
         s.Sibling(1);
         s.Sibling(2);
       }},
      {"SecondOneByteLonger", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Changed(1, {}, 1);
         s.Sibling(2);
       }},
      {"ThirdChangedJustOutsideTheWindow", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Sibling(1);
         // The last byte before the window, and the first after it where the file has a tail.
         std::vector<std::size_t> outside = {HeadLength - 1};
         if (programtest::Package()[2].size() > TailStart) outside.push_back(TailStart);
         s.Changed(2, outside);
       }},
      {"ThirdChangedAtBothEdgesOfTheWindow", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Sibling(1);
         s.Changed(2, {HeadLength, TailStart - 1});
       }},
      {"ThirdOneByteLonger", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Sibling(1);
         s.Changed(2, {}, 1);
       }},
      {"SecondMissing", 0,
       [](Layout& s) {
         s.Own();
         s.Sibling(0);
         s.Sibling(2);
       }},
      {"AllMissing", 0, [](Layout& s) { s.Own(); }},
      {"OwnFileOneByteLonger", 1,
       [](Layout& s) {
         s.Own("VARNHOLT.EXE", 1);
         s.Siblings();
       }},
      {"OwnFileRenamed", 1,
       [](Layout& s) {
         s.Own("VERIFY.EXE");
         s.Siblings();
         s.program = "VERIFY.EXE";
       }},
      {"SiblingsOnlyAlongPathBehindAnEntryNamingNoDirectory", 0,
       [](Layout& s) {
         s.Own();
         s.Siblings("LIB");
         s.path = "{F}\\NONE;{F}\\LIB";
       }},
  };
  // Started by full path from another directory: found in the program's directory from DOS 3.0
  // on, not found before.
  const struct {
    const char* name;
    int major, minor, exitCode;
  } versions[] = {{"FullPathFromAnotherDirectory", 5, 0, 0},
                  {"FullPathFromAnotherDirectoryDos211", 2, 11, 1},
                  {"FullPathFromAnotherDirectoryDos330", 3, 30, 0},
                  {"FullPathFromAnotherDirectoryDos622", 6, 22, 0}};
  for (const auto& v : versions)
    table.push_back({v.name, v.exitCode, [v](Layout& s) {
                       s.All("PKG");
                       s.directories.push_back("WORK");
                       s.directory = "WORK";
                       s.program = "{F}\\PKG\\VARNHOLT.EXE";
                       s.major = v.major;
                       s.minor = v.minor;
                     }});
  table.push_back({"AlongPathDos211", 0, [](Layout& s) {
                     s.All("PKG");
                     s.directories.push_back("WORK");
                     s.directory = "WORK";
                     s.program = "{F}\\PKG\\VARNHOLT.EXE";
                     s.path = "{F}\\PKG";
                     s.major = 2;
                     s.minor = 11;
                   }});
  // Critical errors met inside a DOS call, answered by the program's latch: fail from DOS 3.0
  // on, ignore before.
  const struct {
    const char* name;
    Service service;
    int call;
    std::uint8_t code;
    int major, minor;
  } faults[] = {
      {"ReadOfTheSecondFileDriveNotReady", Service::kRead, 2, vdos::kDriveNotReady, 5, 0},
      {"ReadOfTheSecondFileDriveNotReadyDos211", Service::kRead, 2, vdos::kDriveNotReady, 2, 11},
      {"SelfCheckOpenGeneralFailureDos330", Service::kOpen, 2, vdos::kGeneralFailure, 3, 30},
      {"SecondFileProbeOpenReadFault", Service::kOpen, 6, vdos::kReadFault, 6, 22},
      {"SelfCheckCheckedCloseWriteProtect", Service::kClose, 2, vdos::kWriteProtect, 5, 0},
      {"LookupLatchedThenReported", Service::kGetAttributes, 3, vdos::kDriveNotReady, 5, 0},
      {"LookupLatchedThenReportedDos211", Service::kGetAttributes, 3, vdos::kDriveNotReady, 2, 11},
      {"StampOfTheFirstFileGeneralFailure", Service::kGetStamp, 2, vdos::kGeneralFailure, 5, 0},
      {"SizeOfTheFirstFileSectorNotFound", Service::kSeek, 4, 8, 5, 0},
  };
  for (const auto& f : faults)
    table.push_back({f.name, 5, [f](Layout& s) {
                       s.All();
                       s.fault = Injected{f.service, f.call, f.code};
                       s.major = f.major;
                       s.minor = f.minor;
                     }});
  // On a FAT image, where the file attributes and the stamp's seconds are DOS's own: the read-only
  // bit taken away (with hidden and system), stamps of 60 and 62 seconds.
  const struct {
    const char* name;
    int exitCode;
    const char* file;
    std::uint8_t attributes;
    int secondsField;  // -1: the default stamp
  } images[] = {
      {"ImageIntact", 0, "VARNHOLT.EXE", dos::kArchive, -1},
      {"ImageReadOnlySibling", 0, "PELTIMOR.EXE", dos::kReadOnly | dos::kArchive, -1},
      {"ImageReadOnlyHiddenSystemSibling", 0, "GRANDEL.EXE",
       dos::kReadOnly | dos::kHidden | dos::kSystem | dos::kArchive, -1},
      {"ImageHiddenSibling", 0, "HOSKVIRE.EXE", dos::kHidden, -1},
      {"ImageReadOnlyOwnFile", 0, "VARNHOLT.EXE", dos::kReadOnly, -1},
      {"ImageSiblingStampOf60Seconds", 0, "GRANDEL.EXE", dos::kArchive, 30},
      {"ImageSiblingStampOf62Seconds", 0, "HOSKVIRE.EXE", dos::kArchive, 31},
      {"ImageOwnFileStampOf62Seconds", 1, "VARNHOLT.EXE", dos::kArchive, 31},
  };
  for (const auto& i : images)
    table.push_back({i.name, i.exitCode, [i](Layout& s) {
                       s.image = true;
                       s.All();
                       s.fault = Injected{Service::kSetAttributes, 0, 0};  // counted only
                       Placed& file = s.File(i.file);
                       file.attributes = i.attributes;
                       if (i.secondsField >= 0)
                         file.stamp = vdos::Stamp(1991, 6, 14, 12, 0, i.secondsField);
                     }});
  // A volume label that bears a sibling's name, in the root along PATH: DOS skips labels when it
  // looks for a file, so the sibling is not found.
  table.push_back({"ImageVolumeLabelNamedLikeASibling", 0, [](Layout& s) {
                     s.image = true;
                     s.Own();
                     s.Sibling(1);
                     s.Sibling(2);
                     s.label = "PELTIMOR.EXE";
                     s.path = "D:\\";
                   }});
  // The first close is the probe's: its failure, like any of the probe's, makes the file count as
  // not found, and the latched error is never reported.
  table.push_back({"SelfCheckProbeCloseWriteProtect", 1, [](Layout& s) {
                     s.All();
                     s.fault = Injected{Service::kClose, 1, vdos::kWriteProtect};
                   }});
  // Less memory: the work buffer steps down; without room for the smallest, the banner and
  // then the end. The heaps lie 64 bytes from the steps, more than the environment copy's
  // estimate can be off.
  const struct {
    const char* name;
    std::size_t heap;
    int exitCode;
  } memory[] = {
      {"HeapFarBelowTheSmallestWorkBuffer", 5000, run::kNotEnoughMemoryExit},
      {"HeapJustBelowTheSmallestWorkBuffer", run::kSmallestWorkBuffer - 64,
       run::kNotEnoughMemoryExit},
      {"HeapJustAboveTheSmallestWorkBuffer", run::kSmallestWorkBuffer + 64, 0},
      {"HeapJustAboveTheSecondStep", 2 * run::kWorkBufferStep + 64, 0},
  };
  for (const auto& m : memory)
    table.push_back({m.name, m.exitCode, [m](Layout& s) {
                       s.All();
                       s.heap = m.heap;
                     }});
  return table;
}

std::string Replace(std::string text, const std::string& folder) {
  for (std::size_t at = 0; (at = text.find("{F}", at)) != std::string::npos; at += folder.size())
    text.replace(at, 3, folder);
  return text;
}

std::string HostName(std::string dosName) {
  for (char& c : dosName)
    if (c == '\\') c = '/';
  return dosName;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a machine left behind.
struct Outcome {
  int exitCode = -1;
  std::vector<std::string> texts;
  std::vector<std::vector<std::uint8_t>> attributes;
  int cursorRow = 0;
  int cursorColumn = 0;
  std::vector<std::uint8_t> attributesAfter;  // of each placed file, in order
  int setAttributeCalls = 0;                  // AX=4301h
};

// The prompt the runner writes into row 1; the virtual machine gets the same.
std::string Prompt(const Layout& s, const std::string& folder) {
  return folder + (s.directory.empty() ? "" : "\\" + s.directory) + ">" +
         Replace(s.program, folder);
}

Outcome RunOnVirtualMachine(const Layout& s, const std::string& folder) {
  vdos::Machine m;
  const char drive = folder[0];
  if (drive != 'C') m.AddDrive(drive);
  if (!s.label.empty()) m.AddVolumeLabel(drive, s.label);
  for (const Placed& file : s.files)
    m.AddFile(folder + "\\" + file.name, file.own ? OwnFile() + file.bytes : file.bytes,
              file.attributes, file.stamp);
  for (const std::string& directory : s.directories) m.AddDirectory(folder + "\\" + directory);
  const std::string current = folder + (s.directory.empty() ? "" : "\\" + s.directory);
  m.AddDirectory(current);
  m.SetCurrentDrive(drive);
  m.SetCurrentDirectory(drive, current.substr(2));
  m.SetVersion(static_cast<std::uint8_t>(s.major), static_cast<std::uint8_t>(s.minor));
  std::vector<std::string> environment = {"COMSPEC=Z:\\COMMAND.COM"};
  if (s.path) environment.push_back("PATH=" + Replace(*s.path, folder));
  std::string program = Replace(s.program, folder);
  if (program.size() < 2 || program[1] != ':') program = current + "\\" + program;
  m.SetEnvironment(environment, program);
  if (s.fault && s.fault->call > 0)
    m.CriticalOnCall(s.fault->service, s.fault->code, s.fault->call);
  if (s.heap > 0) m.SetHeapCapacity(s.heap);
  m.FillScreen(' ', 0x07);
  m.SetRowText(1, Prompt(s, folder), 0x07);
  m.SetCell(2, 1, vdos::Cell{' ', kCellUnderCursor});
  m.SetCursor(2, 1);

  Outcome outcome;
  outcome.exitCode = vdos::RunProgram(run::ProgramMain);
  for (int row = 1; row <= vdos::kScreenRows; ++row) {
    outcome.texts.push_back(m.RowText(row));
    outcome.attributes.push_back(m.RowAttributes(row));
  }
  outcome.setAttributeCalls = m.Calls(Service::kSetAttributes);
  outcome.cursorRow = m.Cursor().row;
  outcome.cursorColumn = m.Cursor().column;
  for (const Placed& file : s.files) {
    const std::string name = folder + "\\" + file.name;
    EXPECT_EQ(m.FileBytes(name), file.own ? OwnFile() + file.bytes : file.bytes) << name;
    outcome.attributesAfter.push_back(static_cast<std::uint8_t>(m.AttributesOf(name)));
  }
  return outcome;
}

// The runner's INT 21h function for a service of the virtual machine.
dosrun::Fault FaultFor(const Injected& injected) {
  dosrun::Fault fault;
  fault.call = injected.call;
  fault.critical = injected.code;
  switch (injected.service) {
    case Service::kOpen:
      fault.function = 0x3D;
      break;
    case Service::kCreate:
      fault.function = 0x3C;
      break;
    case Service::kRead:
      fault.function = 0x3F;
      break;
    case Service::kSeek:
      fault.function = 0x42;
      break;
    case Service::kClose:
      fault.function = 0x3E;
      break;
    case Service::kCurrentDirectory:
      fault.function = 0x47;
      break;
    case Service::kGetAttributes:
      fault.function = 0x4300;
      fault.matchAl = true;
      break;
    case Service::kSetAttributes:
      fault.function = 0x4301;
      fault.matchAl = true;
      break;
    case Service::kGetStamp:
      fault.function = 0x5700;
      fault.matchAl = true;
      break;
  }
  return fault;
}

// The paragraphs of memory (PSP included) that give the DOS program `heap` bytes of heap: its
// MZ header holds the code's paragraphs (SS, the data segment) and the heap's start (SP, the top
// of the stacks); the environment copy comes before the heap. DOSBox's environment during a run
// holds COMSPEC and the run's PATH, then the count word and the program's full name.
int ParagraphsFor(std::size_t heap, const std::string& program, const dosrun::RunSpec& spec) {
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint8_t>(program.at(at)) | static_cast<std::uint8_t>(program.at(at + 1))
                                                           << 8;
  };
  const std::size_t codeParagraphs = static_cast<std::size_t>(word(0x0E));
  const std::size_t heapStart = static_cast<std::size_t>(word(0x10));
  std::size_t environment = std::string("COMSPEC=Z:\\COMMAND.COM").size() + 1 + 1 + 2;
  if (spec.path) environment += 5 + spec.path->size() + 1;
  environment += spec.directory.size() + spec.program.size() + 16;  // the full name, at most
  const std::size_t bytes = heapStart + environment + heap;
  return static_cast<int>(16 + codeParagraphs + (bytes + 15) / 16);
}

class ScenarioTableTest : public ::testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < 3; ++i)
      ASSERT_FALSE(Package()[i].empty()) << "cannot read " << kSiblingNames[i];
    const std::string own = ReadBytes(VARNHOLT_DOS_PROGRAM);
    ASSERT_FALSE(own.empty());
    launch = std::make_unique<dosrun::Launch>(VARNHOLT_RUNNER);
    for (const Scenario& scenario : Table()) {
      Layout s;
      scenario.fill(s);
      if (!s.label.empty()) {
        std::string label = s.label;
        label.erase(label.find('.'), 1);  // the entry's eleven characters
        launch->SetImageLabel(label);
      }
      const int run = s.image ? launch->NewImageRun() : launch->NewRun();
      const std::string folder = launch->DosFolder(run);
      if (s.image) {
        for (const std::string& directory : s.directories)
          launch->MakeImageDirectory(run, directory);
        for (const Placed& file : s.files)
          launch->PutImageFile(run, file.name, file.own ? own + file.bytes : file.bytes,
                               file.attributes, file.stamp);
      }
      for (const Placed& file : s.image ? std::vector<Placed>{} : s.files) {
        ASSERT_EQ(file.attributes, dos::kArchive) << "attributes need the image";
        ASSERT_EQ(file.stamp, vdos::kDefaultStamp) << "stamps need the image";
        const fs::path path = launch->Folder(run) / HostName(file.name);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << (file.own ? own + file.bytes : file.bytes);
        timespec times[2] = {{kValidStamp, 0}, {kValidStamp, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
      }
      for (const std::string& directory : s.image ? std::vector<std::string>{} : s.directories)
        fs::create_directories(launch->Folder(run) / HostName(directory));
      dosrun::RunSpec spec;
      spec.directory = s.directory;
      spec.program = Replace(s.program, folder);
      if (s.path) spec.path = Replace(*s.path, folder);
      spec.major = s.major;
      spec.minor = s.minor;
      spec.cellAttribute = kCellUnderCursor;
      if (s.heap > 0) spec.memory = ParagraphsFor(s.heap, own, spec);
      if (s.fault) spec.fault = FaultFor(*s.fault);
      launch->Set(run, spec);
      runs[scenario.name] = run;
      if (s.image) continue;
      for (const auto& entry : fs::recursive_directory_iterator(launch->Folder(run)))
        if (entry.is_regular_file()) files[entry.path()] = ReadBytes(entry.path());
    }
    started = launch->Start();
    std::cout << "one launch of " << runs.size() << " runs: " << launch->Elapsed().count()
              << " ms\n";
  }
  static void TearDownTestSuite() { launch.reset(); }

  static std::unique_ptr<dosrun::Launch> launch;
  static std::map<std::string, int> runs;
  static std::map<fs::path, std::string> files;
  static bool started;
};

std::unique_ptr<dosrun::Launch> ScenarioTableTest::launch;
std::map<std::string, int> ScenarioTableTest::runs;
std::map<fs::path, std::string> ScenarioTableTest::files;
bool ScenarioTableTest::started = false;

TEST_P(ScenarioTableTest, VirtualMachineAndDosBoxLeaveTheSameScreenAndExitCode) {
  ASSERT_TRUE(started) << launch->Log();
  const Scenario& scenario = GetParam();
  const int run = runs.at(scenario.name);
  const std::string folder = launch->DosFolder(run);
  Layout s;
  scenario.fill(s);

  const Outcome vm = RunOnVirtualMachine(s, folder);
  EXPECT_EQ(vm.exitCode, scenario.exitCode) << "on the virtual machine";

  const dosrun::Result& dos = launch->ResultOf(run);
  ASSERT_TRUE(dos.written) << launch->Log();
  ASSERT_EQ(dos.execError, 0);
  EXPECT_EQ(dos.exitCode, scenario.exitCode) << "in DOSBox";
  if (s.fault) {
    EXPECT_EQ(dos.injected, s.fault->call > 0 ? 1 : 0) << "the fault met in DOSBox";
  }
  for (int row = 1; row <= dosrun::kRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(dos.RowText(row), vm.texts[static_cast<std::size_t>(row - 1)]);
    EXPECT_EQ(dos.RowAttributes(row), vm.attributes[static_cast<std::size_t>(row - 1)]);
  }
  EXPECT_EQ(dos.cursorRow, vm.cursorRow);
  EXPECT_EQ(dos.cursorColumn, vm.cursorColumn);

  // On the image: each file's bytes and stamp as put there, its attributes as the virtual machine
  // left them.
  if (s.image) {
    const std::string own = ReadBytes(VARNHOLT_DOS_PROGRAM);
    for (std::size_t i = 0; i < s.files.size(); ++i) {
      const Placed& file = s.files[i];
      SCOPED_TRACE(file.name);
      const std::optional<dosrun::FatEntry> entry = launch->ImageFile(run, file.name);
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->bytes, file.own ? own + file.bytes : file.bytes);
      // DOSBox 0.74 answers AX=4301h without changing anything, on images too: where the
      // attributes stay, the program must still have asked for archive only.
      if (entry->attributes == file.attributes && vm.attributesAfter[i] != file.attributes) {
        EXPECT_EQ(dos.watchedCalls, vm.setAttributeCalls) << "AX=4301h calls";
        EXPECT_EQ(dos.lastCx, dos::kArchive) << "the attributes asked for";
      } else {
        EXPECT_EQ(entry->attributes, vm.attributesAfter[i]);
      }
      EXPECT_EQ(static_cast<std::uint32_t>(entry->date) << 16 | entry->time, file.stamp);
    }
  }
  const std::string prefix = launch->Folder(run).string() + "/";
  for (const auto& [path, bytes] : files)
    if (path.string().rfind(prefix, 0) == 0) {
      EXPECT_EQ(ReadBytes(path), bytes) << path;
    }
}

// The host's run of a scenario: the host program and the files in `folder`, started by its full
// path from the current directory, PATH in the host's form.
e2e::Outcome RunOnHost(const Layout& s, const e2e::Workspace& workspace, const fs::path& folder) {
  const std::string hostFolder = folder.string();
  const auto host = [&](const std::string& dos) {
    std::string name = dos;
    for (char& c : name) c = c == '\\' ? '/' : c;
    return Replace(name, hostFolder);
  };
  const std::string own = ReadBytes(VARNHOLT_PROGRAM);
  for (const Placed& file : s.files) {
    const fs::path path = folder / HostName(file.name);
    fs::create_directories(path.parent_path());
    e2e::WriteFile(path, file.own ? own + file.bytes : file.bytes);
    fs::permissions(path, fs::perms::owner_all);
    e2e::SetModified(path, kValidStamp);
  }
  for (const std::string& directory : s.directories)
    fs::create_directories(folder / HostName(directory));
  const fs::path current = s.directory.empty() ? folder : folder / HostName(s.directory);
  std::string program = host(s.program);
  if (program[0] != '/') program = (current / program).string();
  e2e::Launch launch = e2e::LaunchOf({program}, current);
  launch.path = "";
  if (s.path) {
    launch.path = host(*s.path);
    for (char& c : launch.path) c = c == ';' ? ':' : c;
  }
  return e2e::RunChecked(workspace, launch);
}

bool HostCanExpress(const Scenario& scenario) {
  Layout s;
  scenario.fill(s);
  return !s.image && !s.fault && s.heap == 0 && s.major == 5 && s.minor == 0;
}

std::vector<Scenario> HostTable() {
  std::vector<Scenario> table;
  for (const Scenario& scenario : Table())
    if (HostCanExpress(scenario)) table.push_back(scenario);
  return table;
}

class HostTableTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(HostTableTest, HostShowsTheVirtualMachinesRowsWithItsOwnNames) {
  const Scenario& scenario = GetParam();
  Layout s;
  scenario.fill(s);
  // The virtual machine in a folder of the same depth as the host's.
  const std::string folder = "C:\\R01";
  const Outcome vm = RunOnVirtualMachine(s, folder);
  ASSERT_EQ(vm.exitCode, scenario.exitCode);

  e2e::Workspace workspace;
  const fs::path hostFolder = workspace.Dir("R01");
  const e2e::Outcome host = RunOnHost(s, workspace, hostFolder);
  EXPECT_EQ(host.exitCode, scenario.exitCode);

  // The rows the program wrote: from the top of a cleared screen, or below the prompt.
  const int first = vm.texts[0] == Prompt(s, folder) ? 2 : 1;
  std::string expected;
  for (int row = first; row < vm.cursorRow; ++row) {
    std::string text = vm.texts[static_cast<std::size_t>(row - 1)];
    const std::string hostName = e2e::DosName(hostFolder);
    for (std::size_t at = 0; (at = text.find(folder, at)) != std::string::npos;
         at += hostName.size())
      text.replace(at, folder.size(), hostName);
    for (std::size_t at = 0; (at = text.find('\xFB', at)) != std::string::npos; at += 3)
      text.replace(at, 1, "\xE2\x88\x9A");  // the check mark in UTF-8
    expected += text + "\n";
  }
  EXPECT_EQ(host.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Host, HostTableTest, ::testing::ValuesIn(HostTable()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Table, ScenarioTableTest, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
