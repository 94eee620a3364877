// The rows of the package layout's target table by what they cover, for the tests that name a
// file by its row.
#pragma once

#include <vector>

#include "run/PackageLayout.h"

namespace testsupport {

// The rows covered whole, in table order.
inline std::vector<int> WholeRows() {
  std::vector<int> rows;
  for (int i = 0; i < run::kSiblingCount; ++i)
    if (run::kTargets[i].coverage == run::Coverage::kWholeFile) rows.push_back(i);
  return rows;
}

}  // namespace testsupport
