// The console kit's screen on the host.
#include "platform/posix/Terminal.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/hosted/CodePage437.h"

namespace posix {
namespace {

bool IsSet(const char* text) {
  return text != nullptr && text[0] != '\0';
}

// CGA colour numbers (blue 1, green 2, cyan 3, red 4, ...) in ANSI order (red 1, green 2, ...).
constexpr char kAnsiOfCga[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Output is written out once this much is buffered after a call, and within a call whenever the
// buffer has less room than the longest piece it appends (a colour sequence and a glyph).
constexpr std::size_t kFlushThreshold = 4096;
constexpr std::size_t kLongestPiece = 32;

}  // namespace

// Whether `text` is `name` without regard to the case of ASCII letters.
bool SameName(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char a = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (a != name[i]) return false;
  }
  return true;
}

std::string_view LocaleCodeset(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = IsSet(lcAll) ? lcAll : IsSet(lcCtype) ? lcCtype : IsSet(lang) ? lang : "";
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return {};
  std::string_view codeset(dot + 1);
  return hosted::Prefix(codeset, codeset.find('@'));
}

ConsoleMode ChooseConsoleMode(bool isTerminal, const char* noColor, const char* term,
                              const char* cliColorForce, std::string_view codeset) {
  ConsoleMode mode;
  bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  bool forced = IsSet(cliColorForce) && std::strcmp(cliColorForce, "0") != 0;
  mode.terminal = isTerminal;
  mode.clearing = isTerminal && !dumb;
  mode.colours = !IsSet(noColor) && (forced || (isTerminal && !dumb));
  mode.utf8 = SameName(codeset, "UTF-8") || SameName(codeset, "UTF8");
  return mode;
}

void AppendColour(hosted::Text& out, std::uint8_t attribute) {
  if (attribute == kTerminalDefaultAttribute) {
    out.Append("\x1b[0m");
    return;
  }
  std::uint8_t foreground = attribute & 0x0F;
  std::uint8_t background = (attribute >> 4) & 0x07;
  const char sequence[] = {'\x1b',
                           '[',
                           '0',
                           ';',
                           foreground >= 8 ? '9' : '3',
                           kAnsiOfCga[foreground & 0x07],
                           ';',
                           '4',
                           kAnsiOfCga[background],
                           'm'};
  out.Append(std::string_view(sequence, sizeof sequence));
}

void AppendGlyph(hosted::Text& out, unsigned char c, bool utf8) {
  if (c >= 0x20 && c < 0x7F)
    out.Append(static_cast<char>(c));
  else if (!utf8)
    out.Append(c == 0xFB ? 'v' : '?');
  else
    hosted::AppendUtf8(out, hosted::Glyph(c));
}

void ConsoleOutput::Start(const ConsoleMode& mode, int fd) {
  mode_ = mode;
  fd_ = fd;
  attribute_ = kTerminalDefaultAttribute;
  shown_ = kTerminalDefaultAttribute;
  failure_ = 0;
  readerGone_ = false;
  buffer_.Clear();
}

void ConsoleOutput::MakeRoom() {
  if (buffer_.Room() - buffer_.Size() < kLongestPiece) Flush();
}

void ConsoleOutput::SelectAttribute() {
  if (!mode_.colours || shown_ == attribute_) return;
  AppendColour(buffer_, attribute_);
  shown_ = attribute_;
}

void ConsoleOutput::Write(const char* chars, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(chars[i]);
    if (c == 7) {
      Bell();
      continue;
    }
    MakeRoom();
    SelectAttribute();
    AppendGlyph(buffer_, c, mode_.utf8);
  }
  if (buffer_.Size() >= kFlushThreshold) Flush();
}

void ConsoleOutput::EndLine() {
  MakeRoom();
  SelectAttribute();
  buffer_.Append(mode_.terminal ? "\r\n" : "\n");
  if (buffer_.Size() >= kFlushThreshold) Flush();
}

void ConsoleOutput::ClearScreen() {
  if (!mode_.clearing) return;
  MakeRoom();
  SelectAttribute();
  buffer_.Append("\x1b[2J\x1b[H");
}

void ConsoleOutput::Bell() {
  if (!mode_.terminal) return;
  MakeRoom();
  buffer_.Append('\a');
  Flush();
}

void ConsoleOutput::Flush() {
  std::size_t done = 0;
  while (failure_ == 0 && !readerGone_ && done < buffer_.Size()) {
    ssize_t written = ::write(fd_, buffer_.Data() + done, buffer_.Size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // The output is gone: the text is dropped, and nothing more is written.
      if (written < 0 && errno != EPIPE) failure_ = errno;
      readerGone_ = written < 0 && errno == EPIPE;
      break;
    }
  }
  buffer_.Clear();
}

void ConsoleOutput::Finish() {
  MakeRoom();
  if (mode_.colours && shown_ != kTerminalDefaultAttribute) {
    AppendColour(buffer_, kTerminalDefaultAttribute);
    shown_ = kTerminalDefaultAttribute;
  }
  Flush();
}

}  // namespace posix
