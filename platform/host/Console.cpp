// The console kit over the host's standard output: the screen through host::ConsoleOutput, the
// tone through the speaker of a system console (host::system) or the terminal bell.
#include "platform/Console.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/host/Host.h"
#include "platform/host/System.h"
#include "platform/host/Terminal.h"
#include "platform/hosted/Failures.h"

namespace host {
namespace {

constexpr int kStandardOutput = 1;

ConsoleOutput output;
bool virtualConsole = false;  // a system console whose speaker the program can sound
// What a signal handler may look at as well: whether the output takes colour sequences, and
// whether the speaker sounds.
volatile sig_atomic_t colouredOutput = 0;
volatile sig_atomic_t sounding = 0;

// The real wait: the whole time, also when a signal interrupts the sleep.
void Sleep(std::uint16_t milliseconds) {
  timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&rest, &rest) != 0) {
  }
}

WaitRoutine wait = Sleep;

// Ends the program on SIGINT, SIGTERM or SIGHUP with the terminal as it found it: the colours
// back to the terminal's own, the speaker silent; then the signal's own action (the handler was
// reset when it was entered). Only async-signal-safe calls.
void EndOnSignal(int number) {
  if (colouredOutput != 0) {
    static constexpr char kDefaultColours[] = "\x1b[0m";
    ssize_t ignored = ::write(kStandardOutput, kDefaultColours, sizeof kDefaultColours - 1);
    (void)ignored;
  }
  if (sounding != 0) system::SpeakerOff(kStandardOutput);
  ::raise(number);
}

}  // namespace

void SetConsoleWait(WaitRoutine routine) {
  wait = routine != nullptr ? routine : Sleep;
}

bool FinishConsole() {
  console::ToneOff();
  output.Finish();
  if (output.Failure() == 0) return true;
  SayOnStandardError(hosted::ReportNotWritten(std::strerror(output.Failure())) + "\n");
  return false;
}

void SayOnStandardError(std::string_view text) {
  constexpr int kStandardError = 2;
  while (!text.empty()) {
    ssize_t n = ::write(kStandardError, text.data(), text.size());
    if (n > 0)
      text.remove_prefix(static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
}

void CatchSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction end {};
    end.sa_handler = EndOnSignal;
    end.sa_flags = SA_RESETHAND;
    sigemptyset(&end.sa_mask);
    ::sigaction(number, &end, nullptr);
  }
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
  host::colouredOutput = mode.colours ? 1 : 0;
  host::virtualConsole = terminal && host::system::HasSpeaker(host::kStandardOutput);
  host::sounding = 0;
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
  if (host::virtualConsole && host::system::SpeakerOn(host::kStandardOutput, hertz)) {
    host::sounding = 1;
    return;
  }
  output.Bell();
}

void Delay(std::uint16_t milliseconds) {
  if (milliseconds == 0 || !output.Mode().terminal) return;
  output.Flush();
  host::wait(milliseconds);
}

void ToneOff() {
  if (host::sounding == 0) return;
  host::system::SpeakerOff(host::kStandardOutput);
  host::sounding = 0;
}

}  // namespace console
