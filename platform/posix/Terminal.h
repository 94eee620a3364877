// The console kit's screen on the host: code page 437 characters as UTF-8 or ASCII, the CGA text
// attribute as ANSI colours, and the output written in few write(2) calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hosted/Text.h"

namespace posix {

// What the standard output can show.
struct ConsoleMode {
  bool terminal = false;  // a terminal: the bell, the tone and delays take place
  bool colours = false;   // ANSI colour sequences
  bool clearing = false;  // the clear-screen sequence
  bool utf8 = false;      // characters as UTF-8, else as ASCII
};

// The codeset of the locale that the environment chooses for characters: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty, the part of its name after the '.' up to an '@'
// ("C.UTF-8" and "de_DE.utf8@euro" give "UTF-8" and "utf8"); empty when the name has none ("C",
// "POSIX", nothing set). Taken from the name alone, so that start-up loads no locale file.
// The codeset is a part of the variable's own text, which stays valid.
std::string_view LocaleCodeset(const char* lcAll, const char* lcCtype, const char* lang);

// The mode of an output: colours on a terminal unless NO_COLOR is non-empty or TERM is "dumb";
// CLICOLOR_FORCE (non-empty, not "0") turns them on, on a terminal or not, unless NO_COLOR is
// set. Clearing on a terminal whose TERM is not "dumb". UTF-8 when the locale's codeset is. Any
// of the texts may be null (the variable is not set).
ConsoleMode ChooseConsoleMode(bool isTerminal, const char* noColor, const char* term,
                              const char* cliColorForce, std::string_view codeset);

// The attribute that console::Start takes over: the host's "cell under the cursor" is the
// terminal's default colours, which this attribute stands for.
inline constexpr std::uint8_t kTerminalDefaultAttribute = 0x07;

// Appends the ANSI sequence that selects `attribute`: the terminal's default colours for
// kTerminalDefaultAttribute, else the CGA foreground (bright colours 8 to 15 as 90 to 97) and
// background (blink bit left out).
void AppendColour(hosted::Text& out, std::uint8_t attribute);

// Appends one code page 437 character as the screen shows it: UTF-8 of its glyph, control
// characters included (0x00 blank, 0x01 to 0x1F and 0x7F their glyphs); in ASCII the printable
// characters themselves, the check mark 0xFB as 'v' and every other byte as '?'. The result
// never holds a control character.
void AppendGlyph(hosted::Text& out, unsigned char c, bool utf8);

// The console's output to one file descriptor, buffered and written in few write(2) calls.
class ConsoleOutput {
 public:
  ConsoleOutput() = default;

  // Starts over with `mode`, writing to `fd`, in kTerminalDefaultAttribute; drops anything
  // still buffered and forgets a failure.
  void Start(const ConsoleMode& mode, int fd);
  const ConsoleMode& Mode() const { return mode_; }

  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }
  void Write(const char* chars, std::size_t count);
  void EndLine();
  void ClearScreen();
  // The terminal bell (BEL) on a terminal, nothing otherwise; written at once.
  void Bell();
  // Writes what is buffered. A failed write drops the text: the console never fails, and
  // nothing more is written after it, so that the report has no hole (a pipe's reader that went
  // away, EPIPE, is the user's choice and no failure, but a named pipe may find another reader).
  // Any error but EPIPE is kept as Failure.
  void Flush();
  // At the program's end: the terminal's default colours back when colours were sent, then
  // Flush.
  void Finish();
  // The error of the first write that failed other than for a reader gone (a full disk, a
  // broken device, a file-size limit), 0 when none did.
  int Failure() const { return failure_; }

 private:
  void SelectAttribute();
  // Writes what is buffered when the buffer could not take the longest piece.
  void MakeRoom();

  ConsoleMode mode_;
  int fd_ = 1;
  std::uint8_t attribute_ = kTerminalDefaultAttribute;
  int shown_ = -1;  // the attribute the terminal is in, -1 before the first colour
  int failure_ = 0;
  bool readerGone_ = false;  // a write met EPIPE
  // Twice the flush threshold: a call's pieces fit after the threshold was reached.
  hosted::FixedText<8192> buffer_;
};

}  // namespace posix
