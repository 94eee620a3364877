// Conversions between the tests' std::string and the lookup's path strings.
#pragma once

#include <string>

#include "lookup/PathNames.h"

namespace lookuptest {

// The first 255 characters of the text as a path string (NUL bytes included).
inline lookup::PathString Path(const std::string& text) {
  lookup::PathString path;
  path.Assign(text.data(), text.size());
  return path;
}

template <std::uint16_t N>
std::string Text(const ShortString<N>& text) {
  return std::string(text.Data(), text.Length());
}

}  // namespace lookuptest
