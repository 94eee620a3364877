// A host's local time of a file's last change as the DOS time and date words, the same on every
// hosted backend: a time before the years a stamp holds gives its first moment (1980-01-01
// 00:00:00), one after them its last (2107-12-31 23:59:58). A time inside a leap second (60
// seconds) gives the seconds field 30.
#pragma once

#include <cstdint>

#include "platform/DosStamp.h"

namespace hosted {

struct LocalTime {
  int year = 0;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

inline void PackLocalTime(const LocalTime& local, std::uint16_t& time, std::uint16_t& date) {
  if (local.year < dos::kFirstStampYear) {
    time = dos::StampTime(0, 0, 0);
    date = dos::StampDate(dos::kFirstStampYear, 1, 1);
  } else if (local.year > dos::kLastStampYear) {
    time = dos::StampTime(23, 59, 29);
    date = dos::StampDate(dos::kLastStampYear, 12, 31);
  } else {
    time = dos::StampTime(local.hour, local.minute, local.second / 2);
    date = dos::StampDate(local.year, local.month, local.day);
  }
}

}  // namespace hosted
