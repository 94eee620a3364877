// Code page 437, the screen's characters, and UTF-8, the host's: the glyphs of the upper half
// (0x80 to 0xFF) as Unicode code points, and the UTF-8 form of a code point.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The glyph of a code page 437 character from 0x80 to 0xFF.
char16_t HighGlyph(unsigned char c);

// The character from 0x80 to 0xFF whose glyph is `code`, or 0 when the upper half has none.
unsigned char HighCharacterOf(char32_t code);

// Appends the UTF-8 form of a code point of the basic plane.
void AppendUtf8(std::string& out, char16_t code);

// Reads the UTF-8 character at the start of `text`: its code point and its length in bytes, or
// length 0 when the bytes there are no well-formed UTF-8 (an overlong form, a surrogate, a cut or
// stray sequence).
struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Character ReadUtf8(std::string_view text);

}  // namespace host
