// Runs Windows console programs under Wine, many runs in one batch: each run has its own folder
// (T:\R01, T:\R02, ... on the launch's drive) holding what the caller copies there, and one group
// of lines in the batch that RUNNER.EXE works through in its console. RUNNER.EXE starts the
// program with CreateProcess and writes a result file in the layout of RUNNER.COM's (the whole
// 80x25 console with attributes, the cursor and the exit code), which dosrun::ReadResult reads.
//
// Wine runs headless in the build's own prefix: one Wine server lives for the whole batch and is
// stopped afterwards, and the batch's console is a pseudo terminal of 80x25 made by script(1).
// Launches of one prefix must not overlap (the tests take a lock for it).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/dosrun/DosRun.h"

namespace winrun {

namespace fs = std::filesystem;

// Where Wine is and which prefix it runs in.
struct Wine {
  fs::path loader;  // wine64
  fs::path server;  // wineserver64
  fs::path prefix;
  // The user the launch runs as (the prefix must be that user's); none: the caller.
  std::optional<uid_t> user;
  std::optional<gid_t> group;

  // The environment every Wine command of a launch gets: the caller's, without a display, with
  // the prefix, no debug output and no prompt to install .NET or a browser engine.
  std::vector<std::string> Environment() const;
};

// The build's Wine and its own prefix (build/wineprefix), as the user who runs the build.
Wine BuildWine();

// Whether the prefix at wine.prefix is made.
bool PrefixReady(const Wine& wine);
// Makes the prefix when it does not exist yet (about 700 MB; Wine's output in the file beside it
// named after it with ".log", where a 64-bit Wine without its 32-bit part leaves one line
// "failed to open ... syswow64\rundll32.exe": the prefix works without it); false with the
// reason in `log` when it cannot.
bool MakePrefix(const Wine& wine, std::string& log);

// Makes a prefix at wine.prefix for wine.user from `shared`, a prefix that MakePrefix made: its
// own copies of the registry, its own drives (C: and Z:) and folders, and the shared prefix's
// files of drive C: as hard links, which the user only reads (on another file system a link to
// the shared drive C:, which the user must then be able to reach).
bool MakeUserPrefix(const Wine& wine, const fs::path& shared, std::string& log);

// Where Wine keeps a file's hidden and system attributes: an extended attribute of the file.
inline constexpr const char* kDosAttributes = "user.DOSATTRIB";

// Gives a host file the DOS attributes as Wine shows them: read-only as the Unix write bits
// taken away, hidden and system in user.DOSATTRIB; archive Wine always shows. False when the file
// system keeps no extended attributes.
bool SetDosAttributes(const fs::path& file, std::uint8_t attributes);

// One run: where it starts, what it starts and under which conditions.
struct RunSetup {
  // The current directory, below the run's folder ("" is the folder itself, "A\\B" a folder in
  // it).
  std::string directory = {};
  // The program as typed at the prompt, with its arguments: a name in the current directory or
  // a full Windows name (UTF-8).
  std::string command = {};
  // The program's environment block, string by string in this order (Wine adds its own WINE*
  // strings, SystemDrive and SystemRoot after them when they are missing).
  std::vector<std::string> environment = {};
  // The attribute of the cell under the cursor when the program starts (07h when not given).
  std::optional<std::uint8_t> cellAttribute = {};
  // The console's output code page when the program starts.
  int codePage = 437;
  // Ctrl-C is sent to the console once the cursor has reached this row (1-based; 0: never).
  int ctrlCAtRow = 0;
  // The standard output goes into a pipe; its bytes are the run's Output.
  bool pipe = false;
  // The standard error goes into a pipe; its bytes are the run's ErrorOutput.
  bool errorPipe = false;
};

class Launch {
 public:
  // `runner`: the built RUNNER.EXE. The launch's folder is a fresh one under /tmp, seen as a
  // drive of its own (the first letter from T on that the prefix does not use yet); for another
  // user it is open to everyone, its results folder writable.
  Launch(const fs::path& runner, const Wine& wine);
  ~Launch();
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  // A new run with its empty folder; the index is what Folder, Set and ResultOf take.
  int NewRun();
  fs::path Folder(int run) const;
  std::string WindowsFolder(int run) const;  // "T:\\R01"
  void Set(int run, const RunSetup& setup);
  // Another drive letter of the prefix for the launch's time, for `target` (a folder or any
  // other path of the host); gives back the letter.
  char MapDrive(const fs::path& target);
  char Drive() const { return drives_.front(); }

  // Starts one Wine server, RUNNER.EXE for all runs set so far, stops the server and reads the
  // results. False when Wine could not be started or the batch did not end within `timeout` (it
  // is then killed); Log() tells more.
  bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(120));
  const dosrun::Result& ResultOf(int run) const {
    return results_.at(static_cast<std::size_t>(run));
  }
  // What a run with `pipe` wrote to its standard output.
  const std::string& Output(int run) const { return outputs_.at(static_cast<std::size_t>(run)); }
  // What a run with `errorPipe` wrote to its standard error.
  const std::string& ErrorOutput(int run) const {
    return errorOutputs_.at(static_cast<std::size_t>(run));
  }
  const std::string& Log() const { return log_; }
  // How long the batch ran, from the server's start to its end.
  std::chrono::milliseconds Elapsed() const { return elapsed_; }
  const fs::path& Root() const { return root_; }

 private:
  std::string Batch() const;

  Wine wine_;
  fs::path root_;
  std::vector<char> drives_;  // the launch's drive first
  std::vector<std::optional<RunSetup>> runs_;
  std::vector<dosrun::Result> results_;
  std::vector<std::string> outputs_;
  std::vector<std::string> errorOutputs_;
  std::string log_;
  std::chrono::milliseconds elapsed_{0};
};

}  // namespace winrun
