// The console kit over the host's standard output: the screen through host::ConsoleOutput, the
// tone through the speaker of a Linux virtual console or the terminal bell.
#include "platform/Console.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/host/Host.h"
#include "platform/host/Terminal.h"

namespace host {
namespace {

constexpr int kStandardOutput = 1;
constexpr unsigned long kTimerClock = 1193180;  // the PC timer's input clock, for KIOCSOUND

ConsoleOutput output;
bool virtualConsole = false;  // a Linux virtual console, whose speaker KIOCSOUND drives
bool sounding = false;

}  // namespace

void FinishConsole() {
  console::ToneOff();
  output.Finish();
}

}  // namespace host

namespace console {

using host::output;

void Start() {
  bool terminal = ::isatty(host::kStandardOutput) == 1;
  std::string codeset =
      host::LocaleCodeset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  host::ConsoleMode mode =
      host::ChooseConsoleMode(terminal, std::getenv("NO_COLOR"), std::getenv("TERM"),
                              std::getenv("CLICOLOR_FORCE"), codeset.c_str());
  output.Start(mode, host::kStandardOutput);
  char keyboard = 0;
  host::virtualConsole = terminal && ::ioctl(host::kStandardOutput, KDGKBTYPE, &keyboard) == 0;
  host::sounding = false;
}

void SetAttribute(std::uint8_t attribute) {
  output.SetAttribute(attribute);
}

void ClearScreen() {
  output.ClearScreen();
}

void Write(const char* chars, std::size_t count) {
  output.Write(chars, count);
}

void WriteChar(char c) {
  output.Write(&c, 1);
}

void EndLine() {
  output.EndLine();
}

void ToneOn(std::uint16_t hertz) {
  if (hertz <= 18 || !output.Mode().terminal) return;
  output.Flush();
  if (host::virtualConsole &&
      ::ioctl(host::kStandardOutput, KIOCSOUND, host::kTimerClock / hertz) == 0) {
    host::sounding = true;
    return;
  }
  output.Bell();
}

void Delay(std::uint16_t milliseconds) {
  if (milliseconds == 0 || !output.Mode().terminal) return;
  output.Flush();
  timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&rest, &rest) != 0) {
  }
}

void ToneOff() {
  if (!host::sounding) return;
  ::ioctl(host::kStandardOutput, KIOCSOUND, 0);
  host::sounding = false;
}

}  // namespace console
