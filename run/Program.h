// The program: start-up in its fixed order, then the verification run. Never returns.
#pragma once

namespace run {

[[noreturn]] void ProgramMain();

// Every record and buffer of the run as a freshly loaded program has them: the four records empty,
// no work buffer and its largest size. DOS gives a program its static data once, when it loads
// it; ProgramMain calls this first, so that a process that runs the program again (the tests on
// the virtual machine, the fuzzers) starts each run from the same state.
void LoadProgramState();

}  // namespace run
