#!/usr/bin/env bash
# The whole run of VARNHOLT.EXE (start to exit, output to /dev/null) timed against
# `cksum` of the sibling files of run/PackageLayout.txt in the same folder, the two started in turn
# (A B, B A, A B, ...) so that both meet the same state of the machine; then, over several
# rounds, the median and the range of each command's median wall time and of the ratio of the
# two, the peak memory (maximum resident set size) of both, and how the program was built.
#
#   bash bench/whole-run.sh [BUILD_DIR] [RUNS] [ROUNDS]
#
# BUILD_DIR (default: build/ of the project) must hold a built package/ with VARNHOLT.EXE; this
# script builds nothing. Each round starts each command RUNS times (default 500); ROUNDS
# (default 5) rounds follow 50 uncounted pairs. A run's wall time is taken from just before the
# process is spawned until it has been reaped (so both include the spawn). The ratio of a round
# is the median of its pairs' ratios. Peak memory is the largest resident set of each command
# over five runs under GNU time, which reads it from the finished child (its fork before the
# exec is smaller than either command). The locale is the caller's (LANG, LC_ALL). Not a test:
# the figures depend on the machine. GNU time (a Debian package) is installed with apt-get when
# it is missing. It prints the program's size and the page faults of a run (the median over 20
# runs of the child's minor and major faults as wait4 reports them after posix_spawn, which
# touches nothing of the child before its exec) and, with strace installed, counts the system
# calls of one run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-500}
rounds=${3:-5}
package=$build/package
# The sibling files of the package layout, in its order.
mapfile -t siblings < <(sed -n 's/^target \([^ ]*\) .*/\1/p' "$root/run/PackageLayout.txt")

for file in VARNHOLT.EXE "${siblings[@]}"; do
  [ -f "$package/$file" ] || { echo "whole-run: $package/$file is missing (build first)" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "whole-run: python3 is needed" >&2; exit 2; }
if [ ! -x /usr/bin/time ]; then
  echo "whole-run: installing time" >&2
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y time; else sudo apt-get install -y time; fi
fi

# A copy of the program (it keeps its stamped size) and the package in a fresh folder.
work=$(mktemp -d /tmp/varnholt-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -p "$package/VARNHOLT.EXE" "${siblings[@]/#/$package/}" "$work/"
cd "$work"
verified=$(./VARNHOLT.EXE | grep -c "File integrity verified." || true)
[ "$verified" -eq "${#siblings[@]}" ] || { echo "whole-run: VARNHOLT.EXE did not verify its package" >&2; exit 1; }

peak() {
  local most=0 kib
  for _ in 1 2 3 4 5; do
    kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
    [ "$kib" -gt "$most" ] && most=$kib
  done
  echo "$most"
}
peaks="$(peak ./VARNHOLT.EXE) $(peak cksum "${siblings[@]}")"

cache=$build/CMakeCache.txt
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache" 2>/dev/null | head -n 1; }
compiler=$(setting CMAKE_CXX_COMPILER)
type=$(setting CMAKE_BUILD_TYPE)
flags=$(setting "CMAKE_CXX_FLAGS_$(echo "$type" | tr '[:lower:]' '[:upper:]')")
built="$("${compiler:-c++}" --version 2>/dev/null | head -n 1), ${type:-?} ($flags)"

python3 - "$runs" "$rounds" "$built" "$peaks" "${siblings[@]}" <<'EOF'
import gc, os, statistics, sys, time

runs, rounds, built, siblings = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[5:]
peak = dict(zip(("VARNHOLT.EXE", "cksum"), sys.argv[4].split()))
commands = {"VARNHOLT.EXE": ["./VARNHOLT.EXE"], "cksum": ["cksum", *siblings]}
quiet = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
         (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
         (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]

def run(name):
    argv = commands[name]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=quiet)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"whole-run: {name} ended with {os.waitstatus_to_exitcode(status)}")
    return wall

def pairs(count):
    times = {name: [] for name in commands}
    for i in range(count):
        order = ("VARNHOLT.EXE", "cksum") if i % 2 == 0 else ("cksum", "VARNHOLT.EXE")
        for name in order:
            times[name].append(run(name))
    return times

gc.disable()
pairs(50)
medians = {name: [] for name in commands}
ratios = []
for r in range(rounds):
    times = pairs(runs)
    for name in commands:
        medians[name].append(statistics.median(times[name]))
    ratios.append(statistics.median(a / b for a, b in zip(times["VARNHOLT.EXE"], times["cksum"])))

def spread(values, scale=1.0, digits=3):
    return (f"{statistics.median(values) * scale:.{digits}f} "
            f"(range {min(values) * scale:.{digits}f} to {max(values) * scale:.{digits}f})")

print(f"built: {built}")
print(f"locale: LC_ALL={os.environ.get('LC_ALL', '-')} LANG={os.environ.get('LANG', '-')} "
      "(cksum loads the locale, VARNHOLT.EXE does not)")
print(f"{rounds} rounds of {runs} pairs; median over the rounds (range over the rounds):")
for name in commands:
    print(f"  wall time {name:<12} {spread(medians[name], 1e3)} ms")
print(f"  ratio VARNHOLT.EXE / cksum {spread(ratios, digits=2)}")
print(f"peak memory (max RSS): VARNHOLT.EXE {peak['VARNHOLT.EXE']} KiB, cksum {peak['cksum']} KiB")
EOF
echo "size of VARNHOLT.EXE: $(stat -c %s VARNHOLT.EXE) bytes"
python3 - <<'EOF'
import os, statistics
quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
faults = []
for _ in range(20):
    pid = os.posix_spawn("./VARNHOLT.EXE", ["./VARNHOLT.EXE"], os.environ, file_actions=quiet)
    _, _, usage = os.wait4(pid, 0)
    faults.append(usage.ru_minflt + usage.ru_majflt)
print(f"page faults of a run of VARNHOLT.EXE: {statistics.median(faults):.0f} "
      f"(range {min(faults)} to {max(faults)} over 20 runs)")
EOF
# The system calls of one run, when strace is installed (strace -c: the fourth column counts).
if command -v strace >/dev/null; then
  strace -c -o "$work/calls" ./VARNHOLT.EXE >/dev/null
  echo "system calls of one run of VARNHOLT.EXE: $(awk '$NF == "total" {print $4}' "$work/calls")"
fi
