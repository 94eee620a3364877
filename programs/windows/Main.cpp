// The program's entry on Windows: the console's critical-error boxes off and the environment
// taken, then the program runs; it ends through dos::Terminate and never returns here.
#include "platform/windows/Win32.h"
#include "run/Program.h"

int main() {
  windows::StartWindows();
  run::ProgramMain();
}
