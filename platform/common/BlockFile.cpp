// The file layer over the DOS handle services.
#include "platform/BlockFile.h"

#include "platform/Backend.h"
#include "platform/Dos.h"
#include "platform/common/Internal.h"

namespace filelayer {
namespace {

std::uint16_t pendingStatus = 0;
std::uint8_t accessMode = kReadWriteMode;

// The standard devices' handles (input, output, error, auxiliary, printer) stay open.
constexpr std::uint16_t kLastDeviceHandle = 4;

void Record(std::uint16_t error) {
  if (error != 0) pendingStatus = error;
}

bool CheckOpen(const BlockFile& file) {
  if (file.open) return true;
  Record(kNotOpen);
  return false;
}

template <typename OpenCall>
void OpenWith(BlockFile& file, std::uint16_t recordSize, OpenCall call) {
  if (!file.bound) {
    Record(kNotAssigned);
    return;
  }
  if (file.open) CloseFile(file);
  if (!file.fits) {
    Record(dos::kPathNotFound);
    return;
  }
  char name[BoundName::kMax + 1];
  file.name.CopyTerminated(name);
  std::uint16_t handle = 0;
  std::uint16_t error = call(name, handle);
  if (error != 0) {
    Record(error);
    return;
  }
  file.handle = handle;
  file.open = true;
  file.recordSize = recordSize == 0 ? 1 : recordSize;
}

}  // namespace

void BindName(BlockFile& file, const char* chars, std::size_t count) {
  if (count > BoundName::kMax) {
    BindUnfitName(file);
    return;
  }
  file.name.Assign(chars, count);
  file.bound = true;
  file.fits = true;
  file.open = false;
  file.handle = 0;
}

void BindUnfitName(BlockFile& file) {
  file.name.Clear();
  file.bound = true;
  file.fits = false;
  file.open = false;
  file.handle = 0;
}

void OpenExisting(BlockFile& file, std::uint16_t recordSize) {
  OpenWith(file, recordSize, [](const char* name, std::uint16_t& handle) {
    return dos::OpenHandle(name, accessMode, handle);
  });
}

void CreateFile(BlockFile& file, std::uint16_t recordSize) {
  OpenWith(file, recordSize, [](const char* name, std::uint16_t& handle) {
    return dos::CreateHandle(name, 0, handle);
  });
}

void ReadBlock(BlockFile& file, void* buffer, std::uint16_t count, std::uint16_t* recordsRead) {
  if (recordsRead != nullptr) *recordsRead = 0;
  if (!CheckOpen(file)) return;
  // Counts are in records; with record size 1 (the only size the program uses) in bytes. A
  // request beyond 64 KiB - 1 bytes is cut to what one DOS read can carry.
  std::uint32_t bytes = static_cast<std::uint32_t>(count) * file.recordSize;
  if (bytes > 0xFFFF) bytes = 0xFFFF - 0xFFFF % file.recordSize;
  std::uint16_t got = 0;
  std::uint16_t error =
      dos::ReadHandle(file.handle, buffer, static_cast<std::uint16_t>(bytes), got);
  if (error != 0) {
    Record(error);
    return;
  }
  std::uint16_t records = static_cast<std::uint16_t>(got / file.recordSize);
  if (recordsRead != nullptr) {
    *recordsRead = records;
  } else if (records != count) {
    Record(kShortRead);
  }
}

void SeekTo(BlockFile& file, std::int32_t record) {
  if (!CheckOpen(file)) return;
  std::uint32_t position = 0;
  Record(dos::SeekHandle(file.handle, record * static_cast<std::int32_t>(file.recordSize),
                         dos::kFromStart, position));
}

std::int32_t FileSize(BlockFile& file) {
  if (!CheckOpen(file)) return 0;
  std::uint32_t old = 0;
  std::uint32_t end = 0;
  std::uint16_t error = dos::SeekHandle(file.handle, 0, dos::kFromCurrent, old);
  if (error == 0) error = dos::SeekHandle(file.handle, 0, dos::kFromEnd, end);
  if (error == 0)
    error = dos::SeekHandle(file.handle, static_cast<std::int32_t>(old), dos::kFromStart, old);
  if (error != 0) {
    Record(error);
    return 0;
  }
  return static_cast<std::int32_t>(end / file.recordSize);
}

void CloseFile(BlockFile& file) {
  if (!CheckOpen(file)) return;
  if (file.handle > kLastDeviceHandle) {
    std::uint16_t error = dos::CloseHandle(file.handle);
    if (error != 0) {
      Record(error);
      return;
    }
  }
  file.open = false;
}

bool ChangedWhileRead(const BlockFile& file) {
  if (!CheckOpen(file)) return true;
  bool changed = true;
  Record(backend::ChangedWhileRead(file.handle, changed));
  return changed;
}

std::uint16_t TakeIoStatus() {
  std::uint16_t status = pendingStatus;
  pendingStatus = 0;
  return status;
}

std::uint8_t AccessMode() {
  return accessMode;
}
void SetAccessMode(std::uint8_t mode) {
  accessMode = mode;
}

// Called by runtime::Start: the layer as a freshly loaded program has it.
void ResetLayer() {
  pendingStatus = 0;
  accessMode = kReadWriteMode;
}

}  // namespace filelayer
