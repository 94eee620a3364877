// The interrupt vectors of a hosted run and its critical errors: a DOS call whose host call met a
// device-level error calls the routine in the INT 24h slot, as DOS does, and goes on by its answer.
#pragma once

#include <cstdint>

namespace hosted {

// What a DOS call does after its host call failed.
struct Outcome {
  enum Kind { kError, kIgnore, kRetry };
  Kind kind = kError;
  std::uint16_t error = 0;  // for kError: the DOS error code the call returns
};

// After the `attempt`-th try (from 0) of a host call met the critical error `code` (0 to 12) on
// drive `drive` (0 = A): the routine in the INT 24h slot is called with AL the drive, AH the
// error flags (bit 0 a write) and the code in the low byte of DI; its answer 3 (fail) and 2
// (abort, which the program never gives) fail the call with DOS error 83, 0 lets the call go on
// as if nothing had happened, 1 retries up to dos::kCriticalRetries times and then fails. A vector
// in the slot that is no registered routine is DOS's own handler, which has no user to ask and
// fails.
Outcome OutcomeOfCriticalError(std::uint8_t code, std::uint8_t drive, bool writing, int attempt);

}  // namespace hosted
