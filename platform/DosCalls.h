// The INT 21h functions that the program and the machines that play DOS's part name, and what the
// request of each carries: the real-mode backend calls them, the virtual machine records each
// boundary call as the program asks for it (vdos::DosCall), and the DOSBox runner records every
// INT 21h call of the real-mode program in the same form (its table is generated from this one),
// so that the two can be compared call by call.
#pragma once

#include <cstdint>

namespace dos::function {

inline constexpr std::uint8_t kSelectDisk = 0x0E;
inline constexpr std::uint8_t kCurrentDisk = 0x19;
inline constexpr std::uint8_t kSetVector = 0x25;
inline constexpr std::uint8_t kVersion = 0x30;
inline constexpr std::uint8_t kGetVector = 0x35;
inline constexpr std::uint8_t kMakeDirectory = 0x39;
inline constexpr std::uint8_t kRemoveDirectory = 0x3A;
inline constexpr std::uint8_t kChangeDirectory = 0x3B;
inline constexpr std::uint8_t kCreate = 0x3C;
inline constexpr std::uint8_t kOpen = 0x3D;
inline constexpr std::uint8_t kClose = 0x3E;
inline constexpr std::uint8_t kRead = 0x3F;
inline constexpr std::uint8_t kWrite = 0x40;
inline constexpr std::uint8_t kDelete = 0x41;
inline constexpr std::uint8_t kSeek = 0x42;
inline constexpr std::uint8_t kAttributes = 0x43;  // AL=00h get, 01h set
inline constexpr std::uint8_t kCurrentDirectory = 0x47;
inline constexpr std::uint8_t kExec = 0x4B;
inline constexpr std::uint8_t kExit = 0x4C;
inline constexpr std::uint8_t kFindFirst = 0x4E;
inline constexpr std::uint8_t kRename = 0x56;
inline constexpr std::uint8_t kStamp = 0x57;  // AL=00h get, 01h set
inline constexpr std::uint8_t kCreateTemporary = 0x5A;
inline constexpr std::uint8_t kCreateNew = 0x5B;

// The AL of a get-or-set function that sets.
inline constexpr std::uint8_t kSetting = 0x01;

// The request registers that a call's record carries besides AH and AL: the bits of a record of
// the runner's trace. The name is the NUL-terminated string at DS:DX.
inline constexpr std::uint8_t kCarriesBx = 0x01;
inline constexpr std::uint8_t kCarriesCx = 0x02;
inline constexpr std::uint8_t kCarriesDx = 0x04;
inline constexpr std::uint8_t kCarriesName = 0x08;
// In the table only: CX and DX are carried only when AL is kSetting.
inline constexpr std::uint8_t kOnlyWhenSetting = 0x80;

struct Descriptor {
  std::uint8_t function;  // AH
  std::uint8_t carries;
};

// Every function whose request carries more than AH and AL; any other function is recorded with
// AH and AL alone (AH=25h and 35h: AL the vector; AH=4Ch: AL the exit code).
inline constexpr Descriptor kDescriptors[] = {
    {kSelectDisk, kCarriesDx},  // DL the drive
    {kMakeDirectory, kCarriesName},
    {kRemoveDirectory, kCarriesName},
    {kChangeDirectory, kCarriesName},
    {kCreate, kCarriesCx | kCarriesName},  // CX the attributes
    {kOpen, kCarriesName},                 // AL the access mode
    {kClose, kCarriesBx},
    {kRead, kCarriesBx | kCarriesCx},
    {kWrite, kCarriesBx | kCarriesCx},
    {kDelete, kCarriesName},
    {kSeek, kCarriesBx | kCarriesCx | kCarriesDx},  // AL the origin, CX:DX the offset
    {kAttributes, kCarriesCx | kCarriesName | kOnlyWhenSetting},
    {kCurrentDirectory, kCarriesDx},  // DL the drive
    {kExec, kCarriesName},
    {kFindFirst, kCarriesCx | kCarriesName},  // CX the attributes searched for
    {kRename, kCarriesName},
    {kStamp, kCarriesBx | kCarriesCx | kCarriesDx | kOnlyWhenSetting},
    {kCreateTemporary, kCarriesCx | kCarriesName},
    {kCreateNew, kCarriesCx | kCarriesName},
};

// What the request of `function` with `al` carries (kCarries... bits).
constexpr std::uint8_t Carries(std::uint8_t function, std::uint8_t al) {
  for (const Descriptor& descriptor : kDescriptors) {
    if (descriptor.function != function) continue;
    std::uint8_t carries = descriptor.carries;
    if ((carries & kOnlyWhenSetting) != 0 && al != kSetting)
      carries = static_cast<std::uint8_t>(carries & ~(kCarriesCx | kCarriesDx));
    return static_cast<std::uint8_t>(carries & ~kOnlyWhenSetting);
  }
  return 0;
}

}  // namespace dos::function
