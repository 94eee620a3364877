// The DOS environment block built from the host's environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/Dos.h"
#include "platform/hosted/Environment.h"
#include "platform/posix/Host.h"
#include "platform/posix/Mapping.h"
#include "tests/posix/PosixTestSupport.h"

namespace {

std::string Text(const std::vector<std::uint8_t>& block) {
  return std::string(block.begin(), block.end());
}

TEST(PosixEnvironment, HostPathsInDosForm) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case names[] = {
      {"/", "C:\\"},
      {"/usr/bin", "C:\\usr\\bin"},
      {"/usr/bin/", "C:\\usr\\bin\\"},
      {"rel/dir", "rel\\dir"},
      {"", "."},
  };
  for (const Case& c : names) EXPECT_EQ(posixtest::DosName(c.host), c.dos) << c.host;
  const Case paths[] = {
      {"/usr/bin:/bin", "C:\\usr\\bin;C:\\bin"},
      {"/usr/bin::/bin", "C:\\usr\\bin;.;C:\\bin"},  // an empty entry is the current directory
      {":/bin:", ".;C:\\bin;."},
      {"", "."},
      {"/odd;C:\\evil:/bin", "C:\\bin"},  // a semicolon would split the entry in two
      {"/a\\b:/bin", "C:\\bin"},          // a backslash would name another directory
  };
  for (const Case& c : paths) EXPECT_EQ(posixtest::PathValue(c.host), c.dos) << c.host;
}

TEST(PosixEnvironment, BlockLayout) {
  const char* strings[] = {
      "HOME=/root", "PATH=/usr/bin::rel/dir", "", "XPATH=/x", "path=/y", "EMPTY=", nullptr};
  std::vector<std::uint8_t> block = posixtest::EnvironmentBlock(strings, "/opt/pkg/VARNHOLT.EXE");
  std::string expected(
      "PATH=C:\\usr\\bin;.;rel\\dir\0HOME=/root\0XPATH=/x\0path=/y\0EMPTY=\0"
      "\0\x01\0C:\\opt\\pkg\\VARNHOLT.EXE\0",
      88);
  EXPECT_EQ(Text(block), expected);

  const char* none[] = {nullptr};
  EXPECT_EQ(Text(posixtest::EnvironmentBlock(none, "/P.EXE")),
            std::string("\0\0\x01\0C:\\P.EXE\0", 13));
}

TEST(PosixEnvironment, StringThatWouldOverflowTheBlockIsLeftOut) {
  // After PATH=C:\bin and its NUL (12 bytes) and with the 12 bytes of the end, the count and
  // C:\P.EXE, the block holds one more string of at most 32742 characters.
  std::string huge = "HUGE=" + std::string(40000, 'h');
  std::string tooLong = "TOOLONG=" + std::string(32742 - 8 + 1, 't');
  std::string fits = "FITS=" + std::string(32742 - 5, 'f');
  const char* strings[] = {huge.c_str(), "PATH=/bin", tooLong.c_str(), fits.c_str(), nullptr};
  std::vector<std::uint8_t> block = posixtest::EnvironmentBlock(strings, "/P.EXE");
  EXPECT_EQ(block.size(), dos::kEnvironmentLimit);
  std::string text = Text(block);
  EXPECT_EQ(text.substr(0, 17), std::string("PATH=C:\\bin\0FITS=", 17));
  EXPECT_EQ(text.find("HUGE="), std::string::npos);
  EXPECT_EQ(text.find("TOOLONG="), std::string::npos);
}

// PATH stands first, so that a large string before it in the host's environment can no longer
// push it out of the block; a PATH too long for the block alone keeps the whole entries that fit.
TEST(PosixEnvironment, PathIsKeptFirstAndWholeEntriesOfItFit) {
  // The end, the count and C:\P.EXE take 12 bytes: 32755 are left for the strings.
  std::string big = "BIG=" + std::string(32755 - 20, 'b');
  const char* before[] = {big.c_str(), "PATH=/usr/bin:/bin", nullptr};
  std::string text = Text(posixtest::EnvironmentBlock(before, "/P.EXE"));
  const std::string path = std::string("PATH=C:\\usr\\bin;C:\\bin") + '\0';
  EXPECT_EQ(text.substr(0, path.size()), path);
  EXPECT_EQ(text.find("BIG="), std::string::npos);

  // Entries of 10000 characters: three fit beside "PATH=" and the end, the fourth (too long for
  // what is left) is left out, and the short fifth still fits.
  auto entry = [](char c) { return "/" + std::string(9999, c); };
  std::string hostPath =
      "PATH=" + entry('a') + ":" + entry('b') + ":" + entry('c') + ":" + entry('d') + ":/bin";
  const char* alone[] = {hostPath.c_str(), "TERM=xterm", nullptr};
  text = Text(posixtest::EnvironmentBlock(alone, "/P.EXE"));
  auto dos = [](char c) { return "C:\\" + std::string(9999, c); };
  std::string value = dos('a') + ";" + dos('b') + ";" + dos('c') + ";C:\\bin";
  // Compared as a whole but not printed: the block is 30000 bytes long.
  EXPECT_TRUE(text == "PATH=" + value + std::string("\0TERM=xterm\0\0\x01\0C:\\P.EXE\0", 24))
      << "the block starts " << text.substr(0, 40) << " and has " << text.size() << " bytes";
  EXPECT_LE(text.size(), dos::kEnvironmentLimit);
}

TEST(PosixEnvironment, StartUpBlockNamesTheRunningProgram) {
  const char* strings[] = {"PATH=/usr/bin:", "TERM=xterm", nullptr};
  posix::StartHost(strings);
  dos::EnvironmentBlock block = dos::Environment();
  ASSERT_NE(block.bytes, nullptr);
  std::string text(reinterpret_cast<const char*>(block.bytes), block.length);
  char program[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", program, sizeof program);
  ASSERT_GT(length, 0);
  std::string expected = std::string("PATH=C:\\usr\\bin;.\0TERM=xterm\0\0\x01\0", 32) +
                         posixtest::DosName(std::string(program, length)) + std::string(1, '\0');
  EXPECT_EQ(text, expected);
  EXPECT_EQ(dos::GetVersion().major, 5);
  EXPECT_EQ(dos::GetVersion().minor, 0);
}

}  // namespace
