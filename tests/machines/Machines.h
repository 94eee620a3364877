// The machines of the scenario table, one entry of kMachines each: its name in the test listing,
// the program of the build that it runs, the scenarios it can express, and its column, which
// starts that program for a scenario and reads back its screen, exit code and files:
//
//   Virtual     the virtual DOS machine, in this process;
//   Host        the host program (build/package), a child process in a folder under /tmp;
//   DosBox      the real-mode program (build/dos) in DOSBox, through RUNNER.COM, all its
//               scenarios in one launch;
//   Wine        the Windows program (build/windows) under Wine, through RUNNER.EXE, all its
//               scenarios in one batch;
//   LinuxArm64  the ARM64 program (build/linux-arm64) as the host's, a child process in its
//               emulator (qemu-aarch64-static).
//
// Every column but the virtual machine's is compared with the virtual machine's run of the same
// layout; each checks the exit code the table gives. A machine whose program the build did not
// make, or whose emulator is missing, is off: its column is left out (main says so once).
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/machines/ScenarioMachines.h"
#include "tests/run/ProgramSupport.h"
#include "tools/dosrun/DosRun.h"

namespace scenario {

// A program of the build and what starts it: its file, and its emulator where it needs one.
struct Program {
  std::string file;
  std::string emulator;
};

// "name=value,name=value" as the build gives its programs and emulators.
inline std::map<std::string, std::string> NamedList(std::string_view list) {
  std::map<std::string, std::string> named;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(','), list.size());
    const std::string_view item = list.substr(0, end);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos)
      named[std::string(item.substr(0, equals))] = std::string(item.substr(equals + 1));
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return named;
}

// The programs the build made for the tests, by its machines' names ("host", "dos", ...).
inline const std::map<std::string, std::string>& BuiltPrograms() {
  static const std::map<std::string, std::string> programs = NamedList(VARNHOLT_PROGRAMS);
  return programs;
}

// The emulators found for the machines that need one.
inline const std::map<std::string, std::string>& FoundEmulators() {
  static const std::map<std::string, std::string> emulators = NamedList(VARNHOLT_EMULATORS);
  return emulators;
}

// How a machine runs the scenarios of its column.
class Column {
 public:
  virtual ~Column() = default;
  // Before the column's first check, with every scenario that the machine can express: a machine
  // that runs them all in one batch places and starts them here.
  virtual void Start(const std::vector<const Scenario*>& scenarios) { (void)scenarios; }
  // The scenario's run on the machine against the table and the virtual machine.
  virtual void Check(const Scenario& scenario) = 0;
};

// --- The virtual machine ---

// The scenario in C:\R01 on a fresh virtual machine, against the table's exit code and screen.
class VirtualColumn : public Column {
 public:
  explicit VirtualColumn(const Program&) {}
  void Check(const Scenario& scenario) override {
    const Layout s = scenario.Filled();
    const std::string folder = "C:\\R01";
    const Outcome vm = RunOnVirtualMachine(s, folder);
    EXPECT_EQ(vm.exitCode, scenario.exitCode);
    if (scenario.screen) ExpectScreen(vm, scenario.screen(folder), Prompt(s, folder));
  }
};

// --- DOSBox ---

// Every scenario in one DOSBox launch, each laid out the same on the virtual machine (the same
// folder C:\Rnn, files, current directory, PATH, DOS version, injected critical error, prompt,
// and the heap that the real-mode program has): the two must leave the same 80x25 screen with
// attributes, the same cursor and the same exit code, make the same INT 21h calls with the same
// requests, and change no file; the virtual machine's screen must be the table's.
class DosBoxColumn : public Column {
 public:
  explicit DosBoxColumn(const Program& program)
      : own_(ReadBytes(program.file)), launch_(VARNHOLT_RUNNER) {}

  void Start(const std::vector<const Scenario*>& scenarios) override {
    ASSERT_EQ(programtest::PackageUnreadable(), "");
    ASSERT_FALSE(own_.empty());
    for (const Scenario* scenario : scenarios)
      runs_[scenario->name] = PlaceRun(launch_, scenario->Filled(), own_, files_);
    started_ = launch_.Start();
    std::cout << "one launch of " << runs_.size() << " runs: " << launch_.Elapsed().count()
              << " ms\n";
  }

  void Check(const Scenario& scenario) override {
    ASSERT_TRUE(started_) << launch_.Log();
    const int run = runs_.at(scenario.name);
    const std::string folder = launch_.DosFolder(run);
    const Layout s = scenario.Filled();
    const Outcome vm = RunOnVirtualMachine(s, folder, &own_);
    EXPECT_EQ(vm.exitCode, scenario.exitCode) << "on the virtual machine";

    const dosrun::Result& dos = launch_.ResultOf(run);
    ASSERT_TRUE(dos.written) << launch_.Log();
    ASSERT_EQ(dos.execError, 0);
    EXPECT_EQ(dos.exitType, 0) << "a normal end in DOSBox";
    EXPECT_EQ(dos.exitCode, scenario.exitCode) << "in DOSBox";
    if (s.fault) {
      EXPECT_EQ(dos.injected, s.fault->call > 0 ? 1 : 0) << "the fault met in DOSBox";
    }
    if (scenario.screen) {
      SCOPED_TRACE("the screen the table gives, on the virtual machine");
      ExpectScreen(vm, scenario.screen(folder), Prompt(s, folder));
    }
    ExpectSameScreen(dos, vm);
    ExpectSameCalls(dos, vm);
    ExpectFilesKept(launch_, run, s, vm, own_, files_);
  }

 private:
  std::string own_;
  dosrun::Launch launch_;
  std::map<std::string, int> runs_;
  std::map<fs::path, std::string> files_;
  bool started_ = false;
};

// --- A host program in a child process ---

// The host's PATH and program name are host paths: no drive, no name rooted on a drive, a
// forward slash that the host's DOS form would show as a backslash, and no name with a dot and
// no extension, which DOS reads as the name alone and the host as another name.
inline bool HostCanName(const std::string& name) {
  for (const char* form : {"/", "{D}", "{N}", "{/F}"})
    if (name.find(form) != std::string::npos) return false;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= name.size(); ++at) {
    if (at < name.size() && name[at] != '\\' && name[at] != ';') continue;
    const std::string component = name.substr(start, at - start);
    if (component.size() > 0 && component.back() == '.' && component != "." && component != "..")
      return false;
    start = at + 1;
  }
  return true;
}

// What a host program can express: files in folders, the current directory and PATH; no DOS
// version, fault, memory size or FAT image.
inline bool HostCanExpress(const Layout& s) {
  return !s.image && !s.fault && s.heap == 0 && s.major == 5 && s.minor == 0 &&
         HostCanName(s.program) && HostCanName(s.path.value_or(""));
}

// The scenario's files in a folder under /tmp and the program, started by its full path from the
// current directory (in its emulator, where it has one), PATH in the host's form: its output must
// be the virtual machine's rows of text, with the host's names in them, and no file may change.
class ChildProcessColumn : public Column {
 public:
  explicit ChildProcessColumn(const Program& program)
      : program_(program), own_(ReadBytes(program.file)) {}

  void Check(const Scenario& scenario) override {
    ASSERT_FALSE(own_.empty()) << program_.file;
    const Layout s = scenario.Filled();
    // The virtual machine in a folder of the same depth as the host's.
    const std::string folder = "C:\\R01";
    const Outcome vm = RunOnVirtualMachine(s, folder);
    ASSERT_EQ(vm.exitCode, scenario.exitCode);

    e2e::Workspace workspace;
    const fs::path hostFolder = workspace.Dir("R01");
    const e2e::Outcome host = Run(s, workspace, hostFolder);
    EXPECT_EQ(host.exitCode, scenario.exitCode);

    // The lines the program wrote (from the top of a cleared screen, or below the prompt), as
    // the virtual machine's console printed them: whole lines, also where the screen wrapped
    // them at column 80 or scrolled them away.
    std::string expected;
    for (std::string text : vm.printed) {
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

 private:
  e2e::Outcome Run(const Layout& s, const e2e::Workspace& workspace, const fs::path& folder) {
    const std::string hostFolder = folder.string();
    const auto host = [&](const std::string& dos) {
      std::string name = dos;
      for (char& c : name) c = c == '\\' ? '/' : c;
      return Replace(name, hostFolder);
    };
    const std::string dosFolder = e2e::DosName(folder);
    for (const Placed& file : s.files) {
      const fs::path path = folder / HostName(Replace(file.name, dosFolder));
      fs::create_directories(path.parent_path());
      e2e::WriteFile(path, file.own ? own_ + file.bytes : file.bytes);
      fs::permissions(path, fs::perms::owner_all);
      e2e::SetModified(path, kValidStamp);
    }
    for (const std::string& directory : s.directories)
      fs::create_directories(folder / HostName(directory));
    const fs::path current = s.directory.empty() ? folder : folder / HostName(s.directory);
    std::string program = host(s.program);
    if (program[0] != '/') program = (current / program).string();
    std::vector<std::string> argv = {program};
    if (!program_.emulator.empty()) argv.insert(argv.begin(), program_.emulator);
    e2e::Launch launch = e2e::LaunchOf(argv, current);
    launch.path = "";
    if (s.path) {
      launch.path = host(*s.path);
      for (char& c : launch.path) c = c == ';' ? ':' : c;
    }
    return e2e::RunChecked(workspace, launch);
  }

  Program program_;
  std::string own_;
};

// --- Wine ---

#ifdef VARNHOLT_WIN_RUNNER
// Every scenario that Windows can express in one Wine batch (one Wine server's life): the
// screen, the cursor and the exit code must be the virtual machine's with the Windows names in
// it (the same drive and folders), and no file may change.
class WineColumn : public Column {
 public:
  explicit WineColumn(const Program& program)
      : own_(ReadBytes(program.file)), launch_(VARNHOLT_WIN_RUNNER, winrun::BuildWine()) {}

  void Start(const std::vector<const Scenario*>& scenarios) override {
    ASSERT_FALSE(own_.empty());
    for (const Scenario* scenario : scenarios)
      runs_[scenario->name] = PlaceWindowsRun(launch_, scenario->Filled(), own_, files_);
    started_ = launch_.Start();
    std::cout << "one Wine batch of " << runs_.size() << " runs: " << launch_.Elapsed().count()
              << " ms\n";
  }

  void Check(const Scenario& scenario) override {
    ASSERT_TRUE(started_) << launch_.Log();
    const int run = runs_.at(scenario.name);
    const Outcome vm = RunOnVirtualMachine(scenario.Filled(), launch_.WindowsFolder(run));
    EXPECT_EQ(vm.exitCode, scenario.exitCode) << "on the virtual machine";

    const dosrun::Result& windows = launch_.ResultOf(run);
    ASSERT_TRUE(windows.written) << launch_.Log();
    ASSERT_EQ(windows.execError, 0);
    EXPECT_EQ(windows.exitCode, scenario.exitCode) << "under Wine";
    ExpectSameScreen(windows, vm, "under Wine");
    ExpectHostFilesKept(launch_.Folder(run), files_);
    // The console as the program found it: its colours (the runner's 07h) and its output mode
    // (with the wrapping that the console kit turns off while it runs).
    EXPECT_EQ(windows.attributeAfter, 0x07) << "the console's colours after the run";
    EXPECT_EQ(windows.modeAfter, windows.modeAtStart) << "the console's output mode after the run";
  }

 private:
  std::string own_;
  winrun::Launch launch_;
  std::map<std::string, int> runs_;
  std::map<fs::path, HostFile> files_;
  bool started_ = false;
};
#endif

// --- The list ---

struct Machine {
  const char* name;   // in the test listing: DosBox_IntactPackage
  const char* build;  // the build's machine whose program it runs ("virtual": none)
  bool (*canExpress)(const Layout&);
  // Its column; none where this test was built without what the machine needs.
  std::unique_ptr<Column> (*column)(const Program&);
};

template <typename C>
std::unique_ptr<Column> ColumnOf(const Program& program) {
  return std::make_unique<C>(program);
}

inline bool Everything(const Layout&) {
  return true;
}

inline const Machine kMachines[] = {
    {"Virtual", "virtual", Everything, ColumnOf<VirtualColumn>},
    {"Host", "host", HostCanExpress, ColumnOf<ChildProcessColumn>},
    {"DosBox", "dos", Everything, ColumnOf<DosBoxColumn>},
#ifdef VARNHOLT_WIN_RUNNER
    {"Wine", "windows", WindowsCanExpress, ColumnOf<WineColumn>},
#else
    {"Wine", "windows", WindowsCanExpress, nullptr},
#endif
    {"LinuxArm64", "linux-arm64", HostCanExpress, ColumnOf<ChildProcessColumn>},
};

// Why the machine is off ("" when it is on), and its program where it is on.
inline std::string WhyOff(const Machine& machine, Program* program = nullptr) {
  const std::string build = machine.build;
  if (machine.column == nullptr) return "this test was built without its runner";
  if (build == "virtual") return "";
  const auto file = BuiltPrograms().find(build);
  if (file == BuiltPrograms().end())
    return "the build gives its tests no program for " + build +
           " (its option off, its compiler missing, or its tests off)";
  const auto emulator = FoundEmulators().find(build);
  if (emulator != FoundEmulators().end() && emulator->second.empty())
    return "its emulator was not found";
  if (program != nullptr) {
    program->file = file->second;
    if (emulator != FoundEmulators().end()) program->emulator = emulator->second;
  }
  return "";
}

}  // namespace scenario
