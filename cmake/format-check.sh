#!/usr/bin/env bash
# The format check: every C++ source of the tree is as the repo's .clang-format (clang-format 14)
# writes it. Prints the files that differ, with the first lines of their diff, and fails.
set -euo pipefail
src=${1:?source dir}
format=${2:?clang-format 14}
cd "$src"
mapfile -t files < <(find checksum fileaccess lookup run platform programs tools tests fuzz bench \
                          -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
[ ${#files[@]} -gt 0 ] || { echo "no sources found"; exit 1; }
bad=0
for f in "${files[@]}"; do
  if ! diff -u "$f" <("$format" --style=file "$f") >/tmp/format-check.$$ 2>&1; then
    echo "$f is not formatted:"; head -20 /tmp/format-check.$$
    bad=$((bad + 1))
  fi
done
rm -f /tmp/format-check.$$
echo "format check: ${#files[@]} sources, $bad not formatted"
[ "$bad" -eq 0 ]
