// Code page 437 and UTF-8, and the DOS form of host names.
#include "platform/hosted/CodePage437.h"

namespace hosted {
namespace {

// The glyphs of the control characters (0x00 a blank) and of 0x7F.
constexpr char16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t kDeleteGlyph = 0x2302;

constexpr char16_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

char16_t HighGlyph(unsigned char c) {
  return kHighGlyphs[c - 0x80];
}

char16_t Glyph(unsigned char c) {
  if (c < 0x20) return kLowGlyphs[c];
  if (c < 0x7F) return c;
  if (c == 0x7F) return kDeleteGlyph;
  return HighGlyph(c);
}

unsigned char HighCharacterOf(char32_t code) {
  for (unsigned c = 0x80; c <= 0xFF; ++c)
    if (kHighGlyphs[c - 0x80] == code) return static_cast<unsigned char>(c);
  return 0;
}

bool AppendUtf8(Text& out, char16_t code) {
  char bytes[3];
  std::size_t count = 0;
  if (code < 0x80) {
    bytes[count++] = static_cast<char>(code);
  } else if (code < 0x800) {
    bytes[count++] = static_cast<char>(0xC0 | (code >> 6));
    bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes[count++] = static_cast<char>(0xE0 | (code >> 12));
    bytes[count++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out.Append(std::string_view(bytes, count));
}

Utf8Character ReadUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return {};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  // The shortest form only, no surrogates, nothing past U+10FFFF.
  constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
  return {code, length};
}

bool DosFormOfHostName(std::string_view name, Text& form, DosFormKind* kind) {
  DosFormKind found = DosFormKind::kExact;
  bool fits = true;
  while (!name.empty()) {
    const auto c = static_cast<unsigned char>(name[0]);
    if (c < 0x80) {
      if (c == '\\') found = DosFormKind::kNoDosForm;
      fits = form.Append(static_cast<char>(c)) && fits;
      name.remove_prefix(1);
      continue;
    }
    Utf8Character character = ReadUtf8(name);
    unsigned char code = character.length > 0 ? HighCharacterOf(character.code) : 0;
    if (code != 0) {
      fits = form.Append(static_cast<char>(code)) && fits;
    } else {
      fits = form.Append(kPlaceholder) && fits;
      if (found == DosFormKind::kExact) found = DosFormKind::kReplaced;
    }
    name.remove_prefix(character.length > 0 ? character.length : 1);
  }
  if (kind != nullptr) *kind = found;
  return fits;
}

}  // namespace hosted
