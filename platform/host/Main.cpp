// The program's entry on the POSIX host: the DOS environment block is built from the host's
// environment, then the program runs; it ends through dos::Terminate and never returns here.
#include <csignal>

#include "platform/host/Host.h"
#include "run/Program.h"
#ifdef VARNHOLT_CARRYLESS_CRC16
#include "checksum/x86_64/CarrylessCrc16.h"
#endif

extern char** environ;

int main(int, char**) {
  // A reader that goes away (a pipe to `head`) must not end the program with a signal: the
  // console drops what it cannot write, as a DOS console never fails.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef VARNHOLT_CARRYLESS_CRC16
  // One CPUID: Crc16 takes the carry-less path where the processor has it.
  ChooseCrc16();
#endif
  host::StartHost(environ);
  ProgramMain();
}
