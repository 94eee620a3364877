// The console kit: the text screen behind the standard output, its current text attribute, and
// the PC-speaker tone with its delay.
//
// Characters are code page 437 bytes. Writing puts them on the screen at the cursor in the current
// attribute and moves the cursor on, wrapping at the right edge; the bell character 7 sounds the
// terminal bell and takes no column. Nothing here reports an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ShortString.h"

namespace console {

inline constexpr std::uint8_t kGreenOnBlack = 2;
inline constexpr std::uint8_t kYellowOnBlack = 14;
inline constexpr char kBell = 7;
inline constexpr char kCheckMark = static_cast<char>(0xFB);

// Kit start-up: from here on the standard output goes through the kit. The current attribute
// starts as that of the screen cell under the cursor, blink bit cleared.
void Start();

// The current text attribute: every character written or cleared afterwards takes it.
void SetAttribute(std::uint8_t attribute);

// The whole screen blank in the current attribute, the cursor at the top left.
void ClearScreen();

// Writes the characters without ending the line.
void Write(const char* chars, std::size_t count);
template <std::uint16_t N>
inline void Write(const ShortString<N>& text) {
  Write(text.Data(), text.Length());
}
template <std::size_t N>
inline void Write(const char (&literal)[N]) {
  Write(literal, N - 1);
}
void WriteChar(char c);
// An unsigned number in decimal, as many digits as it needs.
void WriteUnsigned(std::uint32_t value);

// Carriage return and line feed: column 1 of the next row, scrolling on the bottom row.
void EndLine();

// The speaker sounds at `hertz` until ToneOff; 18 Hz or less leaves the speaker as it was.
void ToneOn(std::uint16_t hertz);
// Returns after about `milliseconds`; 0 returns at once.
void Delay(std::uint16_t milliseconds);
void ToneOff();

}  // namespace console
