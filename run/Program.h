// The program: start-up in its fixed order, then the verification run. Never returns.
#pragma once

namespace run {

[[noreturn]] void ProgramMain();

}  // namespace run
