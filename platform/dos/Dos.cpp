// The DOS services on real DOS: each wrapper issues the one INT 21h function it names and turns
// a set carry flag into the DOS error code from AX.
//
// All names and buffers are near pointers of the data segment, which is DS for every call. The
// registers each call may change are listed as clobbers, beyond those that carry its results.
#include "platform/Dos.h"
#include "platform/DosCalls.h"

#include "platform/dos/DosBackend.h"
#include "platform/dos/RealMode.h"

namespace {

using realmode::PeekByte;
using realmode::PeekWord;

// The critical-error entries: the start-up code holds one small stub per slot (DosCriticalStub0
// and on, kCriticalStubSize bytes apart), which DOS enters through INT 24h. The stub saves every
// register, loads the program's DS, moves to the private critical-error stack and calls
// DosCriticalDispatch with its slot, AX and DI; the answer goes back to DOS in AL.
constexpr int kCriticalSlots = 4;
constexpr std::uint16_t kCriticalStubSize = 4;
dos::CriticalRoutine criticalRoutines[kCriticalSlots] = {};

// The copy of the environment block in the data segment, made by the start-up step.
dos::EnvironmentBlock environmentCopy;

}  // namespace

extern "C" {
void DosCriticalStub0();
std::uint16_t dosPspSegment = 0;

// Called by the stubs on the private critical-error stack, with the arguments on the stack
// whatever register convention the rest of the program is built with.
[[gnu::regparm(0), gnu::used]] std::uint32_t DosCriticalDispatch(std::uint32_t slot,
                                                                 std::uint32_t ax,
                                                                 std::uint32_t di) {
  dos::CriticalRoutine routine = slot < kCriticalSlots ? criticalRoutines[slot] : nullptr;
  if (routine == nullptr) return dos::kCriticalFail;
  return routine(static_cast<std::uint16_t>(ax), static_cast<std::uint16_t>(di));
}
}

namespace dosbackend {

std::uint16_t CopyEnvironment(std::uint8_t* into, std::uint16_t room) {
  const std::uint16_t segment = PeekWord(dosPspSegment, 0x2C);
  std::uint32_t bound = 0;
  if (segment != 0) {
    // The memory control block in the paragraph before the block: 'M' or 'Z', then its owner,
    // then its size in paragraphs. Without one, the block is taken to be DOS's largest (32 KiB).
    const std::uint8_t kind = PeekByte(static_cast<std::uint16_t>(segment - 1), 0);
    bound = (kind == 'M' || kind == 'Z')
                ? static_cast<std::uint32_t>(PeekWord(static_cast<std::uint16_t>(segment - 1), 3))
                      << 4
                : 0x8000;
  }
  if (bound > room) bound = room;
  std::uint16_t length = 0;
  // The strings end at an empty one: a NUL at the start or right after another NUL.
  bool ended = false;
  while (length < bound && !ended) {
    const std::uint8_t byte = PeekByte(segment, length);
    into[length] = byte;
    ended = byte == 0 && (length == 0 || into[length - 1] == 0);
    ++length;
  }
  // The count word and, on DOS 3.0 or later, the path with its NUL.
  for (std::uint16_t i = 0; i < 2 && length < bound; ++i, ++length)
    into[length] = PeekByte(segment, length);
  bool pathEnded = false;
  while (length < bound && !pathEnded) {
    const std::uint8_t byte = PeekByte(segment, length);
    into[length++] = byte;
    pathEnded = byte == 0;
  }
  environmentCopy = dos::EnvironmentBlock{into, length};
  return length;
}

#ifdef VARNHOLT_DOS_STACK_PROBE
namespace {
std::uint16_t (*probeBufferSize)() = nullptr;
}

void ProbeReportsBufferSize(std::uint16_t (*bufferSize)()) {
  probeBufferSize = bufferSize;
}

// "stack NNNNN critical NNNNN buffer NNNNN" (the work buffer's size) and CR LF into STACK.TXT in
// the current directory (AH=3Ch, AH=40h, AH=3Eh), so that it is there however the program was
// started.
void ReportStackDepth() {
  ShortString<48> line;
  line.Append("stack ");
  line.AppendDecimal(MainStackUsed());
  line.Append(" critical ");
  line.AppendDecimal(CriticalStackUsed());
  line.Append(" buffer ");
  line.AppendDecimal(probeBufferSize != nullptr ? probeBufferSize() : 0);
  line.Append("\r\n");
  std::uint16_t handle = 0;
  if (dos::CreateHandle("STACK.TXT", 0, handle) != 0) return;
  std::uint16_t ax = dos::function::kWrite << 8;
  const std::uint16_t count = line.Length();
  asm volatile("int $0x21" : "+a"(ax) : "b"(handle), "c"(count), "d"(line.Data()) : "memory", "cc");
  dos::CloseHandle(handle);
}
#endif

}  // namespace dosbackend

namespace dos {

InterruptVector GetVector(std::uint8_t number) {
  // AH=35h, AL number -> ES:BX. ES is the data segment for compiled code: kept and put back.
  std::uint16_t ax = static_cast<std::uint16_t>(function::kGetVector << 8 | number);
  std::uint16_t offset;
  std::uint16_t segment;
  asm volatile(
      "pushw %%es\n\t"
      "int $0x21\n\t"
      "movw %%es, %1\n\t"
      "popw %%es"
      : "=b"(offset), "=r"(segment), "+a"(ax)
      :
      : "cc", "memory");
  return InterruptVector{offset, segment};
}

void SetVector(std::uint8_t number, InterruptVector vector) {
  // AH=25h, AL number, DS:DX the vector. DS is put back before anything reads memory.
  std::uint16_t ax = static_cast<std::uint16_t>(function::kSetVector << 8 | number);
  asm volatile(
      "pushw %%ds\n\t"
      "movw %w2, %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "+a"(ax)
      : "d"(vector.offset), "r"(vector.segment)
      : "cc", "memory");
}

// A routine gets a slot of its own, so that each routine has its own vector; a routine that
// already has one keeps it. With every slot taken, the last slot is given to the new routine.
InterruptVector VectorOf(CriticalRoutine routine) {
  int slot = 0;
  while (slot < kCriticalSlots - 1 && criticalRoutines[slot] != nullptr &&
         criticalRoutines[slot] != routine)
    ++slot;
  criticalRoutines[slot] = routine;
  const std::uint16_t stubs = realmode::OffsetOf(reinterpret_cast<const void*>(&DosCriticalStub0));
  return InterruptVector{static_cast<std::uint16_t>(stubs + slot * kCriticalStubSize),
                         realmode::CodeSegment()};
}

Version GetVersion() {
  // AH=30h -> AL major, AH minor; BX and CX carry the OEM and serial number.
  std::uint16_t ax = function::kVersion << 8;
  asm volatile("int $0x21" : "+a"(ax) : : "bx", "cx", "cc");
  return Version{static_cast<std::uint8_t>(ax & 0xFF), static_cast<std::uint8_t>(ax >> 8)};
}

std::uint16_t GetAttributes(const char* name, std::uint16_t& attributes) {
  // AX=4300h, DS:DX name -> CX attributes; carry: AX error.
  std::uint16_t ax = function::kAttributes << 8;
  std::uint16_t cx = 0;
  bool failed;
  asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+c"(cx) : "d"(name) : "memory");
  attributes = failed ? 0 : cx;
  return failed ? ax : 0;
}

std::uint16_t SetAttributes(const char* name, std::uint16_t attributes) {
  // AX=4301h, DS:DX name, CX attributes; carry: AX error.
  std::uint16_t ax = function::kAttributes << 8 | function::kSetting;
  bool failed;
  asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax) : "c"(attributes), "d"(name) : "memory");
  return failed ? ax : 0;
}

std::uint16_t GetHandleStamp(std::uint16_t handle, std::uint16_t& time, std::uint16_t& date) {
  // AX=5700h, BX handle -> CX time, DX date; carry: AX error.
  std::uint16_t ax = function::kStamp << 8;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  bool failed;
  asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+c"(cx), "+d"(dx) : "b"(handle));
  time = failed ? 0 : cx;
  date = failed ? 0 : dx;
  return failed ? ax : 0;
}

std::uint8_t CurrentDrive() {
  // AH=19h -> AL the default drive, 0 = A.
  std::uint16_t ax = function::kCurrentDisk << 8;
  asm volatile("int $0x21" : "+a"(ax) : : "cc");
  return static_cast<std::uint8_t>(ax & 0xFF);
}

std::uint16_t GetCurrentDirectory(std::uint8_t drive, DirectoryBuffer& path) {
  // AH=47h, DL drive, DS:SI 64-byte buffer; carry: AX error (AX may change on success too).
  std::uint16_t ax = function::kCurrentDirectory << 8;
  bool failed;
  path[0] = '\0';
  asm volatile("int $0x21"
               : "=@ccc"(failed), "+a"(ax)
               : "d"(static_cast<std::uint16_t>(drive)), "S"(path)
               : "memory");
  if (failed) path[0] = '\0';
  return failed ? ax : 0;
}

std::uint16_t OpenHandle(const char* name, std::uint8_t accessMode, std::uint16_t& handle) {
  // AH=3Dh, AL mode, DS:DX name -> AX handle; carry: AX error.
  std::uint16_t ax = static_cast<std::uint16_t>(function::kOpen << 8 | accessMode);
  bool failed;
  asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax) : "d"(name) : "cx", "memory");
  handle = failed ? 0 : ax;
  return failed ? ax : 0;
}

std::uint16_t CreateHandle(const char* name, std::uint16_t attributes, std::uint16_t& handle) {
  // AH=3Ch, CX attributes, DS:DX name -> AX handle; carry: AX error.
  std::uint16_t ax = function::kCreate << 8;
  bool failed;
  asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax) : "c"(attributes), "d"(name) : "memory");
  handle = failed ? 0 : ax;
  return failed ? ax : 0;
}

std::uint16_t ReadHandle(std::uint16_t handle, void* buffer, std::uint16_t count,
                         std::uint16_t& bytesRead) {
  // AH=3Fh, BX handle, CX count, DS:DX buffer -> AX bytes read; carry: AX error.
  std::uint16_t ax = function::kRead << 8;
  bool failed;
  asm volatile("int $0x21"
               : "=@ccc"(failed), "+a"(ax)
               : "b"(handle), "c"(count), "d"(buffer)
               : "memory");
  bytesRead = failed ? 0 : ax;
  return failed ? ax : 0;
}

std::uint16_t SeekHandle(std::uint16_t handle, std::int32_t offset, std::uint8_t origin,
                         std::uint32_t& position) {
  // AH=42h, AL origin, BX handle, CX:DX offset -> DX:AX position; carry: AX error.
  std::uint16_t ax = static_cast<std::uint16_t>(function::kSeek << 8 | origin);
  std::uint16_t dx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) & 0xFFFF);
  const std::uint16_t cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) >> 16);
  bool failed;
  asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+d"(dx) : "b"(handle), "c"(cx));
  position = failed ? 0 : (static_cast<std::uint32_t>(dx) << 16 | ax);
  return failed ? ax : 0;
}

std::uint16_t CloseHandle(std::uint16_t handle) {
  // AH=3Eh, BX handle; carry: AX error (AX may change on success too).
  std::uint16_t ax = function::kClose << 8;
  bool failed;
  asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax) : "b"(handle));
  return failed ? ax : 0;
}

EnvironmentBlock Environment() {
  return environmentCopy;
}

void Terminate(std::uint8_t exitCode) {
#ifdef VARNHOLT_DOS_STACK_PROBE
  dosbackend::ReportStackDepth();
#endif
  // AH=4Ch, AL exit code. Does not return.
  asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(function::kExit << 8 | exitCode)));
  __builtin_unreachable();
}

}  // namespace dos
