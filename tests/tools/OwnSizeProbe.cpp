// Prints the stored own size as the linked program sees it: the tests run this program before and
// after stamping it, to show that the stamped bytes of the file are the ones read.
#include <cstdio>

#include "run/IntegrityConstants.h"

int main() {
  std::printf("%ld\n", static_cast<long>(integrity::StoredOwnSize()));
  return 0;
}
