// Shared set-up of the run's unit tests: the program's start-up steps on the virtual machine,
// so that a test can run one inspection or pass the way the verification run does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "fileaccess/Latch.h"
#include "lookup/SearchPath.h"
#include "platform/Console.h"
#include "platform/Runtime.h"
#include "run/Program.h"
#include "tests/support/VirtualDosTest.h"
#include "tools/common/XorShift.h"

namespace runtest {

inline constexpr std::uint8_t kReachedTheEnd = 77;

class RunTest : public vdos::VirtualDosTest {
 protected:
  // Runs `body` after the program's start-up (loaded state, runtime, kit, latch, status hook)
  // and ends it with exit code kReachedTheEnd when `body` returns; returns the exit code.
  int RunAfterStartUp(const std::function<void()>& body) {
    return Run([&] {
      run::LoadProgramState();
      runtime::Start();
      console::Start();
      fileaccess::InstallLatch();
      lookup::ClearStatusHook();
      body();
      runtime::Exit(kReachedTheEnd);
    });
  }

  // Deterministic bytes that differ from file to file.
  static std::string Bytes(std::size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    toolfiles::XorShift generator(seed * 2654435761u + 1);
    for (char& c : bytes) c = static_cast<char>(generator.NextByte());
    return bytes;
  }
};

}  // namespace runtest
