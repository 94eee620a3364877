// The critical-error latch: LatchHandler notes the latest critical error, ReadFileStatus joins it
// with the file layer's I/O status, LatchExit puts the earlier INT 24h vector back.
#include "fileaccess/Latch.h"

#include "platform/BlockFile.h"

namespace fileaccess {

namespace {

// The latch state: written by InstallLatch, LatchHandler, ReadFileStatus and the vector restore.
LatchState state;

// Critical-error code 0 (write-protect violation) travels as this index, so that a high byte of
// 0 keeps meaning "no critical error".
constexpr std::uint8_t kWriteProtectIndex = 13;

}  // namespace

const LatchState& Latch() {
  return state;
}

void InstallLatch() {
  state.SavedCriticalVector = dos::GetVector(dos::kCriticalErrorInterrupt);
  state.Dos3OrLater = dos::FailsOnCriticalErrors(dos::GetVersion()) ? 1 : 0;
  dos::SetVector(dos::kCriticalErrorInterrupt, dos::VectorOf(LatchHandler));
  state.Latched = 0;
  state.LatchedCode = 0;
  state.SavedExitStep = runtime::ExitHead();
  runtime::SetExitHead(LatchExit);
}

// Runs inside DOS: it touches the latch state alone, makes no DOS call and answers at once. The
// flags and drive in AX and the high byte of DI are not looked at.
std::uint8_t LatchHandler(std::uint16_t /*ax*/, std::uint16_t di) {
  state.Latched = 1;
  state.LatchedCode = static_cast<std::uint8_t>(di & 0xFF);
  return state.Dos3OrLater == 1 ? dos::kCriticalFail : dos::kCriticalIgnore;
}

FileStatus ReadFileStatus() {
  FileStatus status = FileStatus::FromIoStatus(filelayer::TakeIoStatus());
  if (state.Latched == 1) {
    const std::uint8_t index = state.LatchedCode == 0 ? kWriteProtectIndex : state.LatchedCode;
    status = status.WithCriticalIndex(index);
    state.LatchedCode = 0;
    state.Latched = 0;
  }
  return status;
}

void RestoreCriticalVector(bool fromProgramStart) {
  dos::SetVector(dos::kCriticalErrorInterrupt,
                 fromProgramStart ? runtime::StartVector(dos::kCriticalErrorInterrupt)
                                  : state.SavedCriticalVector);
  // LatchedCode keeps its value: it is only read while Latched is 1.
  state.Latched = 0;
}

void LatchExit() {
  runtime::SetExitHead(state.SavedExitStep);
  RestoreCriticalVector(false);
}

}  // namespace fileaccess
