// The runtime: start-up step, exit chain and program exit.
#include "platform/Runtime.h"

#include "platform/Backend.h"
#include "platform/Console.h"
#include "platform/common/Internal.h"

namespace runtime {
namespace {

ExitStep exitHead = nullptr;
dos::InterruptVector startCriticalVector;

// The runtime's own critical-error handler, in force from start-up until the program installs
// its own: it fails the DOS call at once, so that no prompt ever reaches the user.
std::uint8_t RuntimeCriticalHandler(std::uint16_t /*ax*/, std::uint16_t /*di*/) {
  return dos::kCriticalFail;
}

}  // namespace

void Start() {
  backend::RuntimeStarting();
  exitHead = nullptr;
  filelayer::ResetLayer();
  heap::ResetHook();
  startCriticalVector = dos::GetVector(dos::kCriticalErrorInterrupt);
  dos::SetVector(dos::kCriticalErrorInterrupt, dos::VectorOf(RuntimeCriticalHandler));
}

ExitStep ExitHead() {
  return exitHead;
}
void SetExitHead(ExitStep step) {
  exitHead = step;
}

dos::InterruptVector StartVector(std::uint8_t number) {
  if (number == dos::kCriticalErrorInterrupt) return startCriticalVector;
  return dos::GetVector(number);
}

void Exit(std::uint8_t exitCode) {
  while (exitHead != nullptr) {
    ExitStep step = exitHead;
    exitHead = nullptr;
    step();
  }
  dos::SetVector(dos::kCriticalErrorInterrupt, startCriticalVector);
  dos::Terminate(exitCode);
}

void RunTimeError(std::uint8_t code) {
  console::Write("Runtime error ");
  console::WriteUnsigned(code);
  console::EndLine();
  Exit(code);
}

}  // namespace runtime
