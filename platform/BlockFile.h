// The file layer: files read and written in blocks of records over DOS handles.
//
// No operation reports an error itself. A failing operation records its error code as the
// pending I/O status, which TakeIoStatus hands back and resets; an operation that succeeds
// leaves the pending status as it was. The codes are the DOS error code of the call that failed,
// or one of the layer's own: 100 a short read whose count was not asked for, 102 an open without
// a bound name, 103 a file that is not open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Capacity.h"
#include "platform/ShortString.h"

namespace filelayer {

inline constexpr std::uint16_t kShortRead = 100;
inline constexpr std::uint16_t kNotAssigned = 102;
inline constexpr std::uint16_t kNotOpen = 103;

inline constexpr std::uint8_t kReadOnlyMode = 0;
inline constexpr std::uint8_t kReadWriteMode = 2;

// One file of the layer: its bound name (at most capacity::kBoundName characters, 79 on DOS,
// passed to DOS NUL-terminated), its DOS handle while open, and its record size. Owned by the
// routine that opens it. `fits` is false when the name it was bound to was longer than the room:
// such a name is not kept, and no cut form of it is ever opened.
using BoundName = ShortString<capacity::kBoundName>;
struct BlockFile {
  BoundName name;
  bool bound = false;
  bool fits = true;
  bool open = false;
  std::uint16_t handle = 0;
  std::uint16_t recordSize = 1;  // as the design has it; the program opens every file with 1
};

// Binds `file` to the name. Never fails; the file is left closed. A name longer than the bound
// name's room binds the file as BindUnfitName does.
void BindName(BlockFile& file, const char* chars, std::size_t count);
template <std::uint16_t N>
inline void BindName(BlockFile& file, const ShortString<N>& name) {
  BindName(file, name.Data(), name.Length());
}
// Binds `file` to a name that did not fit its caller's room: nothing of the name is kept, and an
// open or create fails with path not found (3), as DOS fails a name too long for it, without
// asking DOS.
void BindUnfitName(BlockFile& file);

// Opens the existing file with the current access mode (AH=3Dh), records of `recordSize` bytes.
void OpenExisting(BlockFile& file, std::uint16_t recordSize);
// Creates the file, or empties an existing one, with normal attributes (AH=3Ch): kept as the
// design has it for CheckedOpen's create, which no caller asks for.
void CreateFile(BlockFile& file, std::uint16_t recordSize);
// Reads up to `count` records at the current position. With `recordsRead` given, fewer records
// (at the end of the file) are no error; without it a short read records status 100.
void ReadBlock(BlockFile& file, void* buffer, std::uint16_t count, std::uint16_t* recordsRead);
// Moves the position to record `record` from the start; past the end is no error.
void SeekTo(BlockFile& file, std::int32_t record);
// The file's size in records (AX=4202h, then back to the old position); 0 on an error.
std::int32_t FileSize(BlockFile& file);
// Closes the file (AH=3Eh; the handles 0 to 4 of the standard devices are never closed).
void CloseFile(BlockFile& file);

// Whether the open file changed since its open found it (backend::ChangedWhileRead). A check that
// cannot be made answers true and records its error, as a failed read does; a file that is not
// open answers true and records 103.
bool ChangedWhileRead(const BlockFile& file);

// The open file's DOS handle, for calls the layer does not wrap (AX=5700h).
inline std::uint16_t HandleOf(const BlockFile& file) {
  return file.handle;
}

// The pending I/O status; the query resets it to 0.
std::uint16_t TakeIoStatus();

// The access mode that OpenExisting uses: 2 (read and write) from start-up, 0 read-only.
std::uint8_t AccessMode();
void SetAccessMode(std::uint8_t mode);

}  // namespace filelayer
