// The program's entry on the POSIX host: the DOS environment block is built from the host's
// environment, then the program runs; it ends through dos::Terminate and never returns here.
#include "platform/posix/Host.h"
#include "run/Program.h"
#ifdef VARNHOLT_CARRYLESS_CRC16
#include "checksum/x86_64/CarrylessCrc16.h"
#endif

extern char** environ;

int main(int, char**) {
  posix::CatchSignals();
#ifdef VARNHOLT_CARRYLESS_CRC16
  // Crc16 takes the carry-less path where the processor has it (what the C library found at
  // start-up, or one CPUID).
  checksum::ChooseCrc16();
#endif
  posix::StartHost(environ);
  run::ProgramMain();
}
