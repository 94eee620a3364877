// The verification run: the self-check, the banner and the three sibling files.
#pragma once

#include "run/Target.h"

namespace run {

// The four records, static for the whole run, as they are now: the program's own file and the
// sibling file `index` of the target table (0 to 2).
const TargetFile& SelfRecord();
const TargetFile& SiblingRecord(int index);

// Runs from the self-check to the last report block and ends the program with exit code 0, 1
// (the self-check refused) or 5 (a file operation failed). Never returns.
[[noreturn]] void VerificationRun();

}  // namespace run
