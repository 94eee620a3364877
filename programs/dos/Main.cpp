// The program's entry on real DOS, called by the start-up code (Start.S) once the segments, the
// stack and the bss are set: the program's memory is started, then the program runs; it ends
// through dos::Terminate and never returns here.
#include "platform/dos/DosBackend.h"
#include "run/Program.h"
#ifdef VARNHOLT_DOS_STACK_PROBE
#include "run/Passes.h"
#endif

extern "C" [[noreturn, gnu::used]] void DosMain() {
  dosbackend::StartMemory();
#ifdef VARNHOLT_DOS_STACK_PROBE
  dosbackend::ProbeReportsBufferSize(run::WorkBufferSize);
#endif
  run::ProgramMain();
}
