// The console kit's screen on the host.
#include "platform/posix/Terminal.h"

#include <errno.h>
#include <strings.h>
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

// Output is written out once this much is buffered.
constexpr std::size_t kFlushThreshold = 4096;

}  // namespace

std::string LocaleCodeset(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = IsSet(lcAll) ? lcAll : IsSet(lcCtype) ? lcCtype : IsSet(lang) ? lang : "";
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return {};
  std::string codeset(dot + 1);
  return codeset.substr(0, codeset.find('@'));
}

ConsoleMode ChooseConsoleMode(bool isTerminal, const char* noColor, const char* term,
                              const char* cliColorForce, const char* codeset) {
  ConsoleMode mode;
  bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  bool forced = IsSet(cliColorForce) && std::strcmp(cliColorForce, "0") != 0;
  mode.terminal = isTerminal;
  mode.clearing = isTerminal && !dumb;
  mode.colours = !IsSet(noColor) && (forced || (isTerminal && !dumb));
  mode.utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  return mode;
}

void AppendColour(std::string& out, std::uint8_t attribute) {
  if (attribute == kTerminalDefaultAttribute) {
    out.append("\x1b[0m");
    return;
  }
  std::uint8_t foreground = attribute & 0x0F;
  std::uint8_t background = (attribute >> 4) & 0x07;
  out.append("\x1b[0;");
  out.push_back(foreground >= 8 ? '9' : '3');
  out.push_back(kAnsiOfCga[foreground & 0x07]);
  out.append(";4");
  out.push_back(kAnsiOfCga[background]);
  out.push_back('m');
}

void AppendGlyph(std::string& out, unsigned char c, bool utf8) {
  if (c >= 0x20 && c < 0x7F)
    out.push_back(static_cast<char>(c));
  else if (!utf8)
    out.push_back(c == 0xFB ? 'v' : '?');
  else
    hosted::AppendUtf8(out, hosted::Glyph(c));
}

void ConsoleOutput::Start(const ConsoleMode& mode, int fd) {
  mode_ = mode;
  fd_ = fd;
  attribute_ = kTerminalDefaultAttribute;
  shown_ = kTerminalDefaultAttribute;
  failure_ = 0;
  // No room is reserved ahead: a run's report is a few hundred bytes, and a buffer of the flush
  // size would take the heap two pages further (a page fault) for nothing.
  buffer_.clear();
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
    SelectAttribute();
    AppendGlyph(buffer_, c, mode_.utf8);
  }
  if (buffer_.size() >= kFlushThreshold) Flush();
}

void ConsoleOutput::EndLine() {
  SelectAttribute();
  buffer_.append(mode_.terminal ? "\r\n" : "\n");
  if (buffer_.size() >= kFlushThreshold) Flush();
}

void ConsoleOutput::ClearScreen() {
  if (!mode_.clearing) return;
  SelectAttribute();
  buffer_.append("\x1b[2J\x1b[H");
}

void ConsoleOutput::Bell() {
  if (!mode_.terminal) return;
  buffer_.push_back('\a');
  Flush();
}

void ConsoleOutput::Flush() {
  std::size_t done = 0;
  while (failure_ == 0 && done < buffer_.size()) {
    ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      // The output is gone: the text is dropped.
      if (written < 0 && errno != EPIPE) failure_ = errno;
      break;
    }
  }
  buffer_.clear();
}

void ConsoleOutput::Finish() {
  if (mode_.colours && shown_ != kTerminalDefaultAttribute) {
    AppendColour(buffer_, kTerminalDefaultAttribute);
    shown_ = kTerminalDefaultAttribute;
  }
  Flush();
}

}  // namespace posix
