// How long the names are that the program handles: a property of the platform the core is built
// for, chosen when it is compiled (CMake builds the core once per kind of platform).
//
// On DOS (the virtual machine and real mode) the limits are DOS's own: a TargetFile's Name and a
// checked open's name 64 characters, a BlockFile's bound name 79, the path work strings 255, the
// current-directory text 64 (AH=47h fills a 64-byte buffer), the running program's path at most
// 99 characters (its NUL within the first 100 bytes) and at most 100 characters after a drive's
// colon in a completed name.
//
// On the POSIX host (VARNHOLT_HOST_NAMES) a name has room for every path the host can open: its
// PATH_MAX of 4096 bytes holds 4095 characters and a NUL, and the DOS form puts the drive letter
// and colon before them. Every other limit follows from that one, so that no name the host hands
// out is ever cut.
#pragma once

#include <cstdint>

namespace capacity {

#if defined(VARNHOLT_HOST_NAMES)
inline constexpr std::uint16_t kName = 4097;
inline constexpr std::uint16_t kBoundName = kName;
// One more than a name, so that a candidate that was cut (and so has the full length) can be told
// from one that fits.
inline constexpr std::uint16_t kPath = kName + 1;
inline constexpr std::uint16_t kDirectoryBuffer = 4096;
inline constexpr std::uint16_t kDirectoryText = kName;
inline constexpr std::uint16_t kProgramPathBytes = kPath;
inline constexpr std::uint16_t kKeptAfterColon = kPath;
#else
inline constexpr std::uint16_t kName = 64;
inline constexpr std::uint16_t kBoundName = 79;
inline constexpr std::uint16_t kPath = 255;
inline constexpr std::uint16_t kDirectoryBuffer = 64;
inline constexpr std::uint16_t kDirectoryText = 64;
inline constexpr std::uint16_t kProgramPathBytes = 100;
inline constexpr std::uint16_t kKeptAfterColon = 100;
#endif

static_assert(kProgramPathBytes <= kPath, "the program's path fits a path work string");
static_assert(kName <= kBoundName, "a checked open's name fits the file layer's bound name");

}  // namespace capacity
