// The verification run: the self-check, the banner and the sibling files of the target table.
#pragma once

#include "run/Target.h"

namespace run {

// The record of sibling file `index` of the target table, static for the whole run, as it is now.
const TargetFile& SiblingRecord(int index);

// Runs from the self-check to the last report block and ends the program with exit code 0, 1
// (the self-check refused) or 5 (a file operation failed). Never returns.
[[noreturn]] void VerificationRun();

}  // namespace run
