// The interrupt vector table of a hosted run and the dispatch of its critical errors.
#include "platform/hosted/Critical.h"

#include "platform/Dos.h"

namespace hosted {
namespace {

// The interrupt vector table. The vectors that the program finds at its start are distinct
// values that stand for DOS's own handlers; a vector made by VectorOf has kRoutineSegment and
// the routine's index as its offset.
struct VectorTable {
  dos::InterruptVector vectors[256];
  constexpr VectorTable() {
    for (int i = 0; i < 256; ++i) vectors[i] = {static_cast<std::uint16_t>(i * 4), 0xF000};
  }
};
constinit VectorTable vectorTable;
constexpr std::uint16_t kRoutineSegment = 0xC000;
constexpr int kRoutineSlots = 16;
dos::CriticalRoutine routines[kRoutineSlots] = {};
int routineCount = 0;

std::uint8_t CallCriticalRoutine(std::uint8_t code, std::uint8_t drive, bool writing) {
  dos::InterruptVector vector = vectorTable.vectors[dos::kCriticalErrorInterrupt];
  if (vector.segment != kRoutineSegment || vector.offset >= routineCount) return dos::kCriticalFail;
  // A hosted run's DOS is 5.0, its device errors on the data area.
  const std::uint8_t flags = dos::CriticalFlags(dos::GetVersion(), dos::kAreaData, writing);
  std::uint16_t ax = static_cast<std::uint16_t>(flags << 8 | drive);
  return routines[vector.offset](ax, code);
}

}  // namespace

Outcome OutcomeOfCriticalError(std::uint8_t code, std::uint8_t drive, bool writing, int attempt) {
  switch (CallCriticalRoutine(code, drive, writing)) {
    case dos::kCriticalIgnore:
      return {Outcome::kIgnore, 0};
    case dos::kCriticalRetry:
      if (attempt < dos::kCriticalRetries) return {Outcome::kRetry, 0};
      return {Outcome::kError, dos::kFailOnCriticalError};
    default:  // fail, and abort, which this program never answers
      return {Outcome::kError, dos::kFailOnCriticalError};
  }
}

}  // namespace hosted

namespace dos {

InterruptVector GetVector(std::uint8_t number) {
  return hosted::vectorTable.vectors[number];
}

void SetVector(std::uint8_t number, InterruptVector vector) {
  hosted::vectorTable.vectors[number] = vector;
}

InterruptVector VectorOf(CriticalRoutine routine) {
  int index = 0;
  while (index < hosted::routineCount && hosted::routines[index] != routine) ++index;
  if (index == hosted::routineCount && index < hosted::kRoutineSlots) {
    hosted::routines[index] = routine;
    ++hosted::routineCount;
  }
  // With every slot taken the vector maps to no routine, and a critical error fails the call.
  return {static_cast<std::uint16_t>(index < hosted::kRoutineSlots ? index : 0xFFFF),
          hosted::kRoutineSegment};
}

Version GetVersion() {
  return {5, 0};
}

}  // namespace dos
