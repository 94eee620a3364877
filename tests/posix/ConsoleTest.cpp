// The console kit on the host: code page 437 as UTF-8 or ASCII, CGA attributes as ANSI colours,
// terminal-only effects, and output that is on the screen before a tone and at the exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "PosixTestSupport.h"
#include "platform/Console.h"
#include "platform/Dos.h"
#include "platform/posix/Host.h"
#include "platform/posix/Terminal.h"

namespace {

std::string Glyph(unsigned char c, bool utf8) {
  hosted::FixedText<8> out;
  posix::AppendGlyph(out, c, utf8);
  return std::string(out.View());
}

TEST(PosixConsole, CodePage437Glyphs) {
  struct Case {
    unsigned char c;
    bool utf8;
    const char* shown;
  };
  const Case cases[] = {
      {0xFB, true, "\xE2\x88\x9A"},  // the check mark, U+221A
      {0xFB, false, "v"},
      {'X', true, "X"},
      {'X', false, "X"},
      {0x1B, true, "\xE2\x86\x90"},  // ESC shows as its glyph
      {0x1B, false, "?"},
      {0x0D, true, "\xE2\x99\xAA"},
      {0x00, true, " "},
      {0x7F, true, "\xE2\x8C\x82"},
      {0x82, true, "\xC3\xA9"},
      {0x82, false, "?"},
      {0xFF, true, "\xC2\xA0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Glyph(c.c, c.utf8), c.shown) << int(c.c);
}

TEST(PosixConsole, NoByteReachesTheOutputAsAControlCharacter) {
  for (bool utf8 : {false, true}) {
    std::set<std::string> distinct;
    for (int c = 0; c < 256; ++c) {
      std::string shown = Glyph(static_cast<unsigned char>(c), utf8);
      ASSERT_FALSE(shown.empty()) << c;
      for (unsigned char byte : shown) {
        EXPECT_GE(byte, 0x20) << "byte " << c << (utf8 ? " in UTF-8" : " in ASCII");
        EXPECT_NE(byte, 0x7F) << "byte " << c;
      }
      distinct.insert(shown);
    }
    // In UTF-8 every character has a glyph of its own (0x00 and 0x20 are both blank).
    if (utf8) {
      EXPECT_EQ(distinct.size(), 255u);
    }
  }
}

TEST(PosixConsole, AttributesAsAnsiColours) {
  struct Case {
    std::uint8_t attribute;
    const char* sequence;
  };
  const Case cases[] = {
      {console::kGreenOnBlack, "\x1b[0;32;40m"},
      {console::kYellowOnBlack, "\x1b[0;93;40m"},
      {posix::kTerminalDefaultAttribute, "\x1b[0m"},
      {0x1F, "\x1b[0;97;44m"},  // bright white on blue
      {0x4E, "\x1b[0;93;41m"},  // yellow on red
      {0x84, "\x1b[0;31;40m"},  // the blink bit is left out
      {0x63, "\x1b[0;36;43m"},  // cyan on brown
  };
  for (const Case& c : cases) {
    hosted::FixedText<16> out;
    posix::AppendColour(out, c.attribute);
    EXPECT_EQ(out.View(), c.sequence) << int(c.attribute);
  }
}

TEST(PosixConsole, ModeFromTerminalAndEnvironment) {
  struct Case {
    bool terminal;
    const char* noColor;
    const char* term;
    const char* force;
    const char* codeset;
    bool colours;
    bool clearing;
    bool utf8;
  };
  const Case cases[] = {
      {true, nullptr, "xterm", nullptr, "UTF-8", true, true, true},
      {true, "1", "xterm", nullptr, "UTF-8", false, true, true},
      {true, "", "xterm", nullptr, "UTF-8", true, true, true},  // empty NO_COLOR counts not
      {true, nullptr, "dumb", nullptr, "UTF-8", false, false, true},
      {true, nullptr, nullptr, nullptr, "ANSI_X3.4-1968", true, true, false},
      {false, nullptr, "xterm", nullptr, "utf8", false, false, true},
      {false, nullptr, "xterm", "1", "UTF-8", true, false, true},
      {false, nullptr, "xterm", "0", "UTF-8", false, false, true},
      {true, nullptr, "dumb", "1", "UTF-8", true, false, true},
      {true, "1", "xterm", "1", "UTF-8", false, true, true},
      {true, nullptr, "xterm", nullptr, "", true, true, false},
  };
  for (const Case& c : cases) {
    posix::ConsoleMode mode =
        posix::ChooseConsoleMode(c.terminal, c.noColor, c.term, c.force, c.codeset);
    std::string label = std::string(c.terminal ? "terminal" : "pipe") +
                        " NO_COLOR=" + (c.noColor ? c.noColor : "-") +
                        " TERM=" + (c.term ? c.term : "-") +
                        " CLICOLOR_FORCE=" + (c.force ? c.force : "-");
    EXPECT_EQ(mode.terminal, c.terminal) << label;
    EXPECT_EQ(mode.colours, c.colours) << label;
    EXPECT_EQ(mode.clearing, c.clearing) << label;
    EXPECT_EQ(mode.utf8, c.utf8) << label;
  }
}

// A ConsoleOutput writing into a pipe, and what has reached the pipe so far.
class PipedOutput {
 public:
  PipedOutput() {
    if (::pipe2(fds_, O_NONBLOCK) != 0) std::abort();
  }
  ~PipedOutput() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int WriteEnd() const { return fds_[1]; }
  std::string Arrived() {
    std::string text;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(fds_[0], chunk, sizeof chunk)) > 0) text.append(chunk, n);
    return text;
  }

 private:
  int fds_[2];
};

TEST(PosixConsole, PlainTextWhenNotATerminal) {
  PipedOutput pipe;
  posix::ConsoleOutput out;
  out.Start(posix::ChooseConsoleMode(false, nullptr, "xterm", nullptr, "UTF-8"), pipe.WriteEnd());
  out.ClearScreen();
  out.SetAttribute(console::kGreenOnBlack);
  out.Write("Name \x07\xFB\x1b[2J", 11);
  out.EndLine();
  out.Bell();
  out.Finish();
  EXPECT_EQ(pipe.Arrived(), "Name \xE2\x88\x9A\xE2\x86\x90[2J\n");
}

TEST(PosixConsole, TerminalGetsColoursBellAndClearing) {
  PipedOutput pipe;
  posix::ConsoleOutput out;
  out.Start(posix::ChooseConsoleMode(true, nullptr, "xterm", nullptr, "UTF-8"), pipe.WriteEnd());
  out.SetAttribute(console::kGreenOnBlack);
  out.ClearScreen();
  out.Write("Hi", 2);
  out.SetAttribute(console::kYellowOnBlack);
  out.Write("\xFB", 1);
  out.Write("X", 1);  // no sequence again for the same attribute
  out.EndLine();
  EXPECT_EQ(pipe.Arrived(), "") << "buffered until a bell, a tone or the end";
  out.Write("\x07", 1);
  EXPECT_EQ(pipe.Arrived(), "\x1b[0;32;40m\x1b[2J\x1b[HHi\x1b[0;93;40m\xE2\x88\x9AX\r\n\a");
  out.Write("end", 3);
  out.Finish();
  EXPECT_EQ(pipe.Arrived(), "end\x1b[0m") << "the terminal's colours back at the end";
}

TEST(PosixConsole, AsciiTerminalWithoutColours) {
  PipedOutput pipe;
  posix::ConsoleOutput out;
  out.Start(posix::ChooseConsoleMode(true, "1", "xterm", nullptr, "ANSI_X3.4-1968"),
            pipe.WriteEnd());
  out.SetAttribute(console::kYellowOnBlack);
  out.Write("\xFB X \x82\x1b", 6);
  out.Finish();
  EXPECT_EQ(pipe.Arrived(), "v X ??");
}

// A write that fails only for a while (here a full pipe that does not block: EAGAIN) is the
// end of the output all the same: once the output would take more, nothing more is written, so
// that the report stops where the failure met it and has no hole; the failure stays for the
// program's end.
TEST(PosixConsole, NothingMoreIsWrittenAfterAFailedWrite) {
  PipedOutput pipe;
  const int room = ::fcntl(pipe.WriteEnd(), F_SETPIPE_SZ, 4096);
  ASSERT_GT(room, 0);
  posix::ConsoleOutput out;
  out.Start(posix::ChooseConsoleMode(false, nullptr, "xterm", nullptr, "UTF-8"), pipe.WriteEnd());
  const std::string first(static_cast<std::size_t>(room) + 100, 'a');
  out.Write(first.data(),
            first.size());  // past the flush threshold: written until the pipe is full
  EXPECT_EQ(out.Failure(), EAGAIN);
  EXPECT_EQ(pipe.Arrived(), first.substr(0, static_cast<std::size_t>(room)));
  out.Write("later", 5);
  out.EndLine();
  out.Bell();
  out.Finish();
  EXPECT_EQ(pipe.Arrived(), "") << "written after the failed write";
  EXPECT_EQ(out.Failure(), EAGAIN);
}

// Runs `body` with the process's standard output sent into a pipe, and gives what arrived.
template <typename Body>
std::string WithStandardOutputPiped(Body body) {
  PipedOutput pipe;
  int saved = ::dup(1);
  ::dup2(pipe.WriteEnd(), 1);
  body();
  posix::FinishConsole();
  ::dup2(saved, 1);
  ::close(saved);
  return pipe.Arrived();
}

// The waits that console::Delay asked for while a RecordedWaits is alive, instead of sleeping.
class RecordedWaits {
 public:
  RecordedWaits() {
    waits.clear();
    posix::SetConsoleWait(Note);
  }
  ~RecordedWaits() { posix::SetConsoleWait(nullptr); }
  RecordedWaits(const RecordedWaits&) = delete;
  RecordedWaits& operator=(const RecordedWaits&) = delete;

  static inline std::vector<std::uint16_t> waits;

 private:
  static void Note(std::uint16_t milliseconds) { waits.push_back(milliseconds); }
};

TEST(PosixConsole, NoToneNoBellAndNoDelayWithoutATerminal) {
  RecordedWaits recorded;
  std::string arrived = WithStandardOutputPiped([] {
    console::Start();
    console::Write("row");
    console::ToneOn(1175);
    console::Delay(2000);
    console::ToneOff();
    console::WriteChar(console::kBell);
    console::EndLine();
  });
  EXPECT_EQ(arrived, "row\n");
  EXPECT_TRUE(RecordedWaits::waits.empty()) << "no wait without a terminal";
}

// Runs `body` between the kit's start and finish with the standard output on a pseudo terminal
// (TERM=xterm, no colours), and gives back what reached the terminal.
std::string OnPseudoTerminal(const std::function<void()>& body) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  if (master < 0) return "";
  EXPECT_EQ(::grantpt(master), 0);
  EXPECT_EQ(::unlockpt(master), 0);
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  EXPECT_GE(terminal, 0);
  posixtest::ScopedVariable term("TERM", "xterm");
  posixtest::ScopedVariable noColor("NO_COLOR", "1");
  int saved = ::dup(1);
  ::dup2(terminal, 1);
  console::Start();
  body();
  posix::FinishConsole();
  ::dup2(saved, 1);
  ::close(saved);
  ::close(terminal);
  // The terminal may hand the output over in more than one piece: read until nothing more comes.
  std::string arrived;
  char chunk[64];
  pollfd ready{master, POLLIN, 0};
  while (::poll(&ready, 1, 200) > 0) {
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    arrived.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(master);
  return arrived;
}

TEST(PosixConsole, ToneOnAPseudoTerminalIsTheBellAfterTheRow) {
  std::chrono::steady_clock::duration took{};
  const std::string arrived = OnPseudoTerminal([&took] {
    console::Write("row");
    auto start = std::chrono::steady_clock::now();
    console::ToneOn(1175);
    console::Delay(65);
    console::ToneOff();
    took = std::chrono::steady_clock::now() - start;
  });
  EXPECT_EQ(arrived, "row\a");
  EXPECT_GE(took, std::chrono::milliseconds(60));
}

// 18 Hz or less is below what the PC's timer can sound: such a tone leaves the speaker and the
// bell alone, and 19 Hz is the lowest that sounds.
TEST(PosixConsole, ToneOfEighteenHertzOrLessIsSilent) {
  const std::string arrived = OnPseudoTerminal([] {
    console::Write("row");
    for (std::uint16_t hertz : {0, 1, 17, 18}) {
      console::ToneOn(hertz);
      console::ToneOff();
    }
    console::Write("|");
    console::ToneOn(19);
    console::ToneOff();
  });
  EXPECT_EQ(arrived, "row|\a");
}

TEST(PosixConsoleExit, TerminateFlushesAndEndsWithTheCode) {
  posixtest::TempTree tree;
  std::string file = tree.Path("out.txt");
  EXPECT_EXIT(
      {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        console::Start();
        console::Write("last words");
        console::EndLine();
        dos::Terminate(5);
      },
      ::testing::ExitedWithCode(5), "");
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char chunk[64];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  ::close(fd);
  EXPECT_EQ(std::string(chunk, n > 0 ? n : 0), "last words\n");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In a child process: the standard output into `file`, colours forced, the program's signals set
// up and the console started in yellow with more text than one write holds back.
void StartColouredConsoleInto(const std::string& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 1);
  ::setenv("CLICOLOR_FORCE", "1", 1);
  ::unsetenv("NO_COLOR");
  posix::CatchSignals();
  console::Start();
  console::SetAttribute(console::kYellowOnBlack);
  const std::string text(5000, 'x');
  console::Write(text.data(), text.size());
}

// SIGINT, SIGTERM and SIGHUP end the program as they would, but only after the terminal's own
// colours are back; one that the program was started with ignored stays ignored.
TEST(PosixConsoleExit, EndSignalsPutTheTerminalsColoursBack) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(testing::Message() << "signal " << number);
    posixtest::TempTree tree;
    std::string file = tree.Path("out.txt");
    EXPECT_EXIT(
        {
          StartColouredConsoleInto(file);
          ::raise(number);
          ::_exit(0);
        },
        ::testing::KilledBySignal(number), "");
    EXPECT_EQ(FileText(file), "\x1b[0;93;40m" + std::string(5000, 'x') + "\x1b[0m");
  }
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        posix::CatchSignals();
        ::raise(SIGHUP);
        ::_exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

// A file-size limit on the output ends no run early: what goes past the limit is dropped, and at
// its end the program says once that the report cannot be written and ends with exit code 5, as
// on a full disk.
TEST(PosixConsoleExit, FileSizeLimitOnTheOutputLosesTheReport) {
  posixtest::TempTree tree;
  std::string file = tree.Path("out.txt");
  EXPECT_EXIT(
      {
        rlimit limit = {};
        limit.rlim_cur = limit.rlim_max = 100;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        StartColouredConsoleInto(file);
        console::EndLine();
        dos::Terminate(3);
      },
      ::testing::ExitedWithCode(5),
      "^VARNHOLT.EXE: cannot write the report: " + std::string(std::strerror(EFBIG)) + "\n$");
  EXPECT_EQ(FileText(file), ("\x1b[0;93;40m" + std::string(5000, 'x')).substr(0, 100));
}

// The codeset comes from the locale variables' values alone; the locale is never loaded.
TEST(PosixConsole, CodesetFromTheFirstLocaleVariableThatIsSet) {
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    const char* codeset;
  } cases[] = {
      {"C.UTF-8", nullptr, nullptr, "UTF-8"},
      {nullptr, "de_DE.utf8@euro", "C", "utf8"},
      {"", "", "en_US.ISO-8859-1", "ISO-8859-1"},   // empty values count as unset
      {"POSIX", "en_US.UTF-8", "en_US.UTF-8", ""},  // LC_ALL wins
      {nullptr, "C", "en_US.UTF-8", ""},
      {nullptr, nullptr, "sr_RS@latin", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix::LocaleCodeset(c.lcAll, c.lcCtype, c.lang), c.codeset)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
