// Path-name utilities: small operations on DOS path names and on blocks of bytes.
#pragma once

#include <cstdint>

#include "platform/Capacity.h"
#include "platform/ShortString.h"

namespace lookup {

// The work string of all path operations; a longer result keeps its first capacity::kPath
// characters (255 on DOS).
using PathString = ShortString<capacity::kPath>;

// A separator is a backslash or a forward slash, as DOS's file calls read names.

// The drive and directory part of a path, without the separator before the file name.
PathString DirectoryPart(PathString path);

// The text with a backslash appended unless it is empty or ends in NUL, colon or a separator.
PathString WithSeparator(PathString text);

// The name completed with drive and directory from DOS's current directory (no normalisation):
// a name that begins with two separators, or whose first colon a separator follows, is complete;
// one that begins with a separator is rooted on the default drive.
PathString QualifyPath(PathString name);

// The upper-case form of a code page 437 character.
std::uint8_t UpperChar(std::uint8_t c);

// The 0-based offset of the first occurrence of the pattern in the block, 0xFFFF when none.
inline constexpr std::uint16_t kNotFound = 0xFFFF;
std::uint16_t FindBytes(const void* block, std::uint16_t blockLength, const void* pattern,
                        std::uint16_t patternLength);

}  // namespace lookup
