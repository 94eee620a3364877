// A temporary folder of real host files for the host backend's tests, and small helpers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hosted/Environment.h"
#include "platform/hosted/View.h"
#include "platform/posix/Host.h"
#include "platform/posix/Mapping.h"
#include "tests/support/TempFolder.h"

namespace posixtest {

// The backend's texts as strings, for comparisons.
inline std::string DosName(std::string_view hostPath, hosted::DosFormKind* kind = nullptr) {
  hosted::PathText name;
  posix::DosNameOfHostPath(hostPath, name, kind);
  return std::string(name.View());
}
inline std::string PathValue(std::string_view hostValue) {
  hosted::ArenaText value(hosted::PathValueRoom(hostValue.size()));
  posix::DosPathValue(hostValue, value);
  return std::string(value.View());
}
inline std::vector<std::uint8_t> EnvironmentBlock(const char* const* strings,
                                                  std::string_view programPath) {
  static hosted::EnvironmentBytes block;
  posix::BuildEnvironmentBlock(strings, programPath, block);
  return std::vector<std::uint8_t>(block.bytes, block.bytes + block.length);
}

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempTree {
 public:
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // The DOS name of a path below the folder: C:\ and the host path with backslashes.
  std::string Dos(const std::string& relative) const {
    std::string name = DosName(root_);
    if (!relative.empty()) name += "\\" + relative;
    return name;
  }

  void File(const std::string& relative, const std::string& bytes = "", mode_t mode = 0644) const {
    std::string path = Path(relative);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) < 0) std::abort();
      ::close(fd);
    }
    ::chmod(path.c_str(), mode);
  }
  void Directory(const std::string& relative, mode_t mode = 0755) const {
    ::mkdir(Path(relative).c_str(), 0755);
    ::chmod(Path(relative).c_str(), mode);
  }

 private:
  testsupport::TempFolder folder_{"varnholt-host"};
  std::string root_ = folder_.Path().string();
};

// Changes the working directory for the scope of the object. The run's view keeps the current
// folder and the names it found for a run, in which the directory never changes: each change
// here starts a fresh view.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
    hosted::ResetView();
  }
  ~InDirectory() {
    std::filesystem::current_path(old_);
    hosted::ResetView();
  }

 private:
  std::filesystem::path old_;
};

// Sets an environment variable for the scope of the object (null: unset).
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (hadOld_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace posixtest
