// The machinery of the scenarios that run on the virtual DOS machine, by the real-mode
// VARNHOLT.EXE in DOSBox and by the Windows VARNHOLT.EXE under Wine: a scenario's layout (its
// files, directories, current directory, PATH, DOS version, injected critical error, memory), its
// run on the virtual machine, its place in a DOSBox launch or a Wine batch, and the checks that
// the machines left the same screen, made the same INT 21h calls and kept the files.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/virtual/Machine.h"
#include "run/Program.h"
#include "tests/run/ProgramSupport.h"
#include "tests/support/HostFiles.h"
#include "tools/dosrun/DosRun.h"
#include "tools/winrun/WinRun.h"

namespace scenario {

namespace fs = std::filesystem;
using programtest::kSiblingNames;
using programtest::OwnFile;
using programtest::Package;
using vdos::Service;

// The cell under the cursor when the program starts (blink set: the kit clears it).
inline constexpr std::uint8_t kCellUnderCursor = 0x9E;
using hostfiles::kValidStamp;

// One file of a scenario, named below the run folder in DOS form ("PKG\\PELTIMOR.EXE").
struct Placed {
  std::string name;
  std::string bytes;                          // for the program's own file: extra bytes after it
  bool own = false;                           // the machine's own program file, longer by `bytes`
  std::uint8_t attributes = dos::kArchive;    // other than archive only on the FAT image
  std::uint32_t stamp = vdos::kDefaultStamp;  // only on the FAT image
  // Its reads meet drive not ready: the scenario's fault on the DOS machines; under Wine the file
  // is a link to one whose reads fail with an I/O error, which Wine gives as ERROR_NOT_READY.
  bool unreadable = false;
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
  std::string program = programtest::kOwnName;
  std::optional<std::string> path;
  int major = 5;
  int minor = 0;
  std::optional<Injected> fault;
  // Low memory: the bytes of heap the program gets (0: all that DOS gives). The virtual
  // machine's heap gets this capacity; the runner leaves the DOS program the paragraphs that
  // give its heap this much (up to 15 bytes more, none where the heap starts on a paragraph),
  // after the data segment's fixed part and the copy of the environment.
  std::size_t heap = 0;
  // The image's volume label, as the machine names it (a sibling's name); one scenario at most.
  std::string label;

  void Own(const std::string& name = programtest::kOwnName, int extraBytes = 0) {
    files.push_back({name, std::string(static_cast<std::size_t>(extraBytes), 'Z'), true});
  }
  // Sibling `index` intact in `directory`, in the place of one already there under its name.
  void Sibling(int index, const std::string& directory = "") {
    Put({Below(directory, kSiblingNames[index]), programtest::Package()[index], false});
  }
  void Siblings(const std::string& directory = "") {
    for (int i = 0; i < run::kSiblingCount; ++i) Sibling(i, directory);
  }
  // Sibling `index` taken away from `directory` again.
  void Missing(int index, const std::string& directory = "") {
    const std::string name = Below(directory, kSiblingNames[index]);
    std::erase_if(files, [&name](const Placed& file) { return file.name == name; });
  }
  // The program's own file and every sibling, intact.
  void All(const std::string& directory = "") {
    Own(Below(directory, programtest::kOwnName));
    Siblings(directory);
  }
  // Sibling `index` in the folder, its bytes at `offsets` changed and `extra` bytes added (in the
  // place of one already there under its name). An offset at or past the end is left out: the
  // package may be any that can be mastered, and a windowed file of exactly TailStart bytes has
  // no byte at TailStart.
  void Changed(int index, const std::vector<std::size_t>& offsets, int extra = 0,
               const std::string& directory = "") {
    std::string bytes = programtest::Package()[index];
    for (std::size_t at : offsets)
      if (at < bytes.size()) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    bytes += std::string(static_cast<std::size_t>(extra), '\x90');
    Put({Below(directory, kSiblingNames[index]), bytes, false});
  }
  void Put(const Placed& placed) {
    for (Placed& file : files) {
      if (file.name != placed.name) continue;
      file = placed;
      return;
    }
    files.push_back(placed);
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

// A scenario's text as a run in the run folder `folder` ("C:\\R01") has it: "{F}" the folder,
// "{D}" its drive ("C:"), "{N}" its path below the drive's root ("R01") and "{/F}" the folder
// rooted on the current drive without a drive, with forward slashes ("/R01").
inline std::string Replace(std::string text, const std::string& folder) {
  std::string rooted = folder.substr(2);
  for (char& c : rooted)
    if (c == '\\') c = '/';
  const std::pair<const char*, std::string> marks[] = {
      {"{F}", folder}, {"{D}", folder.substr(0, 2)}, {"{N}", folder.substr(3)}, {"{/F}", rooted}};
  for (const auto& [mark, value] : marks) {
    const std::size_t length = std::string_view(mark).size();
    for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size())
      text.replace(at, length, value);
  }
  return text;
}

// The layout with the marks of Replace in its names filled in for the run folder `folder`.
inline Layout InFolder(Layout s, const std::string& folder) {
  for (Placed& file : s.files) file.name = Replace(file.name, folder);
  for (std::string& directory : s.directories) directory = Replace(directory, folder);
  s.directory = Replace(s.directory, folder);
  s.program = Replace(s.program, folder);
  if (s.path) s.path = Replace(*s.path, folder);
  return s;
}

inline std::string HostName(std::string dosName) {
  for (char& c : dosName)
    if (c == '\\') c = '/';
  return dosName;
}

using hostfiles::ReadBytes;

// What a machine left behind.
struct Outcome {
  int exitCode = -1;
  std::vector<std::string> texts;
  std::vector<std::vector<std::uint8_t>> attributes;
  std::vector<std::string> printed;  // the lines printed (programtest::PrintedLines)
  int cursorRow = 0;
  int cursorColumn = 0;
  std::vector<std::uint8_t> attributesAfter;     // of each placed file, in order
  int setAttributeCalls = 0;                     // AX=4301h
  std::array<int, vdos::kServiceCount> calls{};  // of each service
  std::vector<std::uint8_t> answers;             // the program's answers to INT 24h
  bool readOnlyOpenRefused = false;              // an open of a file left read-only gave error 5
  std::vector<vdos::DosCall> dosCalls;           // every INT 21h call, as the runner records them
};

// The prompt the runner writes into row 1; the virtual machine gets the same.
inline std::string Prompt(const Layout& s, const std::string& folder) {
  return folder + (s.directory.empty() ? "" : "\\" + Replace(s.directory, folder)) + ">" +
         Replace(s.program, folder);
}

// The environment strings the program starts with, on every machine: those of DOSBox's shell.
inline std::vector<std::string> EnvironmentOf(const Layout& s, const std::string& folder) {
  std::vector<std::string> environment = {"COMSPEC=Z:\\COMMAND.COM"};
  if (s.path) environment.push_back("PATH=" + Replace(*s.path, folder));
  return environment;
}

// A word of the DOS program's MZ header.
inline std::size_t HeaderWord(const std::string& program, std::size_t at) {
  return static_cast<std::size_t>(static_cast<std::uint8_t>(program.at(at)) |
                                  static_cast<std::uint8_t>(program.at(at + 1)) << 8);
}

// Where the real-mode program `program`'s heap starts in its data segment: its MZ header holds
// the top of the stacks (SP), where the copy of the environment block begins, and the heap starts
// at the even offset after the copy.
inline std::size_t HeapStartAfter(const std::string& program, std::size_t environmentBytes) {
  return (HeaderWord(program, 0x10) + environmentBytes + 1) & ~std::size_t{1};
}

// The heap of the real-mode program when DOS gives it all it asks for: the rest of its 64 KiB
// data segment.
inline std::size_t DataSegmentHeap(const std::string& program, std::size_t environmentBytes) {
  return 0x10000 - HeapStartAfter(program, environmentBytes);
}

// The scenario on a fresh virtual machine. With `dosProgram`, the real-mode program's bytes, a
// layout that leaves the memory to DOS gets the heap of that program's data segment, so that its
// work buffer, and with it every read, is the one of the run in DOSBox.
inline Outcome RunOnVirtualMachine(const Layout& layout, const std::string& folder,
                                   const std::string* dosProgram = nullptr) {
  const Layout s = InFolder(layout, folder);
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
  std::string program = Replace(s.program, folder);
  if (program.size() < 2 || program[1] != ':') program = current + "\\" + program;
  // EXEC puts the program's name into the environment in the form DOS reads it in (as DOSBox
  // does): backslashes, no "." or "..", upper case.
  m.SetEnvironment(EnvironmentOf(s, folder), m.FullName(program));
  if (s.fault && s.fault->call > 0)
    m.CriticalOnCall(s.fault->service, s.fault->code, s.fault->call);
  if (s.heap > 0) {
    m.SetHeapCapacity(s.heap);
  } else if (dosProgram != nullptr) {
    m.SetHeapCapacity(DataSegmentHeap(*dosProgram, m.EnvironmentBytes().size()));
  }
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
  outcome.printed = programtest::PrintedLines(m);
  outcome.setAttributeCalls = m.Calls(Service::kSetAttributes);
  for (std::size_t service = 0; service < vdos::kServiceCount; ++service)
    outcome.calls[service] = m.Calls(static_cast<Service>(service));
  for (const vdos::CriticalCall& call : m.CriticalCalls()) outcome.answers.push_back(call.answer);
  for (const vdos::CallRecord& call : m.CallLog())
    if (call.service == Service::kOpen && call.error == 5 && !call.entry.empty() &&
        (m.AttributesOf(call.entry) & dos::kReadOnly) != 0)
      outcome.readOnlyOpenRefused = true;
  outcome.dosCalls = m.DosCalls();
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
inline dosrun::Fault FaultFor(const Injected& injected) {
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

// Where the DOS program's heap starts in DOSBox (HeapStartAfter): DOSBox's environment during a
// run holds COMSPEC and the run's PATH, the empty string, the count word and the program's full
// name, each string NUL-ended.
inline std::size_t DosHeapStart(const std::string& program, const std::optional<std::string>& path,
                                const std::string& fullName) {
  std::size_t environment = std::string("COMSPEC=Z:\\COMMAND.COM").size() + 1;
  if (path) environment += std::string("PATH=").size() + path->size() + 1;
  environment += 1 + 2 + fullName.size() + 1;
  return HeapStartAfter(program, environment);
}

// The program's full name as DOS puts it into the environment, in the run folder `folder`.
inline std::string DosFullName(const dosrun::RunSetup& setup, const std::string& folder) {
  if (setup.program.size() > 1 && setup.program[1] == ':') return setup.program;
  return folder + (setup.directory.empty() ? "" : "\\" + setup.directory) + "\\" + setup.program;
}

// The paragraphs of memory (PSP included) that give the DOS program `heap` bytes of heap (up to
// 15 bytes more, none where the heap starts on a paragraph and `heap` is a multiple of 16): the
// PSP, the code's paragraphs (SS in the MZ header, the data segment's start) and the data
// segment up to the heap's end.
inline int ParagraphsFor(std::size_t heap, const std::string& program,
                         const dosrun::RunSetup& setup, const std::string& folder) {
  const std::size_t heapStart = DosHeapStart(program, setup.path, DosFullName(setup, folder));
  return static_cast<int>(16 + HeaderWord(program, 0x0E) + (heapStart + heap + 15) / 16);
}

// Puts the scenario into the launch as a new run, on drive C: or on an image, with `own` (the
// real-mode program's bytes) for the program's own file; the bytes of each file it put on drive C:
// go into `kept`. Gives back the run.
inline int PlaceRun(dosrun::Launch& launch, const Layout& layout, const std::string& own,
                    std::map<fs::path, std::string>& kept) {
  if (!layout.label.empty()) {
    std::string label = layout.label;
    label.erase(label.find('.'), 1);  // the entry's eleven characters
    launch.SetImageLabel(label);
  }
  const int run = layout.image ? launch.NewImageRun() : launch.NewRun();
  const std::string folder = launch.DosFolder(run);
  const Layout s = InFolder(layout, folder);
  if (s.image) {
    for (const std::string& directory : s.directories) launch.MakeImageDirectory(run, directory);
    for (const Placed& file : s.files)
      launch.PutImageFile(run, file.name, file.own ? own + file.bytes : file.bytes, file.attributes,
                          file.stamp);
  } else {
    for (const Placed& file : s.files) {
      EXPECT_EQ(file.attributes, dos::kArchive) << file.name << ": attributes need the image";
      EXPECT_EQ(file.stamp, vdos::kDefaultStamp) << file.name << ": stamps need the image";
      const fs::path path = launch.Folder(run) / HostName(file.name);
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << (file.own ? own + file.bytes : file.bytes);
      timespec times[2] = {{kValidStamp, 0}, {kValidStamp, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    for (const std::string& directory : s.directories)
      fs::create_directories(launch.Folder(run) / HostName(directory));
    for (const auto& entry : fs::recursive_directory_iterator(launch.Folder(run)))
      if (entry.is_regular_file()) kept[entry.path()] = ReadBytes(entry.path());
  }
  dosrun::RunSetup setup;
  setup.directory = s.directory;
  setup.program = Replace(s.program, folder);
  if (s.path) setup.path = Replace(*s.path, folder);
  setup.major = s.major;
  setup.minor = s.minor;
  setup.cellAttribute = kCellUnderCursor;
  if (s.heap > 0) setup.memory = ParagraphsFor(s.heap, own, setup, folder);
  if (s.fault) setup.fault = FaultFor(*s.fault);
  launch.Set(run, setup);
  return run;
}

// The screen a scenario must leave, from the program's own texts: `rows` from the top of the
// cleared screen (cells that no row covers green), or below the runner's prompt in row 1 (cells
// that no row covers as the runner filled them); the cursor at the start of the row after them.
struct Screen {
  bool belowPrompt = false;
  programtest::Rows rows;
};

// The screen a scenario must leave, given the run folder's DOS name.
using ScreenOf = std::function<Screen(const std::string& folder)>;

// A row of the scenario table: its name, the exit code it must end with on every machine, its
// layout and, where given, the screen it must leave.
struct Scenario {
  const char* name;
  int exitCode;
  std::function<void(Layout&)> fill;
  ScreenOf screen = {};  // none: only the machines' agreement and the exit code are checked

  Layout Filled() const {
    Layout s;
    fill(s);
    return s;
  }
};

// A machine's screen and cursor against the screen it must leave; `prompt` is row 1's text.
inline void ExpectScreen(const Outcome& machine, const Screen& screen, const std::string& prompt) {
  constexpr std::uint8_t kRunnerFill = 0x07;
  const int first = screen.belowPrompt ? 2 : 1;
  if (screen.belowPrompt) {
    EXPECT_EQ(machine.texts[0], prompt);
    EXPECT_EQ(machine.attributes[0], programtest::AttributesOf({}, kRunnerFill));
  }
  const std::uint8_t blank = screen.belowPrompt ? kRunnerFill : programtest::kGreen;
  // A screen longer than the machine's has scrolled (programtest::ScreenOf).
  const programtest::Screen shown = programtest::ScreenOf(screen.rows, blank, first);
  for (int row = shown.scrolled > 0 ? 1 : first; row <= vdos::kScreenRows; ++row) {
    SCOPED_TRACE("expected row " + std::to_string(row));
    const std::size_t index = static_cast<std::size_t>(row - 1);
    EXPECT_EQ(machine.texts[index], programtest::TextOf(shown.rows[index]));
    EXPECT_EQ(machine.attributes[index],
              programtest::AttributesOf(shown.rows[index], shown.blanks[index]));
  }
  EXPECT_EQ(machine.cursorRow, shown.cursorRow);
  EXPECT_EQ(machine.cursorColumn, 1);
}

// The whole screen, cell by cell with attributes, and the cursor; on a difference both screens.
inline void ExpectSameScreen(const dosrun::Result& dos, const Outcome& vm,
                             const char* machine = "in DOSBox") {
  bool same = dos.cursorRow == vm.cursorRow && dos.cursorColumn == vm.cursorColumn;
  for (int row = 1; row <= dosrun::kRows; ++row)
    same = same && dos.RowText(row) == vm.texts[static_cast<std::size_t>(row - 1)] &&
           dos.RowAttributes(row) == vm.attributes[static_cast<std::size_t>(row - 1)];
  if (!same) {
    std::string screen;
    for (const std::string& text : vm.texts) screen += "|" + text + "\n";
    ADD_FAILURE() << machine << ":\n"
                  << dosrun::ScreenText(dos) << "on the virtual machine:\n"
                  << screen;
  }
  for (int row = 1; row <= dosrun::kRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(dos.RowText(row), vm.texts[static_cast<std::size_t>(row - 1)]);
    EXPECT_EQ(dos.RowAttributes(row), vm.attributes[static_cast<std::size_t>(row - 1)]);
  }
  EXPECT_EQ(dos.cursorRow, vm.cursorRow);
  EXPECT_EQ(dos.cursorColumn, vm.cursorColumn);
}

// The INT 21h calls the real-mode program made in DOSBox against the virtual machine's, call by
// call: the same functions with the same requests (AL, the registers, the names), in the same
// order, and as many. DOSBox does not refuse what DOS refuses (a read-only file opened for
// writing) and leaves AX=4301h undone, so only this shows a backend that asks DOS for the wrong
// thing. On a difference, the first differing call of each side and its index.
inline void ExpectSameCalls(const dosrun::Result& dos, const Outcome& vm) {
  if (dos.traceFull) {
    ADD_FAILURE() << "the runner's trace is full after " << dos.calls.size()
                  << " calls; the virtual machine made " << vm.dosCalls.size();
    return;
  }
  const std::size_t calls = std::max(dos.calls.size(), vm.dosCalls.size());
  for (std::size_t i = 0; i < calls; ++i) {
    const bool inDosBox = i < dos.calls.size(), onMachine = i < vm.dosCalls.size();
    if (inDosBox && onMachine && dos.calls[i] == vm.dosCalls[i]) continue;
    ADD_FAILURE() << "INT 21h call " << i + 1 << " of " << dos.calls.size() << " in DOSBox and "
                  << vm.dosCalls.size() << " on the virtual machine differs:\n  in DOSBox:      "
                  << (inDosBox ? vdos::Describe(dos.calls[i]) : "(none)") << "\n  on the machine: "
                  << (onMachine ? vdos::Describe(vm.dosCalls[i]) : "(none)");
    return;
  }
}

// Every file of the run as it was put there: on drive C: its bytes as `kept` holds them; on the
// image its bytes and stamp, and its attributes as the virtual machine left them.
inline void ExpectFilesKept(const dosrun::Launch& launch, int run, const Layout& layout,
                            const Outcome& vm, const std::string& own,
                            const std::map<fs::path, std::string>& kept) {
  const dosrun::Result& dos = launch.ResultOf(run);
  const Layout s = InFolder(layout, launch.DosFolder(run));
  if (s.image) {
    for (std::size_t i = 0; i < s.files.size(); ++i) {
      const Placed& file = s.files[i];
      SCOPED_TRACE(file.name);
      const std::optional<dosrun::FatEntry> entry = launch.ImageFile(run, file.name);
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->bytes, file.own ? own + file.bytes : file.bytes);
      // DOSBox 0.74 answers AX=4301h without changing anything, on images too: where the
      // attributes stay, the program must still have asked for archive only, in as many calls.
      if (entry->attributes == file.attributes && vm.attributesAfter[i] != file.attributes) {
        ASSERT_TRUE(s.fault && s.fault->service == Service::kSetAttributes)
            << "the calls of AX=4301h are counted only where they are watched";
        EXPECT_EQ(dos.watchedCalls, vm.setAttributeCalls) << "AX=4301h calls";
        EXPECT_EQ(dos.lastCx, dos::kArchive) << "the attributes asked for";
      } else {
        EXPECT_EQ(entry->attributes, vm.attributesAfter[i]);
      }
      EXPECT_EQ(static_cast<std::uint32_t>(entry->date) << 16 | entry->time, file.stamp);
    }
  }
  const std::string prefix = launch.Folder(run).string() + "/";
  for (const auto& [path, bytes] : kept)
    if (path.string().rfind(prefix, 0) == 0) {
      EXPECT_EQ(ReadBytes(path), bytes) << path;
    }
}

// --- Under Wine ---

// What Windows can express of a scenario: files with their attributes, folders, the current
// directory and PATH; no DOS version, memory size, volume label or stamp of its own, and no
// injected fault but the reads of an unreadable file.
inline bool WindowsCanExpress(const Layout& s) {
  bool unreadable = false;
  for (const Placed& file : s.files) {
    if (file.stamp != vdos::kDefaultStamp) return false;
    unreadable = unreadable || file.unreadable;
  }
  const bool counted = s.fault && s.fault->call == 0;
  // Windows names its own program with backslashes, whatever name started it.
  return (!s.fault || counted || unreadable) && s.heap == 0 && s.label.empty() && s.major == 5 &&
         s.minor == 0 && s.program.find('/') == std::string::npos;
}

// A host file as a run under Wine must leave it: its bytes, its mode and the DOS attributes that
// Wine keeps for it.
struct HostFile {
  std::string bytes;
  fs::perms mode;
  std::string dosAttributes;
  bool operator==(const HostFile&) const = default;
};

inline HostFile StateOf(const fs::path& path) {
  char value[64];
  const ssize_t length = ::getxattr(path.c_str(), winrun::kDosAttributes, value, sizeof value);
  return {ReadBytes(path), fs::status(path).permissions(),
          length > 0 ? std::string(value, static_cast<std::size_t>(length)) : std::string()};
}

// A file that a run of a process reads from fails with an I/O error: the process's own memory
// from address 0, which is never mapped.
inline const fs::path kUnreadableFile = "/proc/self/mem";

// Puts the scenario into the Wine batch as a new run, with `own` (the Windows program's bytes)
// for the program's own file. Each file gets the valid stamp and its DOS attributes as Wine keeps
// them (winrun::SetDosAttributes). The state of each file goes into `kept`. Gives back the run.
inline int PlaceWindowsRun(winrun::Launch& launch, const Layout& layout, const std::string& own,
                           std::map<fs::path, HostFile>& kept) {
  const int run = launch.NewRun();
  const std::string folder = launch.WindowsFolder(run);
  const Layout s = InFolder(layout, folder);
  for (const std::string& directory : s.directories)
    fs::create_directories(launch.Folder(run) / HostName(directory));
  for (const Placed& file : s.files) {
    const fs::path path = launch.Folder(run) / HostName(file.name);
    fs::create_directories(path.parent_path());
    if (file.unreadable) {
      fs::create_symlink(kUnreadableFile, path);
      continue;
    }
    std::ofstream(path, std::ios::binary) << (file.own ? own + file.bytes : file.bytes);
    timespec times[2] = {{kValidStamp, 0}, {kValidStamp, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    EXPECT_TRUE(winrun::SetDosAttributes(path, file.attributes)) << path;
    kept[path] = StateOf(path);
  }
  winrun::RunSetup setup;
  setup.directory = s.directory;
  setup.command = Replace(s.program, folder);
  setup.environment = EnvironmentOf(s, folder);
  setup.cellAttribute = kCellUnderCursor;
  launch.Set(run, setup);
  return run;
}

// Every file of the run's folder as it was put there, and no file more.
inline void ExpectHostFilesKept(const fs::path& folder, const std::map<fs::path, HostFile>& kept) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink()) ++files;
  std::size_t placed = 0;
  const std::string prefix = folder.string() + "/";
  for (const auto& [path, state] : kept)
    if (path.string().rfind(prefix, 0) == 0) {
      ++placed;
      EXPECT_TRUE(StateOf(path) == state) << path << " changed";
    }
  EXPECT_EQ(files, placed) << "files appeared or went in " << folder;
}

}  // namespace scenario
