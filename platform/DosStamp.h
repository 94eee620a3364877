// The DOS time stamp of a file, as AX=5700h hands it out in two words:
//   time word: hour in bits 15-11, minute in bits 10-5, the seconds field (seconds halved) in 4-0
//   date word: years since 1980 in bits 15-9, month in bits 8-5, day in bits 4-0
// The program keeps a stamp as one double word, the time word low and the date word high. The
// fields are stored as given: a seconds field of 30 or 31 (60 or 62 seconds) can be packed.
#pragma once

#include <cstdint>

namespace dos {

// The seconds field in the time word (and in the low word of a stamp).
inline constexpr std::uint16_t kSecondsField = 0x1F;

// The years a date word can hold.
inline constexpr int kFirstStampYear = 1980;
inline constexpr int kLastStampYear = kFirstStampYear + 127;

constexpr std::uint16_t StampTime(int hour, int minute, int secondsField) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | secondsField);
}

constexpr std::uint16_t StampDate(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - kFirstStampYear) << 9 | month << 5 | day);
}

// The two words as one stamp, and back.
constexpr std::uint32_t JoinStamp(std::uint16_t time, std::uint16_t date) {
  return static_cast<std::uint32_t>(date) << 16 | time;
}
constexpr std::uint16_t TimeOfStamp(std::uint32_t stamp) {
  return static_cast<std::uint16_t>(stamp & 0xFFFF);
}
constexpr std::uint16_t DateOfStamp(std::uint32_t stamp) {
  return static_cast<std::uint16_t>(stamp >> 16);
}

// The last second of a minute that a stamp's seconds may name.
inline constexpr int kLastValidSecond = 59;

// A file's stamp as AX=5700h gives it, the time word and the date word, in the order of the
// packed double word (the time word low). Its seconds are valid when the seconds field, doubled,
// is at most kLastValidSecond: a field of 30 or 31 (60 or 62 seconds) can be stored but names no
// second of a minute.
struct FileStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;

  constexpr std::uint32_t Packed() const { return JoinStamp(time, date); }
  constexpr bool SecondsValid() const { return 2 * (time & kSecondsField) <= kLastValidSecond; }
  constexpr bool operator==(const FileStamp&) const = default;
};

constexpr std::uint32_t Stamp(int year, int month, int day, int hour, int minute,
                              int secondsField) {
  return JoinStamp(StampTime(hour, minute, secondsField), StampDate(year, month, day));
}

}  // namespace dos
