#!/usr/bin/env bash
# The whole run of VARNHOLT.EXE (start to exit, output to /dev/null) timed side by side with
# `cksum PELTIMOR.EXE GRANDEL.EXE HOSKVIRE.EXE` in the same folder, with hyperfine; then the
# median ratio and the peak memory (maximum resident set size) of both.
#
#   bash bench/whole-run.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR (default: build/ of the project) must hold a built package/ with VARNHOLT.EXE; this
# script builds nothing. Not a test: the figures depend on the machine. hyperfine and GNU time
# (Debian packages) are installed with apt-get when they are missing.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-2000}
package=$build/package
siblings=(PELTIMOR.EXE GRANDEL.EXE HOSKVIRE.EXE)

for file in VARNHOLT.EXE "${siblings[@]}"; do
  [ -f "$package/$file" ] || { echo "whole-run: $package/$file is missing (build first)" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "whole-run: python3 is needed to read the results" >&2; exit 2; }
install() {
  echo "whole-run: installing $1" >&2
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y "$1"; else sudo apt-get install -y "$1"; fi
}
command -v hyperfine >/dev/null || install hyperfine
[ -x /usr/bin/time ] || install time

# A copy of the program (it keeps its stamped size) and the package in a fresh folder.
work=$(mktemp -d /tmp/varnholt-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -p "$package/VARNHOLT.EXE" "${siblings[@]/#/$package/}" "$work/"
cd "$work"
verified=$(./VARNHOLT.EXE | grep -c "File integrity verified." || true)
[ "$verified" -eq 3 ] || { echo "whole-run: VARNHOLT.EXE did not verify its package" >&2; exit 1; }

program="./VARNHOLT.EXE"
yardstick="cksum ${siblings[*]}"
# -N: no shell between hyperfine and the command; the output goes to /dev/null.
hyperfine -N --warmup 100 --runs "$runs" --export-json "$work/times.json" \
  --command-name VARNHOLT.EXE "$program" --command-name cksum "$yardstick"

# Peak memory: the largest resident set of each command over five runs, as GNU time reads it
# from the finished child (its fork before the exec is smaller than either command).
peak() {
  local most=0 kib
  for _ in 1 2 3 4 5; do
    kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
    [ "$kib" -gt "$most" ] && most=$kib
  done
  echo "$most"
}
# shellcheck disable=SC2086
python3 - "$work/times.json" "$(peak $program)" "$(peak $yardstick)" "${LC_ALL:-}" "${LANG:-}" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
program, cksum = results["VARNHOLT.EXE"], results["cksum"]
print()
print(f"locale: LC_ALL={sys.argv[4] or '-'} LANG={sys.argv[5] or '-'} (cksum loads the locale, "
      "VARNHOLT.EXE does not)")
print(f"median wall time: VARNHOLT.EXE {program['median'] * 1e3:.3f} ms, "
      f"cksum {cksum['median'] * 1e3:.3f} ms")
print(f"median ratio VARNHOLT.EXE / cksum: {program['median'] / cksum['median']:.2f}")
print(f"peak memory (max RSS): VARNHOLT.EXE {sys.argv[2]} KiB, cksum {sys.argv[3]} KiB")
EOF
