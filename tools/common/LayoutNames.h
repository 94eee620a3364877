// The target table's names as the tools write them in words.
#pragma once

#include <string>

#include "run/PackageLayout.h"

namespace toollayout {

// The names of the target table in its order, as a list in words: "A", "A and B", "A, B and C".
inline std::string SiblingNamesInWords() {
  std::string names;
  for (int i = 0; i < run::kSiblingCount; ++i) {
    if (i > 0) names += i + 1 == run::kSiblingCount ? " and " : ", ";
    names += run::kTargets[i].name;
  }
  return names;
}

}  // namespace toollayout
