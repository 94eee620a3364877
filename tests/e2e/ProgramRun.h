// The built VARNHOLT.EXE as a user meets it: copied with the package into a fresh folder, started
// as a child process with a controlled environment, its standard output and exit code captured.
// Also the expected screen texts, built from the system's own texts and the folder's DOS names.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "run/PackageLayout.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempFolder.h"

namespace e2e {

namespace fs = std::filesystem;

inline const fs::path kProgram = VARNHOLT_PROGRAM;
inline const fs::path kPackage = VARNHOLT_PACKAGE;
// The window that the checksum leaves out of the file covered around it: offsets 206779 to 207241.
inline constexpr std::uintmax_t kWindowStart = run::HeadLength;
inline constexpr std::uintmax_t kWindowEnd = run::TailStart;

using hostfiles::ReadBytes;

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets a file's modification time without following a symbolic link.
inline void SetModified(const fs::path& path, std::time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

using hostfiles::kValidStamp;

// A fresh folder directly under /tmp, removed with everything in it.
class Workspace {
 public:
  const fs::path& Root() const { return root_; }
  fs::path Dir(const std::string& relative) const {
    fs::path dir = relative.empty() ? root_ : root_ / relative;
    fs::create_directories(dir);
    return dir;
  }

  // Copies the built program `from` (which keeps its stamped size) into `dir`, under `name`.
  fs::path InstallProgram(const fs::path& dir, const std::string& name = "VARNHOLT.EXE",
                          const fs::path& from = kProgram) const {
    fs::path to = dir / name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    SetModified(to, kValidStamp);
    return to;
  }
  // Copies the sibling files of the mastered package into `dir`.
  void InstallSiblings(const fs::path& dir) const {
    for (const run::Target& sibling : run::kTargets) {
      fs::copy_file(kPackage / sibling.name, dir / sibling.name,
                    fs::copy_options::overwrite_existing);
      SetModified(dir / sibling.name, kValidStamp);
    }
  }
  fs::path InstallAll(const fs::path& dir, const fs::path& from = kProgram) const {
    InstallSiblings(dir);
    return InstallProgram(dir, "VARNHOLT.EXE", from);
  }

  // The bytes and the mode of every regular file below the folder, and of every file that a
  // symbolic link below it points to (also one outside the folder).
  struct FileState {
    std::string bytes;
    fs::perms mode;
    bool operator==(const FileState&) const = default;
  };
  std::map<fs::path, FileState> Contents() const {
    std::map<fs::path, FileState> contents;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      fs::path file = entry.path();
      if (entry.is_symlink()) {
        std::error_code broken;
        file = fs::canonical(file, broken);
        if (broken) continue;
      }
      if (fs::is_regular_file(file))
        contents[file] = {ReadBytes(file), fs::status(file).permissions()};
    }
    return contents;
  }

 private:
  testsupport::TempFolder folder_{"vh", "/tmp"};
  fs::path root_ = folder_.Path();
};

// The DOS name of a host path: drive C, backslashes ("/tmp/vh-1/A.EXE" is "C:\tmp\vh-1\A.EXE").
inline std::string DosName(const fs::path& path) {
  std::string name = "C:";
  for (char c : path.string()) name.push_back(c == '/' ? '\\' : c);
  return name;
}

struct Outcome {
  std::string out;
  std::string err;
  int exitCode = -1;  // -1: ended by a signal or killed at the deadline
  bool timedOut = false;
};

struct Launch {
  std::vector<std::string> argv;
  fs::path directory;
  std::string locale = "C.UTF-8";
  std::string zone = "UTC";  // empty: no TZ in the environment
  std::string path = "/usr/bin:/bin";
  // Not empty: the standard output is this file instead of the pipe that the test reads.
  std::string outputFile;
  // The pipe's reading end is closed before the program starts: every write meets EPIPE.
  bool readerGone = false;
};

inline Launch LaunchOf(std::vector<std::string> argv, const fs::path& directory) {
  Launch launch;
  launch.argv = std::move(argv);
  launch.directory = directory;
  return launch;
}

// Starts the command with exactly this environment: LC_ALL, TZ, PATH, TERM, the shell for
// script(1) and the sanitizers' options of the test's own environment; no NO_COLOR. Standard
// input is empty; a run that outlives the deadline is killed.
inline Outcome Start(const Launch& launch,
                     std::chrono::seconds deadline = std::chrono::seconds(30)) {
  std::vector<std::string> environment = {"LC_ALL=" + launch.locale, "PATH=" + launch.path,
                                          "TERM=xterm", "SHELL=/bin/sh"};
  if (!launch.zone.empty()) environment.push_back("TZ=" + launch.zone);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);
  std::vector<char*> argv, envp;
  for (const std::string& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const std::string& var : environment) envp.push_back(const_cast<char*>(var.c_str()));
  envp.push_back(nullptr);

  Outcome outcome;
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) std::abort();
  std::string directory = launch.directory.string();
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  if (launch.readerGone) {
    ::close(outPipe[0]);
    fds[0].fd = -1;
    --open;
  }
  pid_t child = ::fork();
  if (child == 0) {
    // SIGPIPE and SIGXFSZ as a shell leaves them to a program, whatever the test's own starter
    // ignored or blocked (both are inherited across exec): a program that does not ignore them
    // itself is then ended by them, as a user's would be.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigset_t none;
    sigemptyset(&none);
    if (::sigaction(SIGPIPE, &standard, nullptr) != 0 ||
        ::sigaction(SIGXFSZ, &standard, nullptr) != 0 ||
        ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
      ::_exit(126);
    int input = ::open("/dev/null", O_RDONLY);
    int output = launch.outputFile.empty()
                     ? outPipe[1]
                     : ::open(launch.outputFile.c_str(), O_WRONLY | O_CREAT, 0644);
    if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
        ::dup2(errPipe[1], 2) < 0 || ::chdir(directory.c_str()) != 0)
      ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  auto until = std::chrono::steady_clock::now() + deadline;
  std::string* into[2] = {&outcome.out, &outcome.err};
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

// The screen as the program writes it, piece by piece with each piece's text attribute, and its
// two renderings: into a pipe (plain text, "\n") and onto a terminal (ANSI colours, "\r\n",
// the clear-screen sequence and the bell). Characters are code page 437: 0xFB is the check mark,
// 0x1B in a name shows as its glyph, never as ESC, and 0x82 is é.
class Screen {
 public:
  static constexpr std::uint8_t kStart = 0x07;  // the terminal's own colours
  static constexpr std::uint8_t kGreen = 2;
  static constexpr std::uint8_t kYellow = 14;
  static constexpr char kMark = static_cast<char>(0xFB);

  Screen& Text(std::uint8_t attribute, const std::string& text) {
    pieces_.push_back({Kind::kText, attribute, text});
    attribute_ = attribute;
    return *this;
  }
  Screen& Line(const std::string& text = "") {  // text in the attribute in force, line end
    if (!text.empty()) Text(attribute_, text);
    pieces_.push_back({Kind::kEndLine, attribute_, ""});
    return *this;
  }
  Screen& Bell() {
    pieces_.push_back({Kind::kBell, attribute_, ""});
    return *this;
  }
  Screen& Clear(std::uint8_t attribute) {
    attribute_ = attribute;
    pieces_.push_back({Kind::kClear, attribute, ""});
    return *this;
  }

  // The banner after a self-check that passed.
  Screen& Banner() {
    Clear(kGreen).Line();
    Line("Tamberlin Package, Version 3.1").Line("File integrity verification program.");
    Line("Copyright (c) Tamberlin Software.  All rights reserved.");
    return Line("Made for the registered users of the Tamberlin Package.");
  }
  // One report block: `marks` is three characters, kMark or 'X', for levels 1 to 3; empty for
  // a file that was not found.
  Screen& Block(const std::string& name, const std::string& marks) {
    Line().Text(kGreen, "Verification for:  ").Text(kYellow, name).Line();
    if (marks.empty()) return Text(kYellow, "     File not found!").Line().Bell();
    for (int level = 0; level < 3; ++level)
      Text(kGreen, "     Level " + std::to_string(level + 1) + ":  ")
          .Text(kYellow, marks.substr(level, 1))
          .Line();
    if (marks == std::string(3, kMark))
      return Text(kYellow, "     File integrity verified.").Line();
    Text(kYellow, "     * File appears to have received unauthorized modifications.").Line();
    return Bell();
  }
  Screen& Verified(const std::string& name) { return Block(name, std::string(3, kMark)); }

  Screen& NotFoundRefusal() {
    return Line("Varnholt.EXE file not found on disk.")
        .Line("Program aborted as a safety measure.");
  }
  Screen& ModifiedRefusal() {
    Line("Varnholt.EXE file appears to have received unauthorized modifications!");
    Line("Please replace the file with the original from the distribution");
    Line("diskette.  This is merely a safety precaution.  Please refer to the");
    Text(attribute_, "Tamberlin User's Guide (Quobrand.TXT file) for more information.")
        .Bell()
        .Line();
    return Line("Thank you!");
  }
  // The file-access error report; its lines take the attribute in force.
  Screen& AccessError(const std::string& message, const std::string& dosLine,
                      const std::string& ioLine) {
    Line().Line("A file access error has occured!").Line(message).Line();
    return Line("DOS Error:        " + dosLine).Line("IOResult Errors:  " + ioLine);
  }

  std::string Piped(bool utf8) const {
    std::string out;
    for (const Piece& piece : pieces_) {
      if (piece.kind == Kind::kText) Glyphs(out, piece.text, utf8);
      if (piece.kind == Kind::kEndLine) out += "\n";
    }
    return out;
  }
  std::string OnTerminal(bool utf8) const {
    std::string out;
    std::uint8_t shown = kStart;
    auto select = [&](std::uint8_t attribute) {
      if (attribute == shown) return;
      out += attribute == kGreen ? "\x1b[0;32;40m" : attribute == kYellow ? "\x1b[0;93;40m" : "?";
      shown = attribute;
    };
    for (const Piece& piece : pieces_) {
      switch (piece.kind) {
        case Kind::kText:
          select(piece.attribute);
          Glyphs(out, piece.text, utf8);
          break;
        case Kind::kEndLine:
          select(piece.attribute);
          out += "\r\n";
          break;
        case Kind::kClear:
          select(piece.attribute);
          out += "\x1b[2J\x1b[H";
          break;
        case Kind::kBell:
          out += "\a";
          break;
      }
    }
    if (shown != kStart) out += "\x1b[0m";  // the terminal's colours back at the end
    return out;
  }

 private:
  enum class Kind { kText, kEndLine, kBell, kClear };
  struct Piece {
    Kind kind;
    std::uint8_t attribute;
    std::string text;
  };
  static void Glyphs(std::string& out, const std::string& text, bool utf8) {
    for (char c : text) {
      if (c == kMark)
        out += utf8 ? "\xE2\x88\x9A" : "v";  // U+221A
      else if (c == '\x1b')
        out += utf8 ? "\xE2\x86\x90" : "?";  // U+2190, the glyph of 0x1B
      else if (c == '\x82')
        out += utf8 ? "\xC3\xA9" : "?";  // U+00E9
      else
        out += c;
    }
  }

  std::vector<Piece> pieces_;
  std::uint8_t attribute_ = kStart;
};

// Runs the launch and checks what every run must keep: it ends in time, writes nothing to the
// standard error, and leaves the bytes and the mode of every file below the workspace (and of
// every symbolic link's target) as they were.
inline Outcome RunChecked(const Workspace& workspace, const Launch& launch) {
  const auto before = workspace.Contents();
  Outcome outcome = Start(launch);
  EXPECT_FALSE(outcome.timedOut) << "the run did not end";
  EXPECT_EQ(outcome.err, "");
  const auto after = workspace.Contents();
  EXPECT_EQ(after.size(), before.size()) << "files appeared or went";
  for (const auto& [path, state] : before) {
    auto found = after.find(path);
    EXPECT_TRUE(found != after.end() && found->second.bytes == state.bytes) << path << " changed";
    EXPECT_TRUE(found != after.end() && found->second.mode == state.mode)
        << path << ": mode changed";
  }
  return outcome;
}

inline std::string Dos(const fs::path& dir, const char* name) {
  return DosName(dir / name);
}

// The name of row `row` of the target table.
inline const char* SiblingName(int row) {
  return run::kTargets[row].name;
}

// The banner and a block for each sibling found in `dir`: verified, but for the rows given their
// marks (empty: not found, under its bare name).
inline Screen ReportOf(const fs::path& dir, const std::vector<std::pair<int, std::string>>& rows) {
  Screen screen;
  screen.Banner();
  for (int i = 0; i < run::kSiblingCount; ++i) {
    std::string marks(3, Screen::kMark);
    for (const auto& [row, given] : rows)
      if (row == i) marks = given;
    screen.Block(marks.empty() ? SiblingName(i) : Dos(dir, SiblingName(i)), marks);
  }
  return screen;
}

// The banner and a verified block for each sibling found in `dir`.
inline Screen AllVerified(const fs::path& dir) {
  return ReportOf(dir, {});
}

}  // namespace e2e
