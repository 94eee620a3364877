// The texts of a hosted run: host paths, names and their DOS forms, the lines of the run's own
// failures. A Text has a fixed room and never cuts: an append that does not fit changes nothing,
// answers false and marks the text as refused (Whole() is false from then on), so that a caller
// that builds a text from several pieces checks once at the end. A Text is always NUL-terminated
// behind its length, for the host's calls.
//
// FixedText<N> has its room inside itself (a path on the stack); ArenaText takes it from the
// run's memory (a text whose length only the input tells, such as the PATH value's DOS form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hosted {

// The longest host path in bytes, without its NUL: on POSIX what PATH_MAX (4096 with the NUL)
// holds; on Windows the 32,767 UTF-16 units of a long path, each at most three bytes of UTF-8.
#if defined(_WIN32)
inline constexpr std::size_t kLongestPath = 32767 * 3;
#else
inline constexpr std::size_t kLongestPath = 4095;
#endif

class Text {
 public:
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  std::size_t Size() const { return length_; }
  bool Empty() const { return length_ == 0; }
  std::size_t Room() const { return room_; }
  // False once an append did not fit (until Clear).
  bool Whole() const { return whole_; }
  const char* Data() const { return chars_; }
  char* Data() { return chars_; }
  const char* CString() const { return chars_; }
  std::string_view View() const { return {chars_, length_}; }
  operator std::string_view() const { return View(); }  // NOLINT(google-explicit-constructor)
  char operator[](std::size_t index) const { return chars_[index]; }
  char& operator[](std::size_t index) { return chars_[index]; }

  // For a host call that writes characters itself: the room behind the text, and Extend, which
  // takes `count` (at most Free()) characters written there into the text.
  std::size_t Free() const { return room_ - length_; }
  char* End() { return chars_ + length_; }
  void Extend(std::size_t count) {
    length_ += count;
    chars_[length_] = '\0';
  }

  void Clear() {
    length_ = 0;
    chars_[0] = '\0';
    whole_ = true;
  }
  // Keeps the first `count` characters (no change when the text is not longer).
  void Truncate(std::size_t count) {
    if (count < length_) {
      length_ = count;
      chars_[length_] = '\0';
    }
  }
  bool Append(std::string_view text) {
    if (text.size() > room_ - length_) return Refuse();
    for (std::size_t i = 0; i < text.size(); ++i) chars_[length_ + i] = text[i];
    length_ += text.size();
    chars_[length_] = '\0';
    return true;
  }
  bool Append(char c) { return Append(std::string_view(&c, 1)); }
  bool Assign(std::string_view text) {
    Clear();
    return Append(text);
  }
  // Appends `value` in decimal.
  bool AppendDecimal(std::uint32_t value) {
    char digits[10];
    std::size_t count = 0;
    do {
      digits[9 - count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    return Append(std::string_view(digits + 10 - count, count));
  }

 protected:
  // `chars` has room for `room` characters and the NUL.
  Text(char* chars, std::size_t room) : chars_(chars), room_(room) { chars_[0] = '\0'; }

 private:
  bool Refuse() {
    whole_ = false;
    return false;
  }

  char* chars_;
  std::size_t room_;
  std::size_t length_ = 0;
  bool whole_ = true;
};

template <std::size_t N>
class FixedText : public Text {
 public:
  FixedText() : Text(room_, N) {}
  explicit FixedText(std::string_view text) : FixedText() { Append(text); }

 private:
  char room_[N + 1];
};

// A host path with its NUL.
using PathText = FixedText<kLongestPath>;

// A text with room for `room` characters from the run's memory (hosted/Memory.h), given back
// when the run's view is reset.
class ArenaText : public Text {
 public:
  explicit ArenaText(std::size_t room);
};

// Whether `text` holds the character `c`.
inline bool Holds(std::string_view text, char c) {
  return text.find(c) != std::string_view::npos;
}

// The part of `text` from `start` on, and the first `count` characters; string_view's own substr
// checks its position with an exception, which a hosted program does not carry.
inline std::string_view From(std::string_view text, std::size_t start) {
  return start < text.size() ? std::string_view(text.data() + start, text.size() - start)
                             : std::string_view();
}
inline std::string_view Prefix(std::string_view text, std::size_t count) {
  return std::string_view(text.data(), count < text.size() ? count : text.size());
}

}  // namespace hosted
