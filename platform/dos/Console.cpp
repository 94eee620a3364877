// The console kit on the PC: characters go straight into the text screen's video memory, the
// cursor and scrolling go through the video BIOS (INT 10h), the tone through the timer's channel
// 2 and the speaker gate at port 61h, the delay through INT 15h AH=86h.
//
// Writing works as the PC's text mode does: each byte is a code page 437 glyph put into the cell
// under the cursor in the current attribute; after the last column the cursor wraps to the next
// row, and a line feed on the bottom row scrolls the screen up one row, the new row blank in the
// current attribute. The control bytes 7 (bell, through the BIOS teletype: no column), 8 (back one
// column), 10 (next row) and 13 (column 1) act as on a teletype.
#include "platform/Console.h"

#include "platform/dos/RealMode.h"

namespace {

using realmode::kBiosDataSegment;
using realmode::PeekByte;
using realmode::PeekWord;

// The BIOS data area fields the kit reads.
constexpr std::uint16_t kVideoMode = 0x49;
constexpr std::uint16_t kColumns = 0x4A;
constexpr std::uint16_t kPageStart = 0x4E;
constexpr std::uint16_t kActivePage = 0x62;
constexpr std::uint16_t kTimerTicks = 0x6C;
constexpr std::uint16_t kLastRow = 0x84;  // rows - 1, set by EGA and later adapters
constexpr std::uint8_t kMonochromeMode = 7;

struct Kit {
  std::uint16_t videoSegment = 0xB800;
  std::uint16_t pageStart = 0;
  std::uint8_t page = 0;
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  std::uint8_t attribute = 0x07;
};
Kit kit;

// One video BIOS call (INT 10h). Some BIOSes change BP, SI or DI in the scroll and teletype
// functions, so all of them are kept or given up; AX and DX come back.
struct VideoResult {
  std::uint16_t ax;
  std::uint16_t dx;
};
[[gnu::noinline]] VideoResult Video(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx,
                                    std::uint16_t dx) {
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "esi", "edi", "cc", "memory");
  return VideoResult{ax, dx};
}

std::uint16_t PageInBh() {
  return static_cast<std::uint16_t>(kit.page << 8);
}

// AH=02h: BH page, DH row, DL column.
void MoveBiosCursor() {
  Video(0x0200, PageInBh(), 0, static_cast<std::uint16_t>(kit.row << 8 | kit.column));
}

// AH=06h: scroll the window CH,CL to DH,DL up by AL rows (0: blank it), BH the attribute of the
// rows that come in.
void ScrollUp(std::uint8_t rows) {
  Video(static_cast<std::uint16_t>(0x0600 | rows), static_cast<std::uint16_t>(kit.attribute << 8),
        0, static_cast<std::uint16_t>((kit.rows - 1) << 8 | (kit.columns - 1)));
}

void NextRow() {
  if (kit.row + 1 < kit.rows) {
    ++kit.row;
    return;
  }
  ScrollUp(1);
}

// AH=0Eh, AL=7: the BIOS teletype sounds the bell and leaves the cursor where it is.
void Bell() {
  Video(0x0E00 | console::kBell, PageInBh(), 0, 0);
}

void Put(char c) {
  switch (c) {
    case console::kBell:
      Bell();
      return;
    case '\r':
      kit.column = 0;
      return;
    case '\n':
      NextRow();
      return;
    case '\b':
      if (kit.column > 0) --kit.column;
      return;
    default:
      break;
  }
  const std::uint16_t cell =
      static_cast<std::uint16_t>(kit.pageStart + (kit.row * kit.columns + kit.column) * 2);
  realmode::PokeWord(kit.videoSegment, cell,
                     static_cast<std::uint16_t>(kit.attribute << 8 | static_cast<std::uint8_t>(c)));
  if (++kit.column == kit.columns) {
    kit.column = 0;
    NextRow();
  }
}

}  // namespace

namespace console {

// The screen as the BIOS describes it, the cursor where DOS left it, and the current attribute
// that of the cell under the cursor (INT 10h AH=08h), blink bit cleared.
void Start() {
  kit.videoSegment = PeekByte(kBiosDataSegment, kVideoMode) == kMonochromeMode ? 0xB000 : 0xB800;
  const std::uint16_t columns = PeekWord(kBiosDataSegment, kColumns);
  kit.columns = columns == 0 || columns > 255 ? 80 : static_cast<std::uint8_t>(columns);
  const std::uint8_t lastRow = PeekByte(kBiosDataSegment, kLastRow);
  kit.rows = lastRow == 0 ? 25 : static_cast<std::uint8_t>(lastRow + 1);
  kit.page = PeekByte(kBiosDataSegment, kActivePage);
  kit.pageStart = PeekWord(kBiosDataSegment, kPageStart);
  // AH=03h, BH page -> DH row, DL column.
  const std::uint16_t position = Video(0x0300, PageInBh(), 0, 0).dx;
  kit.row = static_cast<std::uint8_t>(position >> 8);
  kit.column = static_cast<std::uint8_t>(position & 0xFF);
  if (kit.row >= kit.rows) kit.row = static_cast<std::uint8_t>(kit.rows - 1);
  if (kit.column >= kit.columns) kit.column = static_cast<std::uint8_t>(kit.columns - 1);
  // AH=08h, BH page -> AH attribute, AL character.
  const std::uint16_t cell = Video(0x0800, PageInBh(), 0, 0).ax;
  kit.attribute = static_cast<std::uint8_t>((cell >> 8) & 0x7F);
}

void SetAttribute(std::uint8_t attribute) {
  kit.attribute = attribute;
}

void ClearScreen() {
  ScrollUp(0);
  kit.row = 0;
  kit.column = 0;
  MoveBiosCursor();
}

void Write(const char* chars, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Put(chars[i]);
  MoveBiosCursor();
}

void WriteChar(char c) {
  Write(&c, 1);
}

void EndLine() {
  kit.column = 0;
  NextRow();
  MoveBiosCursor();
}

// The timer's input clock is 1193180 Hz; channel 2 in mode 3 (square wave) drives the speaker
// while both gate bits of port 61h are set. 18 Hz or less would need a divisor above 65535.
void ToneOn(std::uint16_t hertz) {
  if (hertz <= 18) return;
  const std::uint16_t divisor = static_cast<std::uint16_t>(1193180UL / hertz);
  realmode::OutByte(0x43, 0xB6);
  realmode::OutByte(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
  realmode::OutByte(0x42, static_cast<std::uint8_t>(divisor >> 8));
  realmode::OutByte(0x61, static_cast<std::uint8_t>(realmode::InByte(0x61) | 0x03));
}

void ToneOff() {
  realmode::OutByte(0x61, static_cast<std::uint8_t>(realmode::InByte(0x61) & 0xFC));
}

// INT 15h AH=86h waits CX:DX microseconds. A BIOS without it sets the carry flag; then the
// delay counts changes of the BIOS tick count (about 55 ms each), rounded up.
void Delay(std::uint16_t milliseconds) {
  if (milliseconds == 0) return;
  const std::uint32_t micro = static_cast<std::uint32_t>(milliseconds) * 1000;
  std::uint16_t ax = 0x8600;
  bool failed;
  asm volatile("sti\n\tint $0x15"
               : "=@ccc"(failed), "+a"(ax)
               : "c"(static_cast<std::uint16_t>(micro >> 16)),
                 "d"(static_cast<std::uint16_t>(micro & 0xFFFF))
               : "memory");
  if (!failed) return;
  std::uint16_t ticks = static_cast<std::uint16_t>((milliseconds + 54) / 55);
  std::uint16_t last = PeekWord(kBiosDataSegment, kTimerTicks);
  while (ticks > 0) {
    const std::uint16_t now = PeekWord(kBiosDataSegment, kTimerTicks);
    if (now != last) {
      last = now;
      --ticks;
    }
  }
}

}  // namespace console
