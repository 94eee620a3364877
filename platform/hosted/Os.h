// What a backend that runs the program as a host program provides to platform/hosted/, besides
// the DOS calls that depend on its system (the drives and the current directory: CurrentDrive,
// GetCurrentDirectory, Environment, Terminate) and the console kit. platform/hosted/ supplies the
// rest of the DOS services (the vectors and the critical-error dispatch, the lookup of names and
// the calls on them, the handles' reads, seeks, stamps and closes, the create that a hosted run
// always refuses), the heap and the per-run reset, the run's view of the host (View.h), the
// environment block (Environment.h), the code page 437 form of names (CodePage437.h), the DOS
// stamp of a local time (LocalStamp.h) and the lines of the run's own failures (Failures.h). Each
// function here is the backend's, found at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hosted/Critical.h"
#include "platform/hosted/View.h"

namespace hosted::os {

// The host path that the DOS name `name` stands for, before the backend's rules for names
// (FindEntry), and the key of its answer in the view (View::answers; empty when there is none, and
// the answer is not kept). Returns 0, or the DOS error of a name that leads to no host path.
// A name whose path would not fit the host's paths leads to none (3, path not found).
std::uint16_t PathOfName(const char* name, Text& path, Text& key);

// The entry that `path`, the host path of a DOS name, leads to (symbolic links followed), by the
// backend's rules for names (the host's letter case, the entry that a placeholder stands for) in
// the run's view: `path` becomes the host path of the entry found. The entry's error is the
// host's. Asked again, with `path` as it was left, when a critical error is retried.
HostEntry FindEntry(Text& path);

// What the host says of `path`, a symbolic link followed or not: its kind, identity, size and
// DOS attributes, or the host's error. The view asks each path once a run (EntryOf).
HostEntry AskHost(const Text& path, bool follow);

// Whether the host's `error` is a device-level error (a critical error on DOS), which no cached
// answer may stand for.
bool IsDeviceError(int error);

// Opens the regular file at `path` for reading and says what the open found (its identity, its
// version and its time of the last change). Returns 0, or the DOS error (after the critical-error
// dispatch of a device-level error, which the backend does with the path at hand).
std::uint16_t OpenFile(const char* path, OpenedFile& opened);

// What the host says now of the version of the file open on `descriptor`, as OpenFile gave it:
// 0, or the host's error.
int VersionOf(Descriptor descriptor, FileVersion& version);

// One read of up to `count` bytes at `offset`: 0 with `got` (0 at the end of the file), or the
// host's error. An interrupted call is repeated by the backend.
int ReadAt(Descriptor descriptor, void* into, std::uint16_t count, std::int64_t offset,
           std::uint16_t& got);

// Closes a descriptor: 0, or the host's error (the descriptor is gone either way).
int CloseFile(Descriptor descriptor);

// What a DOS call does after its host call failed with the host's `error` (the `attempt`-th try,
// from 0): the DOS error of an ordinary error, the critical-error dispatch (OutcomeOfCriticalError)
// of a device-level one. `path`, when given, is the host path that a lookup asked for: where the
// host's error does not tell a name missing from its folder from a missing folder, the path does.
Outcome OutcomeOfError(int error, bool reading, bool writing, int attempt,
                       const Text* path = nullptr);

// A host time of the last change (OpenedFile::modified) as the DOS time and date words.
void StampOf(std::int64_t modified, std::uint16_t& time, std::uint16_t& date);

// A block of `bytes` bytes of fresh memory for the run's memory (hosted/Memory.h), aligned to 16
// bytes; null when the host gives none. GiveMemory gives back a block TakeMemory gave.
void* TakeMemory(std::size_t bytes);
void GiveMemory(void* block, std::size_t bytes);

// Ends the run with `line` (the run's own failure, hosted/Failures.h, in UTF-8) on the standard
// error after the console's end, and the exit code runtime::kFileAccessExit.
[[noreturn]] void Refuse(std::string_view line);

}  // namespace hosted::os
