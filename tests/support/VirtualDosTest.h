// The GoogleTest fixture for tests that run on the virtual DOS machine: a fresh machine per test
// (current for the boundary calls), and a way to run program code to its end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/virtual/Machine.h"

namespace vdos {

class VirtualDosTest : public ::testing::Test {
 protected:
  // Runs program code on the machine and returns its exit code; a program that returns instead
  // of ending through the program exit fails the test (and gives kReturnedWithoutExit).
  int Run(const std::function<void()>& program) {
    int code = RunProgram(program);
    if (code == kReturnedWithoutExit) ADD_FAILURE() << "the program returned without ending";
    return code;
  }

  // Row `row` (1-based) without its trailing blanks.
  std::string Row(int row) const { return machine.RowText(row); }

  Machine machine;
};

}  // namespace vdos
