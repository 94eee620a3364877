// The virtual DOS machine's critical-error path and call bookkeeping: call counters and injected
// faults, the INT 24h dispatch of critical errors, the disks that meet them, and the names the
// call log gives.
#include "platform/virtual/Service.h"

namespace vdos {

dos::CriticalRoutine MachineState::RoutineAt(dos::InterruptVector vector) const {
  if (vector.segment != kRoutineSegment || vector.offset < kRoutineOffsetBase) return nullptr;
  std::uint16_t step = static_cast<std::uint16_t>(vector.offset - kRoutineOffsetBase);
  if (step % 0x10 != 0 || step / 0x10 >= routines.size()) return nullptr;
  return routines[step / 0x10];
}

Fault MachineState::Enter(Service service) {
  ++calls[static_cast<std::size_t>(service)];
  Fault fault;
  bool fired = false;
  for (auto it = injections.begin(); it != injections.end();) {
    if (it->service != service) {
      ++it;
      continue;
    }
    if (--it->remaining > 0) {
      ++it;
      continue;
    }
    if (!fired) {
      fired = true;
      fault.fail = !it->critical;
      fault.critical = it->critical;
      fault.error = it->value;
      fault.code = static_cast<std::uint8_t>(it->value);
    }
    it = injections.erase(it);
  }
  return fault;
}

// DOS's critical-error call: AH the flags (bit 0 a write, bits 1-2 the area: 0 DOS, 1 FAT,
// 2 directory, 3 data; from DOS 3.0 on bits 3-5 say that fail, retry and ignore are allowed),
// AL the drive (0 = A), DI the code in its low byte. The answer in AL: 0 ignore, the call goes
// on; 1 retry, the operation is tried again, and since the fault stays, after dos::kCriticalRetries
// retries the machine acts as on fail; 3 fail, the call returns DOS error 83 ("fail on INT
// 24h"; Machine.h says why every call gives 83); 2 abort would end the program in DOS, but the
// program never answers it, so the machine takes it as fail too (as any other value). A slot
// holding DOS's own handler (or any vector that maps to no registered routine) has no user to
// ask and fails the call.
bool MachineState::Critical(Service service, std::uint8_t drive, std::uint8_t code,
                            std::uint8_t area, bool writing) {
  const std::uint8_t flags = dos::CriticalFlags(version, area, writing);
  std::uint16_t ax = static_cast<std::uint16_t>((flags << 8) | drive);
  std::uint16_t di = static_cast<std::uint16_t>((kCriticalDiHighByte << 8) | code);
  for (int attempt = 0;; ++attempt) {
    dos::InterruptVector vector = vectors[dos::kCriticalErrorInterrupt];
    dos::CriticalRoutine routine = RoutineAt(vector);
    std::uint8_t answer = routine != nullptr ? routine(ax, di) : dos::kCriticalFail;
    criticalCalls.push_back(
        CriticalCall{service, code, drive, ax, di, answer, vector, routine == nullptr});
    if (answer == dos::kCriticalIgnore) return true;
    if (answer == dos::kCriticalRetry && attempt < dos::kCriticalRetries) continue;
    return false;
  }
}

std::uint16_t Injected(MachineState& s, Service service, std::uint8_t drive, std::uint8_t area,
                       bool writing) {
  Fault fault = s.Enter(service);
  if (fault.fail) return fault.error;
  if (fault.critical && !s.Critical(service, drive, fault.code, area, writing))
    return dos::kFailOnCriticalError;
  return 0;
}

Access TouchDisk(MachineState& s, Service service, std::uint8_t drive, std::uint8_t area) {
  if (s.drives[drive].state != DriveState::kNotReady) return Access::kGoOn;
  return s.Critical(service, drive, kDriveNotReady, area, false) ? Access::kEmpty : Access::kFail;
}

Access ChangeDisk(MachineState& s, Service service, std::uint8_t drive) {
  if (s.drives[drive].state != DriveState::kWriteProtected) return Access::kGoOn;
  return s.Critical(service, drive, kWriteProtect, dos::kAreaDirectory, true) ? Access::kEmpty
                                                                              : Access::kFail;
}

std::string NameEntry(const char* name) {
  return MachineState::FullName(CurrentState().Parse(name));
}

std::uint16_t NameAttributes(const char* name) {
  const MachineState& s = CurrentState();
  const ParsedName parsed = s.Parse(name);
  if (parsed.error != 0 || parsed.empty) return 0;
  const std::shared_ptr<Node> node = s.Find(parsed);
  return node != nullptr ? node->attributes : 0;
}

std::string HandleEntry(std::uint16_t handle) {
  OpenFile* file = CurrentState().FileOf(handle);
  return file != nullptr ? file->name : std::string();
}

}  // namespace vdos
