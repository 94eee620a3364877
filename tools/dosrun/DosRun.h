// Runs DOS programs in DOSBox, many runs in one launch: each run has its own folder on drive C:
// (C:\R01, C:\R02, ...) holding what the caller copies there, and one line of the launch's batch
// file, which starts RUNNER.COM with the run's options. RUNNER.COM starts the program with EXEC
// and writes a result file: the whole 80x25 screen with attributes, the cursor and the exit code.
// DOSBox runs headless (no video, no sound) at a fixed speed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/DosStamp.h"
#include "platform/virtual/DosCall.h"
#include "tools/dosrun/FatImage.h"

namespace dosrun {

namespace fs = std::filesystem;

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

// The runner's injected critical error: the `call`-th INT 21h call of `function` meets critical
// error `critical`; a "fail" answer returns carry set and `failCode`, 83 unless given, as the
// virtual machine returns it (which older code DOS itself gives each call instead is not
// documented, see platform/virtual/Machine.h). `function` is AH alone
// (0x3F: every AH=3Fh call), or with `matchAl` AH * 256 + AL (0x4301). With `call` 0 the calls
// are only counted.
struct Fault {
  std::uint16_t function = 0;
  bool matchAl = false;
  int call = 1;
  int critical = 0;
  int failCode = 83;
};

// One run: where it starts, what it starts and under which conditions.
struct RunSetup {
  // The current directory, below the run's folder ("" is the folder itself, "A\\B" a folder in
  // it).
  std::string directory;
  // The program as typed at the prompt: a name in the current directory or a full DOS name.
  std::string program;
  std::string arguments;
  // PATH during the run; none: no PATH at all.
  std::optional<std::string> path;
  // The DOS version DOSBox reports during the run, major and minor (5.0 when not given).
  int major = 5;
  int minor = 0;
  // The attribute of the cell under the cursor when the program starts (07h when not given).
  std::optional<std::uint8_t> cellAttribute;
  // The program's memory block in paragraphs, its PSP included (0: all that DOS gives).
  int memory = 0;
  std::optional<Fault> fault;
};

struct Cell {
  std::uint8_t character = 0;
  std::uint8_t attribute = 0;
};

// What the runner recorded after the program ended. The Windows runner (tools/winrun) writes the
// same header and screen in its format 2, with the fields that Windows has, and no trace.
struct Result {
  bool written = false;       // the result file was there and whole
  int execError = 0;          // 0: the program ran; else EXEC's DOS error code (Windows: its error)
  std::int64_t exitCode = 0;  // AL of AH=4Dh; on Windows the whole 32-bit exit code
  int exitType = 0;           // AH of AH=4Dh: 0 normal end
  int cursorRow = 0;          // 1-based, as the tests of the virtual machine count
  int cursorColumn = 0;
  int columns = 0;
  int rows = 0;
  int version = 0;       // major * 256 + minor, as the runner saw it
  int watchedCalls = 0;  // calls of the fault's function
  int injected = 0;      // faults met
  int answer = -1;       // the INT 24h handler's last answer; -1: none
  int memory = 0;        // paragraphs left to the program; 0: no limit
  int lastCx = 0;        // CX of the last call of the fault's function
  // Every INT 21h call the program made, in order, in the virtual machine's form; `traceFull`:
  // the runner's trace had no room for a call, and that call and every later one are missing.
  // Windows: none.
  std::vector<vdos::DosCall> calls;
  bool traceFull = false;
  // Windows only: the console's output code page and its text attribute after the program ended,
  // and its output mode at the start and after the end.
  int codePage = 0;
  int attributeAfter = -1;
  int modeAtStart = -1;
  int modeAfter = -1;
  std::array<Cell, kColumns * kRows> cells{};

  Cell At(int row, int column) const { return cells[(row - 1) * kColumns + (column - 1)]; }
  // A row's characters, trailing blanks dropped.
  std::string RowText(int row) const;
  std::vector<std::uint8_t> RowAttributes(int row) const;
};

// The name of a run's folder: R01 to R99, then R100 and on (still a DOS name).
std::string RunName(int run);

// Reads a result file; `written` false when it is missing, short or not a result.
Result ReadResult(const fs::path& file);

// The batch file's lines for one run (without the line ends), given the DOS names of the run's
// folder (whose drive becomes the current one for the run) and of its result file.
std::vector<std::string> BatchLines(const RunSetup& run, const std::string& folder,
                                    const std::string& resultFile);

// The screen inside a frame of ASCII lines, code page 437 as UTF-8; with `colour` each cell in
// the SGR colours of its attribute. The screen tools print it.
std::string FramedScreen(const Result& result, bool colour);
// Copies the regular files of `from` into `to`; the reason when `from` cannot be read, else "".
std::string CopyFiles(const fs::path& from, const fs::path& to);

// A screen in code page 437 as UTF-8 text: 25 rows, trailing blanks dropped.
std::string ScreenText(const Result& result);
// One code page 437 byte as UTF-8 (the control range shown as the PC's glyphs).
std::string Cp437(std::uint8_t byte);

// The stamp of a file put on the FAT image unless another is given: 1991-06-14 12:00:00.
inline constexpr std::uint32_t kImageStamp = dos::Stamp(1991, 6, 14, 12, 0, 0);

class Launch {
 public:
  // `runner`: the built RUNNER.COM. The launch's drive C: is a fresh folder under /tmp.
  explicit Launch(const fs::path& runner);
  ~Launch();
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  // A new run with its empty folder; the index is what Folder, Set and ResultOf take.
  int NewRun();
  fs::path Folder(int run) const;
  std::string DosFolder(int run) const;  // "C:\\R01", or "D:\\R01" for a run on an image
  void Set(int run, const RunSetup& setup);

  // A run whose folder lies on one of the launch's FAT images (2.88 MB diskettes made with mtools
  // at the start): drive D:, and E:, F:, ... once a diskette holds about as much as another run
  // of the size of the largest so far would overflow. Its files are put there by PutImageFile,
  // with their attributes and stamps, and read back after the start by ImageFile; names are below
  // the run's folder, in DOS form ("PKG\\PELTIMOR.EXE").
  int NewImageRun();
  void MakeImageDirectory(int run, const std::string& name);
  void PutImageFile(int run, const std::string& name, const std::string& bytes,
                    std::uint8_t attributes = 0x20, std::uint32_t stamp = kImageStamp);
  std::optional<FatEntry> ImageFile(int run, const std::string& name) const;
  // The images' volume label, the same on each (none unless set).
  void SetImageLabel(const std::string& label) { label_ = label; }
  // DOSBox's fixed speed, `cycles=fixed N` (about N instructions a millisecond; 60000 unless
  // set). The DOS bench sets the speeds that users run the program at.
  void SetCycles(int cycles) { cycles_ = cycles; }

  // Starts DOSBox once for all runs set so far and reads their results. False when DOSBox could
  // not be started or did not end within `timeout` (it is then killed); Log() tells more.
  bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(120));
  const Result& ResultOf(int run) const { return results_.at(static_cast<std::size_t>(run)); }
  // DOSBox's own output and what went wrong.
  const std::string& Log() const { return log_; }
  // How long DOSBox ran, for the launch as a whole.
  std::chrono::milliseconds Elapsed() const { return elapsed_; }
  const fs::path& Root() const { return root_; }

 private:
  struct ImagePut {
    std::string name;
    std::string bytes;
    std::uint8_t attributes = 0;
    std::uint32_t stamp = 0;
  };
  struct Place {
    int image = -1;  // the image the run's folder lies on (0 is drive D:); -1: drive C:
    std::vector<std::string> directories;
    std::vector<ImagePut> files;
  };
  // The bytes a run takes on a diskette, in whole clusters, its directories included.
  static std::uintmax_t ImageBytes(const Place& place);
  fs::path ImagePath(int image) const;
  bool MakeImages();

  fs::path root_;
  std::vector<std::optional<RunSetup>> runs_;
  std::vector<Place> places_;
  std::string label_;
  int cycles_ = 60000;
  int images_ = 0;
  std::vector<Result> results_;
  std::string log_;
  std::chrono::milliseconds elapsed_{0};
};

}  // namespace dosrun
