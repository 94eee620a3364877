// Fuzzes the POSIX host program over the forms of its names: PATH entries written absolute or
// relative, with doubled slashes, "." and "..", a trailing slash, another letter case, a symbolic
// link and a link followed by "..", and the current folder reached by such a form, over a package
// whose siblings lie intact, changed or not at all in several folders (fuzz/NameForms.h). Each
// input is one whole run of the program in a child process; the rule of NameForms.h must hold:
// every block names, as the host reads the name it shows, the file that the lookup should find,
// and says "verified" exactly when that file holds the mastered bytes; no file changes.
//
// Input: the layout's choices (a state per folder and sibling), the current folder and its form,
// then up to three PATH entries, each a target folder and a form.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/NameForms.h"
#include "platform/posix/Host.h"
#include "run/IntegrityConstants.h"
#include "run/Program.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nameforms::Choices;

void Fail(const std::string& what, const std::string& context) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what.c_str(), context.c_str());
  std::abort();
}

// The run folder, made once a process, and what was written into it.
struct Workspace {
  fs::path root;
  std::vector<std::string> mastered;
  std::map<fs::path, nameforms::State> placed;
};

Workspace& Space() {
  static Workspace space = [] {
    Workspace made;
    made.root = nameforms::FreshWorkspace("vh-posix-names");
    made.mastered = nameforms::MasteredBytes(VARNHOLT_PACKAGE);
    for (const std::string& folder : nameforms::CurrentFolders())
      fs::create_directories(made.root / folder);
    fs::create_directories(made.root / "WORK/SUB");
    fs::create_symlink("WORK/SUB", made.root / "LNK");
    // The program's own file in every current folder, of the size the program expects.
    const fs::path own = made.root / "VARNHOLT.EXE";
    std::ofstream(own, std::ios::binary)
        << std::string(static_cast<std::size_t>(integrity::StoredOwnSize()), 'M');
    for (const std::string& folder : nameforms::CurrentFolders())
      if (!folder.empty()) fs::create_hard_link(own, made.root / folder / "VARNHOLT.EXE");
    return made;
  }();
  return space;
}

// Reads a host path as the host program reads the name it stands for: the system's own lookup,
// and where a component is missing, the one entry of its folder that matches it without regard
// to case ("." and ".." as the system takes them). Relative paths are taken from `cwd`.
std::optional<fs::path> PosixPlace(const std::string& path, const fs::path& cwd) {
  std::string resolved = path.empty() || path[0] != '/' ? cwd.string() + "/" : "/";
  std::size_t at = path.empty() || path[0] != '/' ? 0 : 1;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == "." || component == "..") {
      resolved += component + "/";
      continue;
    }
    struct stat info;
    if (::lstat((resolved + component).c_str(), &info) != 0) {
      std::string match;
      int matches = 0;
      if (DIR* folder = ::opendir(resolved.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
          std::string name = entry->d_name;
          if (name.size() != component.size()) continue;
          bool same = true;
          for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) ==
                   std::tolower(static_cast<unsigned char>(component[i]));
          if (same) {
            match = name;
            ++matches;
          }
        }
        ::closedir(folder);
      }
      if (matches != 1) return std::nullopt;
      component = match;
    }
    resolved += component + "/";
  }
  resolved.pop_back();
  struct stat info;
  if (::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return fs::path(resolved);
}

// A host name shown in DOS form ("C:\tmp\x\PKG\PELTIMOR.EXE") as a host path.
std::string HostPathOfShown(const std::string& shown) {
  std::string path = shown.rfind("C:", 0) == 0 ? shown.substr(2) : shown;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The targets of PATH entries: the sibling folders, the link, the link's parent by "..", and
// folders that hold nothing or are not there.
const std::vector<std::string> kTargets = {"PKG",         "ALT",      "WORK/PKG",   "WORK/SUB",
                                           "Long Folder", "LNK",      "LNK/../PKG", "WORK",
                                           "NONE",        "SHARE/PKG"};

// `target` (below the run folder) written in one of the forms, seen from the current folder
// `current` (below the run folder).
std::string EntryForm(const fs::path& root, const std::string& current, const std::string& target,
                      Choices& choices) {
  std::string below = target;
  switch (choices.Next(4)) {
    case 1:  // another letter case
      for (char& c : below) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      break;
    case 2:  // doubled separators
      for (std::size_t at = 0; (at = below.find('/', at)) != std::string::npos; at += 2)
        below.insert(at, "/");
      break;
    case 3:  // a detour through "." and ".."
      below = "./WORK/.." + std::string("/") + below;
      break;
    default:
      break;
  }
  if (choices.Flip()) below += choices.Flip() ? "/" : "/.";
  if (choices.Flip()) return root.string() + (choices.Flip() ? "//" : "/") + below;
  // Relative to the current folder.
  std::string up;
  for (const auto& part : fs::path(current))
    if (!part.empty()) up += "../";
  return (choices.Flip() ? "./" : "") + up + below;
}

// Runs the program in a child in `cwd` with `pathValue` as PATH; its plain output and exit code.
std::pair<std::string, int> RunIn(const fs::path& cwd, const std::string& pathValue) {
  int out[2];
  if (::pipe(out) != 0) Fail("no pipe", "");
  const pid_t child = ::fork();
  if (child == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out[1], 1) < 0 || ::chdir(cwd.c_str()) != 0)
      ::_exit(126);
    ::close(out[0]);
    ::setenv("LC_ALL", "C", 1);
    ::setenv("PATH", pathValue.c_str(), 1);
    posix::StartHost(environ);
    run::ProgramMain();  // ends the child through dos::Terminate
  }
  ::close(out[1]);
  return nameforms::OutputOfChild(out[0], child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Workspace& space = Space();
  Choices choices(data, size);
  const nameforms::Layout layout = nameforms::ChooseLayout(choices);
  nameforms::PlaceLayout(space.root, layout, space.mastered, space.placed);
  const std::string current =
      nameforms::CurrentFolders()[choices.Next(nameforms::CurrentFolders().size())];
  const fs::path cwd = current.empty() ? space.root : space.root / current;
  std::vector<std::string> entries;
  const std::size_t count = choices.Next(4);
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back(
        EntryForm(space.root, current, kTargets[choices.Next(kTargets.size())], choices));
  if (choices.Next(8) == 0) entries.insert(entries.begin(), "");  // an empty entry: "."
  std::string pathValue;
  for (std::size_t i = 0; i < entries.size(); ++i) pathValue += (i ? ":" : "") + entries[i];

  // Where the lookup should find each sibling: the name in the current folder, the program's
  // folder (the fuzzer's own), then each PATH entry (an empty one is the current folder).
  const fs::path programFolder = fs::read_symlink("/proc/self/exe").parent_path();
  std::vector<std::optional<fs::path>> expected;
  for (const std::string& name : nameforms::SiblingNames()) {
    std::optional<fs::path> found = PosixPlace(name, cwd);
    if (!found) found = PosixPlace(programFolder.string() + "/" + name, cwd);
    for (std::size_t i = 0; i < entries.size() && !found; ++i)
      found = PosixPlace((entries[i].empty() ? "." : entries[i]) + "/" + name, cwd);
    expected.push_back(found);
  }

  const auto before = nameforms::FactsBelow(space.root);
  const auto [output, exitCode] = RunIn(cwd, pathValue);
  const std::string context =
      "current folder " + cwd.string() + "\nPATH=" + pathValue + "\noutput:\n" + output;
  if (nameforms::FactsBelow(space.root) != before) Fail("a file changed", context);
  const std::string broken = nameforms::Broken(
      exitCode, nameforms::ReadReport(output), expected,
      [&](const std::string& shown) { return PosixPlace(HostPathOfShown(shown), cwd); },
      space.mastered);
  if (!broken.empty()) Fail(broken, context);
  return 0;
}
