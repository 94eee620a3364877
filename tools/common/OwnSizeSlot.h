// The marked slot that holds the stored size of the program's own file.
//
// The slot is a 16-byte marker followed by the size, 32-bit little-endian. The master tool writes
// it into the generated source with the unstamped size; after linking, varnholt-stamp-size finds
// the marker (exactly once) and writes the linked file's own size into the four bytes after it,
// without changing the file's length. The marker's first byte occurs nowhere else in it, so two
// occurrences in a file can never overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ownsize {

inline constexpr std::size_t kMarkerLength = 16;
inline constexpr unsigned char kMarker[kMarkerLength] = {
    'V', 'h', 'O', 'w', 'n', 'S', 'i', 'z', 'e', 0xC7, 0x1E, 0x94, 0x5B, 0xE2, 0x3D, 0xA8};

// The size bytes of the slot before the post-link step. A plausible program size rather than an
// impossible one, so that tests on the virtual machine can give the program's own file exactly
// this size; a program that was never stamped refuses its own file of any other size.
inline constexpr std::uint32_t kUnstampedSize = 21973;

inline constexpr std::size_t kSizeLength = 4;

}  // namespace ownsize
