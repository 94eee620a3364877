// The console kit over the host's standard output: the screen through posix::ConsoleOutput, the
// tone through the speaker of a system console (posix::system) or the terminal bell.
#include "platform/Console.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/hosted/Failures.h"
#include "platform/posix/Host.h"
#include "platform/posix/System.h"
#include "platform/posix/Terminal.h"

namespace posix {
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
  hosted::FailureText line;
  hosted::ReportNotWritten(line, std::strerror(output.Failure()));
  line.Append('\n');
  SayOnStandardError(line);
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

}  // namespace posix

namespace console {

using posix::output;

void Start() {
  bool terminal = ::isatty(posix::kStandardOutput) == 1;
  std::string_view codeset =
      posix::LocaleCodeset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  posix::ConsoleMode mode =
      posix::ChooseConsoleMode(terminal, std::getenv("NO_COLOR"), std::getenv("TERM"),
                               std::getenv("CLICOLOR_FORCE"), codeset);
  output.Start(mode, posix::kStandardOutput);
  posix::colouredOutput = mode.colours ? 1 : 0;
  posix::virtualConsole = terminal && posix::system::HasSpeaker(posix::kStandardOutput);
  posix::sounding = 0;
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
  if (posix::virtualConsole && posix::system::SpeakerOn(posix::kStandardOutput, hertz)) {
    posix::sounding = 1;
    return;
  }
  output.Bell();
}

void Delay(std::uint16_t milliseconds) {
  if (milliseconds == 0 || !output.Mode().terminal) return;
  output.Flush();
  posix::wait(milliseconds);
}

void ToneOff() {
  if (posix::sounding == 0) return;
  posix::system::SpeakerOff(posix::kStandardOutput);
  posix::sounding = 0;
}

}  // namespace console
