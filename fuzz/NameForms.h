// What the name-form fuzzers of the hosted backends and the Wine sample of their cases share: a
// package laid out in several folders below a run folder, each sibling there intact, changed or
// absent; PATH entries and current folders written in the forms a user may write them in; the
// report read back from the program's plain output; and the rule that every run must keep.
//
// The rule: for each sibling, the file the lookup should find (the oracle: the name itself in the
// current folder, then the program's folder, then each PATH entry in its order, each read as the
// system reads that name) is the file that the block names, read as the system reads the name the
// block shows; its block says "verified" exactly when that file holds the mastered bytes, "not
// found" exactly when there is no such file; the run ends with exit code 0 and changes no file.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/PackageLayout.h"

namespace nameforms {

namespace fs = std::filesystem;

// Reads an input's bytes as small choices; past its end the choices go on from a generator
// seeded with the whole input, so that a short input still makes a whole case.
class Choices {
 public:
  Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3u;
  }
  std::size_t Next(std::size_t count) {
    if (count <= 1) return 0;
    if (at_ < size_) return data_[at_++] % count;
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::size_t>(state_ >> 32) % count;
  }
  bool Flip() { return Next(2) == 1; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint64_t state_ = 0xCBF29CE484222325u;
};

// A fresh folder /tmp/PREFIX-PID for this process's runs. libFuzzer's end leaves it behind, so
// the folders of processes that are gone are taken away first.
// Reads the output of the child `child` from `fd` to its end, closes `fd` and waits for the
// child: its output and exit code (-100 less the signal that ended it). libFuzzer's timer
// interrupts the parent's calls now and then (EINTR): they are made again, so that the pipe is
// read to its end and the child's end is seen.
inline std::pair<std::string, int> OutputOfChild(int fd, pid_t child) {
  std::string text;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status)};
}

inline fs::path FreshWorkspace(const std::string& prefix) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/tmp", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix + "-", 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size() + 1, nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      fs::remove_all(entry.path(), error);
  }
  const fs::path root = fs::path("/tmp") / (prefix + "-" + std::to_string(::getpid()));
  fs::remove_all(root, error);
  fs::create_directories(root);
  return root;
}

// The siblings' names in the target table's order.
inline std::vector<std::string> SiblingNames() {
  std::vector<std::string> names;
  for (const run::Target& target : run::kTargets) names.emplace_back(target.name);
  return names;
}

// The mastered bytes of each sibling, read from `package`.
inline std::vector<std::string> MasteredBytes(const fs::path& package) {
  std::vector<std::string> bytes;
  for (const std::string& name : SiblingNames()) {
    std::ifstream in(package / name, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", (package / name).c_str());
      std::abort();
    }
    bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return bytes;
}

// The folders below the run folder that may hold siblings ('/' separated). "LNK" is a symbolic
// link to WORK/SUB where the system has them; "Long Folder" has a short name on Windows;
// SHARE/PKG is the PKG of a network share on Windows, SRV/SHARE/PKG the folder that the share's
// name would lead to if a drive were put before it.
inline const std::vector<std::string>& Folders() {
  static const std::vector<std::string> folders = {
      "PKG", "ALT", "WORK/PKG", "WORK/SUB", "Long Folder", "SHARE/PKG", "SRV/SHARE/PKG"};
  return folders;
}

// The folders that may be the current folder.
inline const std::vector<std::string>& CurrentFolders() {
  static const std::vector<std::string> folders = {"", "WORK", "WORK/SUB", "PKG"};
  return folders;
}

enum class State : std::uint8_t { kAbsent, kIntact, kChanged };

// What each folder holds in one run: a state for each sibling.
struct Layout {
  std::map<std::string, std::vector<State>> folders;
};

inline Layout ChooseLayout(Choices& choices) {
  Layout layout;
  for (const std::string& folder : Folders()) {
    std::vector<State>& states = layout.folders[folder];
    for (std::size_t i = 0; i < std::size(run::kTargets); ++i)
      states.push_back(static_cast<State>(choices.Next(3)));
  }
  return layout;
}

// The bytes of a changed sibling: its first byte flipped (an empty one gains a byte).
inline std::string ChangedBytes(const std::string& mastered) {
  if (mastered.empty()) return "X";
  std::string bytes = mastered;
  bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
  return bytes;
}

// Writes the layout below `root`, touching only the files whose state differs from what `placed`
// says was written there before (and noting what it wrote); with `program`, a symbolic link to it
// named VARNHOLT.EXE in every current folder.
inline void PlaceLayout(const fs::path& root, const Layout& layout,
                        const std::vector<std::string>& mastered,
                        std::map<fs::path, State>& placed) {
  const std::vector<std::string> names = SiblingNames();
  for (const auto& [folder, states] : layout.folders) {
    fs::create_directories(root / folder);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const fs::path file = root / folder / names[i];
      auto known = placed.find(file);
      const State was = known == placed.end() ? State::kAbsent : known->second;
      if (was == states[i]) continue;
      if (states[i] == State::kAbsent) {
        fs::remove(file);
      } else {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << (states[i] == State::kIntact ? mastered[i] : ChangedBytes(mastered[i]));
      }
      placed[file] = states[i];
    }
  }
}

// One block of the report as the plain output shows it.
enum class Verdict : std::uint8_t { kVerified, kModified, kMissing, kNone };
struct Shown {
  std::string name;
  Verdict verdict = Verdict::kNone;
};

// The blocks of the report in the program's plain output (lines ended by LF or CR LF).
inline std::vector<Shown> ReadReport(const std::string& output) {
  std::vector<Shown> blocks;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    const std::string label = "Verification for:  ";
    if (line.rfind(label, 0) == 0) {
      blocks.push_back({line.substr(label.size()), Verdict::kNone});
    } else if (!blocks.empty() && line == "     File integrity verified.") {
      blocks.back().verdict = Verdict::kVerified;
    } else if (!blocks.empty() && line.rfind("     * File appears", 0) == 0) {
      blocks.back().verdict = Verdict::kModified;
    } else if (!blocks.empty() && line == "     File not found!") {
      blocks.back().verdict = Verdict::kMissing;
    }
  }
  return blocks;
}

// A file's state that any write, resize, rename or change of mode would change.
struct FileFacts {
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified[2] = {};
  std::int64_t changed[2] = {};
  std::uint32_t mode = 0;
  bool operator==(const FileFacts&) const = default;
};

inline std::map<fs::path, FileFacts> FactsBelow(const fs::path& root) {
  std::map<fs::path, FileFacts> facts;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info;
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    facts[entry.path()] = {info.st_ino,
                           info.st_size,
                           {info.st_mtim.tv_sec, info.st_mtim.tv_nsec},
                           {info.st_ctim.tv_sec, info.st_ctim.tv_nsec},
                           info.st_mode};
  }
  return facts;
}

// How the system reads a name: the host file it leads to, or nothing.
using Resolver = std::function<std::optional<fs::path>(const std::string& name)>;

// What one run must keep, given its exit code (-100 less the signal that ended it), for each
// sibling the file the lookup should find (`expected`, nothing: none), and `shownPlace`, which
// reads a name the report shows as the system reads it. Returns "" when the run kept the rule,
// else what it broke.
inline std::string Broken(int exitCode, const std::vector<Shown>& blocks,
                          const std::vector<std::optional<fs::path>>& expected,
                          const Resolver& shownPlace, const std::vector<std::string>& mastered) {
  if (exitCode <= -100 && exitCode > -200)
    return "ended by signal " + std::to_string(-100 - exitCode);
  if (exitCode != 0) return "exit code " + std::to_string(exitCode);
  if (blocks.size() != expected.size())
    return std::to_string(blocks.size()) + " blocks for " + std::to_string(expected.size()) +
           " siblings";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const Shown& block = blocks[i];
    const std::string which = "block " + std::to_string(i + 1) + " (" + block.name + "): ";
    if (!expected[i]) {
      if (block.verdict != Verdict::kMissing) return which + "shown, where no file should be found";
      continue;
    }
    if (block.verdict == Verdict::kMissing || block.verdict == Verdict::kNone)
      return which + "not found, where " + expected[i]->string() + " should be";
    const std::optional<fs::path> place = shownPlace(block.name);
    std::error_code error;
    if (!place || !fs::equivalent(*place, *expected[i], error))
      return which + "names " + (place ? place->string() : std::string("no file")) +
             ", where the lookup should find " + expected[i]->string();
    std::ifstream in(*place, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool intact = bytes == mastered[i];
    if ((block.verdict == Verdict::kVerified) != intact)
      return which + (intact ? "reported changed, but holds the mastered bytes"
                             : "verified, but its bytes are not the mastered ones");
  }
  return "";
}

}  // namespace nameforms
