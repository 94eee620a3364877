// Fuzzes the whole verification run on the virtual DOS machine. The input builds a machine: where
// the program's own file and the three sibling files lie (or that they are missing), their sizes
// and bytes (the sample package's, then changed), attributes and stamps, decoy files and
// directories, the DOS version, the drives and their states, the current directory, the
// environment block, the heap's capacity, the cursor at start-up, and injected DOS errors and
// critical errors. ProgramMain then runs to its exit, and these must hold:
//   - the run ends through the program exit with code 0, 1, 5 or 8, and the INT 24h vector is
//     back to the one in force before the start;
//   - every screen row is one the program can print (its texts, a name row, the continuation of
//     a name that wrapped), and the last line printed fits the exit code;
//   - no file's bytes changed, and only read-only target files had their attributes changed, to
//     exactly archive only;
//   - after exit codes 0, 1 and 8 no file was left open.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileaccess/CheckedFile.h"
#include "platform/virtual/Machine.h"
#include "run/Program.h"
#include "tests/run/ProgramSupport.h"

namespace {

using namespace programtest;
using vdos::Machine;
using vdos::Service;

void Check(bool holds, const char* invariant, const std::string& detail = "") {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n%s\n", invariant, detail.c_str());
  std::abort();
}

// 52 characters: a sibling file's name there makes a full name of 64 or 65 characters.
const std::string kDeepDirectory = "C:\\TAMBERLN\\VERSION3\\PROGRAMS\\DISKETTE\\ORIGINAL\\VERI";

const char* const kDirectories[] = {"C:\\",       "C:\\TAMBERL\\", "D:\\PKG\\",
                                    "C:\\WORK\\", "A:\\",          "C:\\TAMBERL\\SUB\\"};
const char* const kPathEntries[] = {"C:\\TAMBERL", "D:\\PKG\\",       "A:\\",        "C:\\WORK",
                                    "C:",          "D:PKG",           "C:\\NOWHERE", "",
                                    "c:\\tamberl", "C:\\TAMBERL\\SUB"};
const char* const kProgramPaths[] = {"C:\\VARNHOLT.EXE", "C:\\TAMBERL\\VARNHOLT.EXE",
                                     "D:\\PKG\\VARNHOLT.EXE", "A:\\VARNHOLT.EXE",
                                     "C:\\WORK\\VERIFY.EXE"};

// Sizes at the edges of the work buffer, of a 16-bit count and of the window.
constexpr std::size_t kHead = run::HeadLength;
constexpr std::size_t kTail = run::TailStart;
const std::size_t kEdgeSizes[] = {0,     1,     12288, 12289,     61440, 61441,    65535,
                                  65536, 65537, kHead, kTail - 1, kTail, kTail + 1};

template <typename T, std::size_t N>
const T& Pick(FuzzedDataProvider& input, const T (&choices)[N]) {
  return choices[input.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::string Directory(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 7) == 7) return kDeepDirectory + "\\";
  return Pick(input, kDirectories);
}

// The sibling file's bytes: the package's, or changed (bytes replaced, or another size).
std::string SiblingBytes(FuzzedDataProvider& input, int index) {
  std::string bytes = Package()[index];
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 1: {
      const int changes = input.ConsumeIntegralInRange(1, 4);
      for (int i = 0; i < changes && !bytes.empty(); ++i) {
        // Near the window's edges as often as anywhere.
        const std::size_t anchors[] = {0, run::HeadLength - 2, run::TailStart - 2,
                                       bytes.size() - 4};
        std::size_t at = input.ConsumeBool()
                             ? input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1)
                             : Pick(input, anchors) + input.ConsumeIntegralInRange(0, 3);
        if (at >= bytes.size()) at = bytes.size() - 1;
        bytes[at] = static_cast<char>(bytes[at] ^ (input.ConsumeIntegral<std::uint8_t>() | 1));
      }
      break;
    }
    case 2: {
      std::size_t size = input.ConsumeIntegralInRange<std::size_t>(0, 280000);
      switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
          size = Pick(input, kEdgeSizes);
          break;
        case 1:
          size = input.ConsumeBool() ? bytes.size() + 1 : bytes.size() - 1;
          break;
        default:
          break;
      }
      bytes.resize(size, static_cast<char>(input.ConsumeIntegral<std::uint8_t>()));
      break;
    }
    default:
      break;
  }
  return bytes;
}

struct Placed {
  std::string name;
  std::string bytes;
  std::uint16_t attributes = 0;
  bool target = false;  // one of the four files the run verifies
};

// Whether a fault was injected into a close: the probe's close is unchecked, and a handle whose
// close failed stays open until the program's end.
bool closeFaulted = false;

// Every file, drive and setting the run will meet, from the input; the files placed.
std::vector<Placed> BuildMachine(FuzzedDataProvider& input, Machine& m) {
  const std::uint8_t majors[] = {5, 2, 3, 4, 6, 7};
  const std::uint8_t minors[] = {0, 10, 30};
  m.SetVersion(Pick(input, majors), Pick(input, minors));

  const vdos::DriveState states[] = {vdos::DriveState::kReady, vdos::DriveState::kNotReady,
                                     vdos::DriveState::kWriteProtected};
  m.AddDrive('A');
  m.SetDriveState('A', Pick(input, states));
  m.AddDrive('D');
  m.SetDriveState('D', input.ConsumeIntegralInRange(0, 5) == 5 ? vdos::DriveState::kNotReady
                                                               : vdos::DriveState::kReady);
  m.AddDirectory("C:\\WORK");
  m.AddDirectory("C:\\TAMBERL\\SUB");
  m.AddDirectory("D:\\PKG");
  const char* const currents[] = {"", "\\WORK", "\\TAMBERL"};
  m.SetCurrentDirectory('C', Pick(input, currents));

  std::vector<Placed> placed;
  const auto place = [&](const std::string& name, std::string bytes, bool target) {
    if (m.Exists(name)) return;  // each name once: the first placing stands
    const std::uint16_t attributes =
        static_cast<std::uint16_t>(input.ConsumeIntegral<std::uint8_t>() & 0x27);
    std::uint32_t stamp = vdos::kDefaultStamp;
    if (input.ConsumeIntegralInRange(0, 3) == 3) stamp = input.ConsumeIntegral<std::uint32_t>();
    m.AddFile(name, bytes, attributes, stamp);
    placed.push_back({name, std::move(bytes), attributes, target});
  };

  // The package's home directory, where each file lies unless the input puts it elsewhere.
  const std::string home = Directory(input);
  const auto where = [&] { return input.ConsumeBool() ? home : Directory(input); };

  // The program's own file: present (mostly of the stored size) unless the input says not.
  if (input.ConsumeIntegralInRange(0, 7) != 7) {
    const int deltas[] = {0, 0, 0, 0, 0, 0, 1, -1};
    const std::string directory = input.ConsumeIntegralInRange(0, 3) != 3 ? home : Directory(input);
    place(directory + kOwnName, OwnFile(Pick(input, deltas)), true);
  }
  for (int i = 0; i < 3; ++i) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 4:  // missing, with a directory of its name where the lookup looks first
        m.AddDirectory(std::string("C:\\WORK\\") + kSiblingNames[i]);
        break;
      case 5:  // missing
        break;
      default:
        place(where() + kSiblingNames[i], SiblingBytes(input, i), true);
        break;
    }
  }
  // Decoys: files the run must leave as they are.
  place("C:\\TAMBERL\\QUOBRAND.TXT", "Tamberlin User's Guide", false);
  place(kDeepDirectory + "\\HOSKVIRE.EX", Package()[2].substr(0, 1000), false);

  // The environment block: strings with PATH (or without), or raw bytes.
  if (input.ConsumeIntegralInRange(0, 5) == 5) {
    m.SetEnvironmentBytes(input.ConsumeRandomLengthString(96));
  } else {
    std::string path;
    const int entries = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < entries; ++i) {
      if (i > 0) path += ';';
      path += input.ConsumeIntegralInRange(0, 9) == 9 ? kDeepDirectory : Pick(input, kPathEntries);
    }
    const char* const prefixes[] = {"PATH=", "PATH=", "path=", "XPATH="};
    std::vector<std::string> strings = {"COMSPEC=C:\\COMMAND.COM"};
    if (input.ConsumeBool())
      strings.insert(strings.begin(), Pick(input, prefixes) + path);
    else
      strings.push_back(Pick(input, prefixes) + path);
    const std::string program = home + kOwnName;
    m.SetEnvironment(
        strings, input.ConsumeIntegralInRange(0, 3) != 3 ? program : Pick(input, kProgramPaths));
  }

  const std::size_t capacities[] = {122880, 61440, 61439, 40000, 20000, 12288, 12287, 0};
  m.SetHeapCapacity(Pick(input, capacities));

  // Most runs meet no fault, so that the passes are reached often.
  const int faults = std::max(0, input.ConsumeIntegralInRange(-3, 3));
  for (int i = 0; i < faults; ++i) {
    const auto service =
        static_cast<Service>(input.ConsumeIntegralInRange<std::size_t>(0, vdos::kServiceCount - 1));
    const int nth = input.ConsumeIntegralInRange(1, 40);
    closeFaulted = closeFaulted || service == Service::kClose;
    if (input.ConsumeBool()) {
      m.CriticalOnCall(service, input.ConsumeIntegralInRange<std::uint8_t>(0, 12), nth);
    } else {
      const std::uint16_t errors[] = {2, 3, 4, 5, 6, 12, 15, 30, 31, 83, 255};
      m.FailCall(service, Pick(input, errors), nth);
    }
  }

  m.SetCursor(input.ConsumeIntegralInRange(1, 19), 1);
  return placed;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsNumber(const std::string& text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return std::stoi(text) <= 255;
}

// A name the report can show: a sibling file's bare name, or at most 64 characters of a name
// the lookup found it under (a directory, a separator, the bare name), which names an existing
// file unless a full name was cut to 64 characters.
bool IsReportedName(const Machine& m, const std::string& name) {
  if (name.size() > 64) return false;
  for (const char* sibling : kSiblingNames) {
    if (name == sibling) return true;
    const std::string tail = sibling;
    if (EndsWith(name, tail)) {
      const char before = name[name.size() - tail.size() - 1];
      if (before == '\\' || before == ':') return name.size() == 64 || m.Exists(name);
    }
  }
  return false;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

template <std::uint16_t N>
std::string Text(const ShortString<N>& text) {
  return std::string(text.Data(), text.Length());
}

// LABEL, a number 0 to 255, " - " and the table's text for it; where the table has no text,
// any text (the row as the screen shows it, trailing blanks dropped).
bool IsStatusLine(const std::string& line, const std::string& label, bool critical) {
  if (line.rfind(label, 0) != 0) return false;
  std::size_t end = label.size();
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  const std::string number = line.substr(label.size(), end - label.size());
  if (!IsNumber(number)) return false;
  const int value = std::stoi(number);
  const std::string head = label + number + " - ";
  if (critical && value <= 13)
    return line == Trimmed(head + Text(fileaccess::CriticalTexts[value]));
  if (!critical && value >= 100 && value <= 106)
    return line == Trimmed(head + Text(fileaccess::IoTexts[value - 100]));
  return line.rfind(Trimmed(head), 0) == 0;
}

bool IsProgramLine(const Machine& m, const std::string& line) {
  if (line.empty()) return true;
  static const std::vector<std::string> fixed = [] {
    std::vector<std::string> texts = {kVerified,
                                      kModified,
                                      kMissingRow,
                                      kNoMemory,
                                      "A file access error has occured!",
                                      "Error while opening file.",
                                      "Error while closing file.",
                                      "Error while reading file.",
                                      "Unable to write string offset information to file."};
    for (const auto& t : kBannerTexts) texts.push_back(t);
    for (const auto& t : kNotFoundTexts) texts.push_back(t);
    for (const auto& t : kRefusalTexts) texts.push_back(t);
    for (const auto& label : kLevelLabels) {
      texts.push_back(label + console::kCheckMark);
      texts.push_back(label + 'X');
    }
    return texts;
  }();
  for (const std::string& text : fixed)
    if (line == text) return true;
  if (line.compare(0, kVerificationFor.size(), kVerificationFor) == 0)
    return IsReportedName(m, line.substr(kVerificationFor.size()));
  return IsStatusLine(line, "DOS Error:        ", true) ||
         IsStatusLine(line, "IOResult Errors:  ", false);
}

// The screen's logical lines: a row that is full to column 80 goes on in the next row.
std::vector<std::string> ScreenLines(const Machine& m) {
  std::vector<std::string> lines;
  bool continues = false;
  for (int r = 1; r <= vdos::kScreenRows; ++r) {
    const std::string row = m.RowText(r);
    if (continues)
      lines.back() += row;
    else
      lines.push_back(row);
    continues = row.size() == static_cast<std::size_t>(vdos::kScreenColumns);
  }
  return lines;
}

// The exit code and the screen, for the report of a broken invariant.
std::string Dump(const Machine& m, int code) {
  std::string dump = "exit code " + std::to_string(code) + "\n";
  for (int r = 1; r <= vdos::kScreenRows; ++r) dump += "|" + m.RowText(r) + "\n";
  return dump;
}

void CheckRun(Machine& m, int code, const std::vector<Placed>& placed) {
  Check(code == 0 || code == 1 || code == 5 || code == run::kNotEnoughMemoryExit,
        "the run ends with exit code 0, 1, 5 or 8", std::to_string(code));
  Check(m.Terminated(), "the run ends through the program exit");
  Check(m.CriticalVectorAtExit() == Machine::InitialVector(dos::kCriticalErrorInterrupt),
        "the INT 24h vector is back at the exit");
  if (code != 5 && !closeFaulted)
    Check(m.HandlesOpenAtExit().empty(), "no file is left open", Dump(m, code));

  const std::vector<std::string> lines = ScreenLines(m);
  std::string last;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The top line may be the wrapped end of a name row whose start scrolled off the screen.
    const bool nameEnd = i == 0 && !lines[i].empty() && std::string("EXE").ends_with(lines[i]);
    Check(IsProgramLine(m, lines[i]) || nameEnd, "every screen row is one the program prints",
          lines[i]);
    if (!lines[i].empty()) last = lines[i];
  }
  switch (code) {
    case 0:
      Check(last == kVerified || last == kModified || last == kMissingRow,
            "exit code 0 follows the third block", last);
      break;
    case 1:
      Check(last == kRefusalTexts[4] || last == kNotFoundTexts[1],
            "exit code 1 follows the refusal", last);
      break;
    case 5:
      Check(last.rfind("IOResult Errors:  ", 0) == 0, "exit code 5 follows the report", last);
      break;
    default:
      Check(last == kNoMemory, "exit code 8 follows the memory message", last);
      break;
  }

  for (const Placed& file : placed) {
    Check(m.Exists(file.name) && m.FileBytes(file.name) == file.bytes, "no file's bytes change",
          file.name);
    const std::uint16_t now = m.AttributesOf(file.name);
    Check(now == file.attributes ||
              (file.target && (file.attributes & dos::kReadOnly) != 0 && now == dos::kArchive),
          "only a read-only target file's attributes change, to archive only", file.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  for (int i = 0; i < 3; ++i)
    if (Package()[i].empty()) {
      std::fprintf(stderr, "cannot read %s from %s\n", kSiblingNames[i], VARNHOLT_TEST_PACKAGE_DIR);
      std::abort();
    }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Machine machine;
  closeFaulted = false;
  const std::vector<Placed> placed = BuildMachine(input, machine);
  const int code = vdos::RunProgram(run::ProgramMain);
  CheckRun(machine, code, placed);
  return 0;
}
