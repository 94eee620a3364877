// What the host backend's start-up and handles take from the host without extra system calls:
// the codeset from the locale variables' names, a handle's size and stamp from its open.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"
#include "platform/Dos.h"
#include "platform/host/Terminal.h"

namespace e2e {
namespace {

TEST(HostStartUp, CodesetFromTheFirstLocaleVariableThatIsSet) {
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
    EXPECT_EQ(host::LocaleCodeset(c.lcAll, c.lcCtype, c.lang), c.codeset)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// As in DOS's file table, the size that a seek from the end uses and the stamp are those the
// open found; reads and seeks keep the handle's own position.
TEST(HostStartUp, HandleKeepsTheSizeAndStampOfItsOpen) {
  Workspace workspace;
  fs::path file = workspace.Dir("") / "DATA.EXE";
  WriteFile(file, "0123456789");
  SetModified(file, 951827696);  // 2000-02-29 12:34:56 UTC
  const std::string name = DosName(file);
  std::uint16_t handle = 0;
  ASSERT_EQ(dos::OpenHandle(name.c_str(), 0, handle), 0);
  WriteFile(file, "0123456789abcdef");
  SetModified(file, kValidStamp);

  std::uint32_t position = 0;
  EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromEnd, position), 0);
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(dos::SeekHandle(handle, -4, dos::kFromCurrent, position), 0);
  EXPECT_EQ(position, 6u);
  char bytes[8] = {};
  std::uint16_t got = 0;
  EXPECT_EQ(dos::ReadHandle(handle, bytes, 3, got), 0);
  EXPECT_EQ(std::string(bytes, got), "678");
  EXPECT_EQ(dos::SeekHandle(handle, 0, dos::kFromCurrent, position), 0);
  EXPECT_EQ(position, 9u);
  std::uint16_t time = 0, date = 0;
  {
    const char* zone = std::getenv("TZ");
    std::string saved = zone ? zone : "";
    ::setenv("TZ", "UTC", 1);
    EXPECT_EQ(dos::GetHandleStamp(handle, time, date), 0);
    if (zone)
      ::setenv("TZ", saved.c_str(), 1);
    else
      ::unsetenv("TZ");
  }
  EXPECT_EQ(time, 0x645C);
  EXPECT_EQ(date, 0x285D);
  EXPECT_EQ(dos::CloseHandle(handle), 0);
}

}  // namespace
}  // namespace e2e
