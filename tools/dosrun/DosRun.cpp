#include "tools/dosrun/DosRun.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/DosCalls.h"
#include "tools/dosrun/Cp437Table.h"

extern char** environ;

namespace dosrun {

namespace {

constexpr std::size_t kHeaderSize = 32;
// RUNNER.COM's layout (its header says each field), with the trace of the program's INT 21h
// calls after the screen; the Windows runner's has no trace and adds at 24 the whole exit code
// (32 bits), at 28 the output code page (16 bits) and at 30 the text attribute, both as the
// program left them.
constexpr int kDosFormat = 3;
constexpr int kWindowsFormat = 2;
constexpr std::size_t kScreenBytes = kColumns * kRows * 2;

// The request registers that a trace record holds, as its third byte names them.
// The bits of a trace record that say which request registers follow.
constexpr int kTraceBx = dos::function::kCarriesBx;
constexpr int kTraceCx = dos::function::kCarriesCx;
constexpr int kTraceDx = dos::function::kCarriesDx;
constexpr int kTraceName = dos::function::kCarriesName;

int Word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
}
int Byte(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The room of a 2.88 MB diskette for the runs' folders and files: its 5760 sectors less the boot
// sector, two FATs of 9 sectors and a root directory of 15, in clusters of 1 KiB.
constexpr std::uintmax_t kImageRoom = (5760 - 1 - 2 * 9 - 15) / 2 * 1024;
constexpr std::uintmax_t kCluster = 1024;

char ImageDrive(int image) {
  return static_cast<char>('D' + image);
}

// The DOSBox set-up of every launch: a VGA machine, a fixed speed, nothing that needs a device
// of the host. Drive C: is the launch's folder, D: and on its FAT images; its batch file ends
// DOSBox with `exit`.
std::string Configuration(const fs::path& root, const std::vector<fs::path>& images, int cycles) {
  std::ostringstream conf;
  conf << "[sdl]\nfullscreen=false\noutput=surface\n"
       << "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
       << "[render]\nframeskip=0\naspect=false\n"
       << "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed " << cycles << "\n"
       << "[mixer]\nnosound=true\n"
       << "[midi]\nmpu401=none\nmididevice=none\n"
       << "[sblaster]\nsbtype=none\n"
       << "[gus]\ngus=false\n"
       << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
       << "[joystick]\njoysticktype=none\n"
       << "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
       << "[dos]\nxms=true\nems=false\numb=false\nkeyboardlayout=none\n"
       << "[ipx]\nipx=false\n"
       << "[autoexec]\nmount c \"" << root.string() << "\"\n";
  for (std::size_t i = 0; i < images.size(); ++i)
    conf << "imgmount " << ImageDrive(static_cast<int>(i)) << " \"" << images[i].string()
         << "\" -t floppy\n";
  conf << "c:\nC:\\RUN.BAT\nexit\n";
  return conf.str();
}

}  // namespace

std::string RunName(int run) {
  char name[16];
  std::snprintf(name, sizeof name, "R%02d", run + 1);
  return name;
}

std::string Result::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column)
    text.push_back(static_cast<char>(At(row, column).character));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::uint8_t> Result::RowAttributes(int row) const {
  std::vector<std::uint8_t> attributes;
  for (int column = 1; column <= kColumns; ++column)
    attributes.push_back(At(row, column).attribute);
  return attributes;
}

namespace {

// The trace's `count` records from `at` to the end of `bytes`; false when they do not fill it
// exactly.
bool ReadTrace(const std::string& bytes, std::size_t at, int count,
               std::vector<vdos::DosCall>& calls) {
  for (int i = 0; i < count; ++i) {
    if (at + 3 > bytes.size()) return false;
    vdos::DosCall call;
    call.function = static_cast<std::uint8_t>(Byte(bytes, at));
    call.al = static_cast<std::uint8_t>(Byte(bytes, at + 1));
    const int kinds = Byte(bytes, at + 2);
    at += 3;
    for (const auto& [kind, field] : {std::pair{kTraceBx, &call.bx}, std::pair{kTraceCx, &call.cx},
                                      std::pair{kTraceDx, &call.dx}}) {
      if ((kinds & kind) == 0) continue;
      if (at + 2 > bytes.size()) return false;
      *field = static_cast<std::uint16_t>(Word(bytes, at));
      at += 2;
    }
    if ((kinds & kTraceName) != 0) {
      const std::size_t end = bytes.find('\0', at);
      if (end == std::string::npos) return false;
      call.name = bytes.substr(at, end - at);
      at = end + 1;
    }
    calls.push_back(call);
  }
  return at == bytes.size();
}

}  // namespace

Result ReadResult(const fs::path& file) {
  Result result;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < kHeaderSize + kScreenBytes || bytes.compare(0, 4, "VRES") != 0) return result;
  const int format = Word(bytes, 4);
  if (format == kDosFormat) {
    const std::size_t traceBytes = static_cast<std::size_t>(Word(bytes, 26));
    if (bytes.size() != kHeaderSize + kScreenBytes + traceBytes ||
        !ReadTrace(bytes, kHeaderSize + kScreenBytes, Word(bytes, 24), result.calls))
      return Result{};
    result.traceFull = Byte(bytes, 28) != 0;
  } else if (format != kWindowsFormat || bytes.size() != kHeaderSize + kScreenBytes) {
    return result;
  }
  result.written = true;
  result.execError = Word(bytes, 6);
  result.exitCode = Byte(bytes, 8);
  result.exitType = Byte(bytes, 9);
  result.cursorRow = Byte(bytes, 10) + 1;
  result.cursorColumn = Byte(bytes, 11) + 1;
  result.columns = Byte(bytes, 12);
  result.rows = Byte(bytes, 13);
  result.version = Word(bytes, 14);
  result.watchedCalls = Word(bytes, 16);
  result.injected = Byte(bytes, 18);
  result.answer = Byte(bytes, 19) == 0xFF ? -1 : Byte(bytes, 19);
  result.memory = Word(bytes, 20);
  result.lastCx = Word(bytes, 22);
  if (format == kWindowsFormat) {
    result.exitCode = static_cast<std::uint32_t>(Word(bytes, 24)) |
                      static_cast<std::uint32_t>(Word(bytes, 26)) << 16;
    result.codePage = Word(bytes, 28);
    result.attributeAfter = Byte(bytes, 30);
    result.memory = 0;  // the Windows runner keeps the console's modes there
    result.lastCx = 0;
    result.modeAtStart = Word(bytes, 20);
    result.modeAfter = Word(bytes, 22);
  }
  for (std::size_t i = 0; i < result.cells.size(); ++i) {
    result.cells[i].character = static_cast<std::uint8_t>(bytes[kHeaderSize + 2 * i]);
    result.cells[i].attribute = static_cast<std::uint8_t>(bytes[kHeaderSize + 2 * i + 1]);
  }
  return result;
}

std::vector<std::string> BatchLines(const RunSetup& run, const std::string& folder,
                                    const std::string& resultFile) {
  std::vector<std::string> lines;
  const bool otherDrive = folder.compare(0, 2, "C:") != 0;
  if (otherDrive) lines.push_back(folder.substr(0, 2));
  lines.push_back("ver set " + std::to_string(run.major) + " " + std::to_string(run.minor));
  lines.push_back("set PATH=" + run.path.value_or(""));
  // The folder without its drive: the batch runs on drive C: already.
  std::string directory = folder.substr(folder.find('\\'));
  if (!run.directory.empty()) directory += "\\" + run.directory;
  lines.push_back("cd " + directory);
  std::string command = "C:\\RUNNER.COM";
  if (run.cellAttribute) command += " /A:" + Hex(*run.cellAttribute, 2);
  if (run.memory > 0) command += " /M:" + std::to_string(run.memory);
  if (run.fault) {
    const Fault& f = *run.fault;
    command += " /F:" + (f.matchAl ? Hex(f.function, 4) : Hex(f.function & 0xFF, 2)) + "," +
               std::to_string(f.call) + "," + std::to_string(f.critical) + "," +
               std::to_string(f.failCode);
  }
  command += " " + resultFile + " " + run.program;
  if (!run.arguments.empty()) command += " " + run.arguments;
  lines.push_back(command);
  if (otherDrive) lines.push_back("C:");
  return lines;
}

std::string Cp437(std::uint8_t byte) {
  const char32_t code = kCp437[byte];
  std::string utf8;
  if (code < 0x80) {
    utf8.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    utf8.push_back(static_cast<char>(0xC0 | code >> 6));
    utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    utf8.push_back(static_cast<char>(0xE0 | code >> 12));
    utf8.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return utf8;
}

namespace {

// The SGR colours of the PC's text attribute: foreground in bits 0 to 3, background in 4 to 6.
std::string Colour(std::uint8_t attribute) {
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour order to ANSI order
  const int foreground = (attribute & 0x08 ? 90 : 30) + kAnsi[attribute & 0x07];
  const int background = 40 + kAnsi[attribute >> 4 & 0x07];
  return "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background) + "m";
}

}  // namespace

std::string FramedScreen(const Result& result, bool colour) {
  const std::string rule = "+" + std::string(kColumns, '-') + "+\n";
  std::string text = rule;
  for (int row = 1; row <= kRows; ++row) {
    text += "|";
    std::uint8_t last = 0;
    for (int column = 1; column <= kColumns; ++column) {
      const Cell cell = result.At(row, column);
      if (colour && (column == 1 || cell.attribute != last)) text += Colour(cell.attribute);
      last = cell.attribute;
      text += Cp437(cell.character);
    }
    if (colour) text += "\x1b[0m";
    text += "|\n";
  }
  return text + rule;
}

std::string CopyFiles(const fs::path& from, const fs::path& to) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(from, error))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), to / entry.path().filename(), error);
  return error ? "cannot copy the files of " + from.string() + ": " + error.message() : "";
}

std::string ScreenText(const Result& result) {
  std::string text;
  for (int row = 1; row <= kRows; ++row) {
    int last = kColumns;
    while (last > 0 &&
           (result.At(row, last).character == ' ' || result.At(row, last).character == 0))
      --last;
    for (int column = 1; column <= last; ++column) text += Cp437(result.At(row, column).character);
    text += "\n";
  }
  return text;
}

Launch::Launch(const fs::path& runner) {
  char pattern[] = "/tmp/vhdos-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  root_ = pattern;
  fs::copy_file(runner, root_ / "RUNNER.COM");
  fs::create_directory(root_ / "RESULTS");
}

Launch::~Launch() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

int Launch::NewRun() {
  const int run = static_cast<int>(runs_.size());
  runs_.emplace_back();
  places_.emplace_back();
  fs::create_directory(Folder(run));
  return run;
}

int Launch::NewImageRun() {
  const int run = static_cast<int>(runs_.size());
  // A fresh diskette when the current one has no room left for a run as large as the largest
  // so far.
  std::uintmax_t used = 0, largest = 0;
  for (const Place& place : places_) {
    if (place.image < 0) continue;
    largest = std::max(largest, ImageBytes(place));
    if (place.image == images_ - 1) used += ImageBytes(place);
  }
  if (images_ == 0 || used + largest > kImageRoom) ++images_;
  runs_.emplace_back();
  places_.emplace_back();
  places_.back().image = images_ - 1;
  return run;
}

std::uintmax_t Launch::ImageBytes(const Place& place) {
  std::uintmax_t bytes = kCluster * (1 + place.directories.size());
  for (const ImagePut& file : place.files)
    bytes += (file.bytes.size() + kCluster - 1) / kCluster * kCluster;
  return bytes;
}

fs::path Launch::ImagePath(int image) const {
  return root_ / (std::string("FAT") + ImageDrive(image) + ".IMG");
}

void Launch::MakeImageDirectory(int run, const std::string& name) {
  places_.at(static_cast<std::size_t>(run)).directories.push_back(name);
}

void Launch::PutImageFile(int run, const std::string& name, const std::string& bytes,
                          std::uint8_t attributes, std::uint32_t stamp) {
  places_.at(static_cast<std::size_t>(run)).files.push_back({name, bytes, attributes, stamp});
}

std::optional<FatEntry> Launch::ImageFile(int run, const std::string& name) const {
  const int image = places_.at(static_cast<std::size_t>(run)).image;
  if (image < 0) return std::nullopt;
  return FatImage(ImagePath(image)).Get(RunName(run) + "\\" + name);
}

// The FAT images with the folders and files of the runs on them.
bool Launch::MakeImages() {
  for (int k = 0; k < images_; ++k) {
    FatImage image(ImagePath(k));
    if (!image.Format(log_)) return false;
    if (!label_.empty() && !image.Label(label_, log_)) return false;
  }
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const Place& place = places_[i];
    if (place.image < 0) continue;
    FatImage image(ImagePath(place.image));
    const std::string folder = RunName(static_cast<int>(i));
    if (!image.MakeDirectory(folder, log_)) return false;
    for (const std::string& directory : place.directories)
      if (!image.MakeDirectory(folder + "\\" + directory, log_)) return false;
    for (const ImagePut& file : place.files)
      if (!image.Put(folder + "\\" + file.name, file.bytes, file.attributes, file.stamp, log_))
        return false;
  }
  return true;
}

fs::path Launch::Folder(int run) const {
  return root_ / RunName(run);
}

std::string Launch::DosFolder(int run) const {
  const int image = places_.at(static_cast<std::size_t>(run)).image;
  return std::string(1, image < 0 ? 'C' : ImageDrive(image)) + ":\\" + RunName(run);
}

void Launch::Set(int run, const RunSetup& setup) {
  runs_.at(static_cast<std::size_t>(run)) = setup;
}

bool Launch::Start(std::chrono::milliseconds timeout) {
  log_.clear();
  if (!MakeImages()) {
    log_ += "cannot make the FAT images\n";
    return false;
  }
  std::vector<fs::path> images;
  for (int k = 0; k < images_; ++k) images.push_back(ImagePath(k));
  {
    std::ofstream batch(root_ / "RUN.BAT", std::ios::binary | std::ios::trunc);
    batch << "@echo off\r\n";
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (!runs_[i]) continue;
      const int run = static_cast<int>(i);
      for (const std::string& line :
           BatchLines(*runs_[i], DosFolder(run), "C:\\RESULTS\\" + RunName(run) + ".RES"))
        batch << line << "\r\n";
    }
    batch << "exit\r\n";
    std::ofstream(root_ / "dosbox.conf", std::ios::trunc) << Configuration(root_, images, cycles_);
  }

  const std::string conf = (root_ / "dosbox.conf").string();
  const std::string logFile = (root_ / "dosbox.log").string();
  const std::string home = "HOME=" + root_.string();
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
        entry.rfind("SDL_AUDIODRIVER=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0)
      continue;
    environment.push_back(entry);
  }
  environment.push_back(home);
  environment.push_back("SDL_VIDEODRIVER=dummy");
  environment.push_back("SDL_AUDIODRIVER=dummy");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "dosbox", confOption = "-conf";
  std::string confPath = conf;
  char* argv[] = {program.data(), confOption.data(), confPath.data(), nullptr};

  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    log_ = "cannot fork";
    return false;
  }
  if (pid == 0) {
    std::FILE* log = std::fopen(logFile.c_str(), "w");
    if (log != nullptr) {
      ::dup2(::fileno(log), 1);
      ::dup2(::fileno(log), 2);
    }
    ::execvpe("dosbox", argv, envp.data());
    std::fprintf(stderr, "cannot start dosbox\n");
    ::_exit(127);
  }
  int status = 0;
  bool ended = false;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = true;
      break;
    }
    if (std::chrono::steady_clock::now() - begin > timeout) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  elapsed_ = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);

  {
    std::ifstream in(logFile);
    log_.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  results_.assign(runs_.size(), Result{});
  for (std::size_t i = 0; i < runs_.size(); ++i)
    if (runs_[i])
      results_[i] = ReadResult(root_ / "RESULTS" / (RunName(static_cast<int>(i)) + ".RES"));
  if (!ended) {
    log_ += "\nDOSBox did not end within " + std::to_string(timeout.count()) + " ms; killed";
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    log_ += "\nDOSBox ended with status " + std::to_string(status);
    return false;
  }
  return true;
}

}  // namespace dosrun
