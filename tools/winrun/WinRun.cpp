#include "tools/winrun/WinRun.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace winrun {

using dosrun::RunName;

namespace {

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// A host path as Wine's drive Z: shows it.
std::string OnDriveZ(const fs::path& path) {
  std::string name = "Z:";
  for (char c : path.string()) name.push_back(c == '/' ? '\\' : c);
  return name;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Command {
  std::vector<std::string> argv;
  fs::path output = "/dev/null";  // standard output and error; standard input is /dev/null
};

// Runs the command as the launch's user with Wine's environment and waits for it; the exit
// status, or -1 when it could not be started or was killed at the deadline.
int Execute(const Wine& wine, const Command& command, std::chrono::milliseconds timeout) {
  std::vector<std::string> environment = wine.Environment();
  std::vector<char*> argv, envp;
  for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const std::string& var : environment) envp.push_back(const_cast<char*>(var.c_str()));
  envp.push_back(nullptr);
  const std::string output = command.output.string();
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // A process group of its own, so that the deadline ends script(1) and all below it.
    ::setpgid(0, 0);
    const int input = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (input < 0 || out < 0 || ::dup2(input, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
      ::_exit(126);
    if (wine.group && (::setgroups(0, nullptr) != 0 || ::setgid(*wine.group) != 0)) ::_exit(126);
    if (wine.user && ::setuid(*wine.user) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The drive letters that the prefix has (an entry in dosdevices/); a letter whose link leads
// nowhere is a launch's that was not cleaned up and counts as free, its link taken away.
// The link in dosdevices/ that makes a drive letter: its name in lower case ("t:").
fs::path DriveLink(const fs::path& prefix, char letter) {
  return prefix / "dosdevices" / (std::string(1, static_cast<char>(letter - 'A' + 'a')) + ":");
}

bool DriveInUse(const fs::path& prefix, char letter) {
  const fs::path link = DriveLink(prefix, letter);
  std::error_code error;
  if (!fs::is_symlink(link, error)) return fs::exists(link, error);
  if (fs::exists(link, error)) return true;
  fs::remove(link, error);
  return false;
}

}  // namespace

std::vector<std::string> Wine::Environment() const {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("WINE", 0) == 0 || (user && entry.rfind("HOME=", 0) == 0))
      continue;
    environment.push_back(entry);
  }
  // Another user's Wine keeps what it writes of its own below the prefix.
  if (user) environment.push_back("HOME=" + prefix.string());
  environment.push_back("WINEPREFIX=" + prefix.string());
  environment.push_back("WINEDEBUG=-all");
  // No prompt to install .NET or a browser engine, no debugger on a crash, no menu entries
  // written into the user's home.
  environment.push_back("WINEDLLOVERRIDES=mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d");
  return environment;
}

Wine BuildWine() {
  return {VARNHOLT_WINE_LOADER, VARNHOLT_WINE_SERVER, VARNHOLT_WINE_PREFIX, {}, {}};
}

bool PrefixReady(const Wine& wine) {
  return fs::exists(wine.prefix / "system.reg");
}

bool MakePrefix(const Wine& wine, std::string& log) {
  if (PrefixReady(wine)) return true;
  const fs::path output = wine.prefix.string() + ".log";
  fs::create_directories(wine.prefix.parent_path());
  const int made =
      Execute(wine, {{wine.loader.string(), "wineboot", "-i"}, output}, std::chrono::minutes(5));
  // The server that made it ends on its own; the next launch starts its own.
  Execute(wine, {{wine.server.string(), "-w"}, output}, std::chrono::minutes(1));
  log = ReadText(output);
  if (made != 0 || !fs::exists(wine.prefix / "system.reg")) {
    log += "\nwineboot -i ended with " + std::to_string(made);
    return false;
  }
  return true;
}

bool MakeUserPrefix(const Wine& wine, const fs::path& shared, std::string& log) {
  std::error_code error;
  fs::create_directories(wine.prefix / "dosdevices", error);
  for (const char* name : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
    if (!error) fs::copy_file(shared / name, wine.prefix / name, error);
  // Drive C: as hard links to the shared prefix's files, which the user only reads; across file
  // systems a link to the shared drive C:, which the user must then be able to reach.
  if (!error) {
    fs::copy(shared / "drive_c", wine.prefix / "drive_c",
             fs::copy_options::recursive | fs::copy_options::create_hard_links |
                 fs::copy_options::copy_symlinks,
             error);
    if (error) {
      fs::remove_all(wine.prefix / "drive_c", error);
      fs::create_directory_symlink(shared / "drive_c", wine.prefix / "drive_c", error);
    }
  }
  if (!error) fs::create_directory_symlink("../drive_c", DriveLink(wine.prefix, 'C'), error);
  if (!error) fs::create_directory_symlink("/", DriveLink(wine.prefix, 'Z'), error);
  if (error) {
    log = "cannot make " + wine.prefix.string() + ": " + error.message();
    return false;
  }
  // The user's own are the folders, the registry and the links; the hard-linked files stay the
  // shared prefix's.
  const uid_t user = wine.user.value_or(::getuid());
  const gid_t group = wine.group.value_or(::getgid());
  bool owned = ::lchown(wine.prefix.c_str(), user, group) == 0;
  for (const auto& entry : fs::recursive_directory_iterator(wine.prefix)) {
    const fs::file_status status = entry.symlink_status();
    if (fs::is_regular_file(status) && entry.path().parent_path() != wine.prefix) continue;
    owned = owned && ::lchown(entry.path().c_str(), user, group) == 0;
  }
  if (!owned) log = "cannot give " + wine.prefix.string() + " to user " + std::to_string(user);
  return owned;
}

bool SetDosAttributes(const fs::path& file, std::uint8_t attributes) {
  constexpr std::uint8_t kReadOnly = 0x01, kHiddenSystem = 0x06;
  if ((attributes & kHiddenSystem) != 0) {
    char value[8];
    const int length = std::snprintf(value, sizeof value, "0x%x", attributes & kHiddenSystem);
    if (::setxattr(file.c_str(), kDosAttributes, value, static_cast<std::size_t>(length), 0) != 0)
      return false;
  }
  if ((attributes & kReadOnly) != 0)
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  return true;
}

Launch::Launch(const fs::path& runner, const Wine& wine) : wine_(wine) {
  char pattern[] = "/tmp/vhwin-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  root_ = pattern;
  fs::copy_file(runner, root_ / "RUNNER.EXE");
  fs::create_directory(root_ / "RESULTS");
  if (wine_.user) {
    fs::permissions(root_, fs::perms::all);
    fs::permissions(root_ / "RESULTS", fs::perms::all);
  }
  MapDrive(root_);
}

Launch::~Launch() {
  std::error_code ignored;
  for (char letter : drives_) fs::remove(DriveLink(wine_.prefix, letter), ignored);
  fs::remove_all(root_, ignored);
}

char Launch::MapDrive(const fs::path& target) {
  char letter = 'T';
  while (letter <= 'Y' && DriveInUse(wine_.prefix, letter)) ++letter;
  if (letter > 'Y') std::abort();
  fs::create_directory_symlink(target, DriveLink(wine_.prefix, letter));
  drives_.push_back(letter);
  return letter;
}

int Launch::NewRun() {
  const int run = static_cast<int>(runs_.size());
  runs_.emplace_back();
  fs::create_directory(Folder(run));
  return run;
}

fs::path Launch::Folder(int run) const {
  return root_ / RunName(run);
}

std::string Launch::WindowsFolder(int run) const {
  return std::string(1, Drive()) + ":\\" + RunName(run);
}

void Launch::Set(int run, const RunSetup& setup) {
  runs_.at(static_cast<std::size_t>(run)) = setup;
}

std::string Launch::Batch() const {
  std::ostringstream batch;
  const std::string results = std::string(1, Drive()) + ":\\RESULTS\\";
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (!runs_[i]) continue;
    const RunSetup& run = *runs_[i];
    const std::string name = RunName(static_cast<int>(i));
    batch << "RESULT " << results << name << ".RES\n";
    batch << "DIR " << WindowsFolder(static_cast<int>(i))
          << (run.directory.empty() ? "" : "\\" + run.directory) << "\n";
    for (const std::string& string : run.environment) batch << "ENV " << string << "\n";
    if (run.cellAttribute) batch << "ATTR " << Hex(*run.cellAttribute) << "\n";
    batch << "CODEPAGE " << run.codePage << "\n";
    if (run.ctrlCAtRow > 0) batch << "CTRLC " << run.ctrlCAtRow << "\n";
    if (run.pipe) batch << "PIPE " << results << name << ".OUT\n";
    if (run.errorPipe) batch << "ERRPIPE " << results << name << ".ERR\n";
    batch << "START " << run.command << "\n";
  }
  return batch.str();
}

// How often a batch runs when the runner could not write a result.
constexpr int kBatchAttempts = 2;

bool Launch::Start(std::chrono::milliseconds timeout) {
  log_.clear();
  std::ofstream(root_ / "BATCH.TXT", std::ios::binary | std::ios::trunc) << Batch();
  const fs::path logFile = root_ / "wine.log";
  const std::string runner = OnDriveZ(root_ / "RUNNER.EXE");
  const std::string inside = "stty rows " + std::to_string(dosrun::kRows) + " cols " +
                             std::to_string(dosrun::kColumns) + "; exec " + wine_.loader.string() +
                             " '" + runner + "' '" + OnDriveZ(root_ / "BATCH.TXT") + "'";
  const auto begin = std::chrono::steady_clock::now();
  const auto left = [&] {
    return std::max(std::chrono::milliseconds(1),
                    timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - begin));
  };
  // A server that a killed batch left behind goes first. The new one stays for the whole batch;
  // the services that the first program starts get no stream of the caller's, which they would
  // hold open as long as they live.
  bool ended = false;
  int status = -1;
  for (int attempt = 0; attempt < kBatchAttempts; ++attempt) {
    Execute(wine_, {{wine_.server.string(), "-k"}}, left());
    ended = Execute(wine_, {{wine_.server.string(), "-p"}}, left()) == 0;
    ended = ended && Execute(wine_, {{wine_.loader.string(), runner}}, left()) == 2;
    status =
        ended ? Execute(wine_, {{"/usr/bin/script", "-qfec", inside, "/dev/null"}, logFile}, left())
              : -1;
    Execute(wine_, {{wine_.server.string(), "-k"}}, std::chrono::seconds(30));
    // On a loaded machine Wine's console now and then fails the runner's own calls after a run
    // (its result is then not written, and the runner ends with 1): the whole batch goes again,
    // once, with none of the first one's results left, and the log says so.
    if (!ended || status != 1 || attempt + 1 == kBatchAttempts) break;
    log_ += ReadText(logFile) + "\nthe runner ended with 1: the batch runs again\n";
    for (const fs::directory_entry& result : fs::directory_iterator(root_ / "RESULTS"))
      fs::remove_all(result.path());
  }
  elapsed_ = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);
  log_ += ReadText(logFile);

  results_.assign(runs_.size(), dosrun::Result{});
  outputs_.assign(runs_.size(), std::string());
  errorOutputs_.assign(runs_.size(), std::string());
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (!runs_[i]) continue;
    const fs::path base = root_ / "RESULTS" / RunName(static_cast<int>(i));
    results_[i] = dosrun::ReadResult(base.string() + ".RES");
    if (!results_[i].written) log_ += "\nno result of " + RunName(static_cast<int>(i));
    if (runs_[i]->pipe) outputs_[i] = ReadText(base.string() + ".OUT");
    if (runs_[i]->errorPipe) errorOutputs_[i] = ReadText(base.string() + ".ERR");
  }
  if (!ended || status < 0) {
    log_ += "\nWine could not be started, or the batch did not end within " +
            std::to_string(timeout.count()) + " ms";
    return false;
  }
  if (status != 0) {
    log_ += "\nthe runner ended with " + std::to_string(status);
    return false;
  }
  return true;
}

}  // namespace winrun
