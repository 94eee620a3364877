// The report block of one sibling file, in two colours, with its warning tone.
#pragma once

#include <cstdint>

#include "run/Target.h"

namespace run {

inline constexpr std::uint16_t AlertFrequency = 1175;  // Hz
inline constexpr std::uint16_t AlertDuration = 65;     // ms

// Prints the block of the record as it is at the call (the record is taken by value) and sounds
// AlertTone once when the file is missing or fails a level. Leaves the attribute at 14.
void ReportTarget(TargetFile target);

// The speaker at AlertFrequency for AlertDuration, then silent.
void AlertTone();

}  // namespace run
