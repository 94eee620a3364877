// The fixture of the file-access tests: the program's start-up up to InstallLatch, then the code
// under test, then the program exit; and the lines the console wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fileaccess/CheckedFile.h"
#include "fileaccess/Latch.h"
#include "platform/BlockFile.h"
#include "platform/Console.h"
#include "platform/Runtime.h"
#include "tests/support/VirtualDosTest.h"

namespace fileaccess {

// FileStatus in test messages: both bytes by name.
inline void PrintTo(const FileStatus& status, std::ostream* out) {
  *out << "FileStatus{critical " << int{status.CriticalIndex()} << ", io " << int{status.IoResult()}
       << "}";
}

}  // namespace fileaccess

namespace fileaccess_test {

class FileAccessTest : public vdos::VirtualDosTest {
 protected:
  // On the fixture's machine: starts the runtime and the console kit, runs `beforeLatch`, installs
  // the latch, runs `body` and ends the program with `exitCode` (unless `body` ended it first).
  // Returns the exit code.
  int RunLatched(
      const std::function<void()>& body, std::uint8_t exitCode = 0,
      const std::function<void()>& beforeLatch = [] {}) {
    return Run([&] {
      runtime::Start();
      console::Start();
      beforeLatch();
      fileaccess::InstallLatch();
      machine.ClearConsoleLog();
      body();
      runtime::Exit(exitCode);
    });
  }

  // The machine's console output since the latch was installed, split at the line ends;
  // text after the last line end is a line of its own. Trailing blanks are kept.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (const vdos::ConsoleEvent& event : machine.ConsoleLog()) {
      if (event.kind == vdos::ConsoleEvent::Kind::kText) {
        line += event.text;
        open = true;
      } else if (event.kind == vdos::ConsoleEvent::Kind::kEndLine) {
        lines.push_back(line);
        line.clear();
        open = false;
      }
    }
    if (open) lines.push_back(line);
    return lines;
  }

  // The six lines of the file-access error report.
  static std::vector<std::string> Report(const std::string& message, const std::string& dosLine,
                                         const std::string& ioLine) {
    return {"", "A file access error has occured!", message, "", dosLine, ioLine};
  }
};

}  // namespace fileaccess_test
