// Modification times as packed DOS stamps, in local time.
#include <gtest/gtest.h>
#include <unistd.h>

#include "PosixTestSupport.h"
#include "platform/posix/Mapping.h"

namespace {

TEST(PosixStamps, ModificationTimeInLocalTimeWithClampedYears) {
  struct Case {
    const char* zone;
    std::time_t modified;
    std::uint16_t time;
    std::uint16_t date;
  };
  const Case cases[] = {
      {"UTC", 951827696, 0x645C, 0x285D},   // 2000-02-29 12:34:56
      {"EST5", 951827696, 0x3C5C, 0x285D},  // the same instant at 07:34:56
      {"UTC", 1483228799, 0xBF7D, 0x499F},  // 2016-12-31 23:59:59: seconds field 29
      {"UTC", 315532801, 0x0000, 0x0021},   // 1980-01-01 00:00:01
      {"UTC", 315532799, 0x0000, 0x0021},   // 1979: the first DOS instant
      {"UTC", 0, 0x0000, 0x0021},
      {"UTC", -86400, 0x0000, 0x0021},
      {"UTC", 4354819199, 0xBF7D, 0xFF9F},  // 2107-12-31 23:59:59, the last DOS year
      {"UTC", 4354819200, 0xBF7D, 0xFF9F},  // 2108: the last DOS instant
      {"UTC", 253402300800, 0xBF7D, 0xFF9F},
  };
  for (const Case& c : cases) {
    posixtest::ScopedVariable zone("TZ", c.zone);
    std::uint16_t time = 0xFFFF, date = 0xFFFF;
    posix::DosStampOf(c.modified, time, date);
    EXPECT_EQ(time, c.time) << c.zone << " " << c.modified;
    EXPECT_EQ(date, c.date) << c.zone << " " << c.modified;
  }
}

TEST(PosixStamps, LeapSecondGivesTheSecondsFieldThirty) {
  if (::access("/usr/share/zoneinfo/right/UTC", R_OK) != 0)
    GTEST_SKIP() << "no zoneinfo right/UTC on this machine";
  posixtest::ScopedVariable zone("TZ", "right/UTC");
  std::uint16_t time = 0, date = 0;
  posix::DosStampOf(1483228826, time, date);  // 2016-12-31 23:59:60
  EXPECT_EQ(time & 0x1F, 30);
  EXPECT_EQ(time, 0xBF7E);
  EXPECT_EQ(date, 0x499F);
}

}  // namespace
