// The program's one string type: a leading length byte and a stated maximum length.
//
// Every text of the core is a ShortString: a TargetFile name, a failure message (80 characters),
// the path work strings; the name and path lengths are those of the platform (platform/Capacity.h).
// Storing or appending more than fits keeps the first characters up to the maximum and silently
// drops the rest, as the program's texts expect; code that must not use a cut name compares the
// length first. Characters are code page 437 bytes; a ShortString is never NUL-terminated. Up to
// 255 characters the length is one byte, as DOS keeps it; longer strings (the host's names) have a
// 16-bit length.
//
// A string of a smaller or equal maximum converts implicitly: it always fits. One of a larger
// maximum converts only explicitly, `TargetName(path)`, so that every place where a text may be
// cut is written out at the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

template <std::uint16_t Max>
class ShortString {
  static_assert(Max > 0, "a ShortString holds at least one character");

 public:
  using Count = std::conditional_t<(Max <= 0xFF), std::uint8_t, std::uint16_t>;
  static constexpr Count kMax = Max;

  // Only the first Length() characters are ever read. A long string (a host name, with room for
  // thousands) leaves the room behind its text as it is at run time, so that neither a new string
  // nor a copy touches more of it than the text; a short one (every DOS string) clears it, which
  // keeps the program's constant strings made at compile time with every compiler. At compile
  // time every character is set, as a constant must have.
  constexpr ShortString() { ClearRoom(); }
  constexpr ShortString(const ShortString& other) {
    ClearRoom();
    Assign(other.chars_, other.length_);
  }
  constexpr ShortString& operator=(const ShortString& other) {
    Assign(other.chars_, other.length_);
    return *this;
  }

  // From a string literal: the literal's characters without its NUL.
  template <std::size_t N>
  constexpr ShortString(const char (&literal)[N]) {  // NOLINT(google-explicit-constructor)
    ClearRoom();
    Assign(literal, N - 1);
  }

  // From a string of another maximum length: its first Max characters. Implicit only where
  // nothing can be cut (M <= Max).
  template <std::uint16_t M>
  constexpr explicit(M > Max) ShortString(const ShortString<M>& other) {  // NOLINT
    ClearRoom();
    Assign(other.Data(), other.Length());
  }

  // Assignment widens only; a narrowing store goes through the explicit conversion.
  template <std::uint16_t M>
  requires(M <= Max) constexpr ShortString& operator=(const ShortString<M>& other) {
    Assign(other.Data(), other.Length());
    return *this;
  }

  constexpr Count Length() const { return length_; }
  constexpr bool Empty() const { return length_ == 0; }
  constexpr const char* Data() const { return chars_; }
  constexpr char* Data() { return chars_; }

  // 0-based character access; the index must be below Length().
  constexpr char operator[](std::size_t index) const { return chars_[index]; }
  constexpr char& operator[](std::size_t index) { return chars_[index]; }
  constexpr char Last() const { return chars_[length_ - 1]; }

  constexpr void Clear() { length_ = 0; }

  // Replaces the contents with the first Max of `count` characters.
  constexpr void Assign(const char* chars, std::size_t count) {
    length_ = 0;
    Append(chars, count);
  }

  // Appends as many of the `count` characters as fit.
  constexpr void Append(const char* chars, std::size_t count) {
    std::size_t room = Max - length_;
    if (count > room) count = room;
    for (std::size_t i = 0; i < count; ++i) chars_[length_ + i] = chars[i];
    length_ = static_cast<Count>(length_ + count);
  }

  template <std::uint16_t M>
  constexpr void Append(const ShortString<M>& other) {
    Append(other.Data(), other.Length());
  }

  template <std::size_t N>
  constexpr void Append(const char (&literal)[N]) {
    Append(literal, N - 1);
  }

  constexpr void Append(char c) {
    if (length_ < Max) chars_[length_++] = c;
  }

  // Appends `value` in decimal, as many digits as it needs (as many as fit).
  constexpr void AppendDecimal(std::uint32_t value) {
    char digits[10] = {};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) Append(digits[--count]);
  }

  // Keeps the first `count` characters (no change when the string is not longer).
  constexpr void Truncate(std::size_t count) {
    if (count < length_) length_ = static_cast<Count>(count);
  }

  // Copies the characters and a NUL into `out`, cutting them to N - 1 characters.
  template <std::size_t N>
  constexpr void CopyTerminated(char (&out)[N]) const {
    static_assert(N > 0);
    std::size_t count = length_ < N - 1 ? length_ : N - 1;
    for (std::size_t i = 0; i < count; ++i) out[i] = chars_[i];
    out[count] = '\0';
  }

 private:
  static constexpr bool kClearsRoom = Max <= 0xFF;
  constexpr void ClearRoom() {
    if (kClearsRoom || std::is_constant_evaluated())
      for (char& c : chars_) c = '\0';
  }

  Count length_ = 0;
  char chars_[Max];
};
