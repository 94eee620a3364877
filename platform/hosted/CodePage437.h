// Code page 437, the screen's characters and the run's names, and UTF-8, the host's: the glyphs
// of the upper half (0x80 to 0xFF) as Unicode code points, the UTF-8 form of a code point, and
// the DOS form of a host name.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/hosted/Text.h"

namespace hosted {

// The glyph of a code page 437 character from 0x80 to 0xFF.
char16_t HighGlyph(unsigned char c);

// The glyph of any code page 437 character as the screen shows it: a control character's and
// 0x7F's own symbol (0x00 a blank), ASCII itself, the upper half's of HighGlyph.
char16_t Glyph(unsigned char c);

// The character from 0x80 to 0xFF whose glyph is `code`, or 0 when the upper half has none.
unsigned char HighCharacterOf(char32_t code);

// Appends the UTF-8 form of a code point of the basic plane; false when it does not fit.
bool AppendUtf8(Text& out, char16_t code);

// Reads the UTF-8 character at the start of `text`: its code point and its length in bytes, or
// length 0 when the bytes there are no well-formed UTF-8 (an overlong form, a surrogate, a cut or
// stray sequence).
struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Character ReadUtf8(std::string_view text);

// The DOS form of a host name keeps ASCII as it is and gives each character that code page 437
// has in its upper half (0x80 to 0xFF: accented letters, box drawing, Greek, ...) that
// character's code. Every other character, and every byte that is not well-formed UTF-8, becomes
// the placeholder '?', which no DOS name holds (it is a wildcard there).
inline constexpr char kPlaceholder = '?';

// How well the DOS form of a host name leads back to it.
enum class DosFormKind {
  kExact,      // every character has a DOS form of its own: the form leads back by itself
  kReplaced,   // placeholders stand for some characters: the lookup finds the entry by its form
  kNoDosForm,  // a backslash in a name: the DOS form would name another path
};

// Appends the DOS form of a host name's characters (UTF-8; separators kept as they are) to
// `form`; false when it does not fit (the form has at most as many characters as the name has
// bytes).
bool DosFormOfHostName(std::string_view name, Text& form, DosFormKind* kind = nullptr);

}  // namespace hosted
