// The virtual DOS machine's memory for the program: the environment block and the heap's
// blocks, acting on the current machine.
#include <memory>
#include <string>

#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/virtual/State.h"

namespace vdos {

// The environment block as DOS lays it out: each string NUL-ended, a NUL after the last (the
// empty string that ends the list), and from DOS 3.0 on a count word 1 and the program's full
// path, NUL-ended. The block is allocated with exactly its length, so that a scan past its end
// is caught.
void MachineState::BuildEnvironment() {
  std::string bytes;
  if (environmentExact) {
    bytes = *environmentExact;
  } else {
    for (const std::string& s : environmentStrings) {
      bytes += s;
      bytes.push_back('\0');
    }
    bytes.push_back('\0');
    if (version.major >= 3) {
      bytes.push_back('\x01');
      bytes.push_back('\0');
      bytes += programPath;
      bytes.push_back('\0');
    }
  }
  environmentBlock = std::make_unique<ExactBlock>(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i)
    environmentBlock->Bytes()[i] = static_cast<std::uint8_t>(bytes[i]);
  environmentBuilt = true;
}

}  // namespace vdos

namespace dos {

EnvironmentBlock Environment() {
  vdos::MachineState& s = vdos::CurrentState();
  if (!s.environmentBuilt) s.BuildEnvironment();
  return EnvironmentBlock{s.environmentBlock->Bytes(),
                          static_cast<std::uint16_t>(s.environmentBlock->Length())};
}

}  // namespace dos

namespace backend {

// Each block is allocated with exactly the size asked for, so that an overrun of it is caught;
// a request is served while the served blocks together stay within the capacity.
void* HeapTake(std::uint16_t size) {
  vdos::MachineState& s = vdos::CurrentState();
  bool served = s.heapInUse + size <= s.heapCapacity;
  s.heapRequests.push_back(vdos::HeapRequest{size, served});
  if (!served) return nullptr;
  s.heapBlocks.push_back(std::make_unique<vdos::ExactBlock>(size));
  s.heapInUse += size;
  return s.heapBlocks.back()->Bytes();
}

}  // namespace backend
