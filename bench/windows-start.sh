#!/usr/bin/env bash
# The Windows program's whole run under Wine (start to exit, output to /dev/null) timed against
# MINREAD.EXE (bench/MinimalRead.cpp), which only opens and reads the same three files, the two
# started in turn (A B, B A, ...) under one Wine server kept alive for the whole bench, so that
# neither pays for the server's start; then the median of each command's wall time and the
# median of the pairs' ratios, and, from one run of each under Wine's relay trace, how many times
# each program called the Win32 functions that its start asks.
#
#   bash bench/windows-start.sh [BUILD_DIR] [RUNS] [PROGRAM]
#
# BUILD_DIR (default: build/ of the project) must hold the built windows/ folder with its
# package, bench/MINREAD.EXE and the build's Wine prefix (wineprefix/, made by the tests under
# Wine or the demo); this script builds nothing. Each command is started RUNS times (default
# 200) after 10 uncounted pairs. PROGRAM (default: the build's windows/VARNHOLT.EXE) is another
# build of the Windows program to time, as VARNHOLT.EXE beside the build's package. A run's wall time is taken from just before the process is
# spawned until it has been reaped. Not a test: the figures depend on the machine.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-200}
program=${3:-$build/windows/VARNHOLT.EXE}
# The sibling files of the package layout, in its order.
mapfile -t siblings < <(sed -n 's/^target \([^ ]*\) .*/\1/p' "$root/run/PackageLayout.txt")

loader=$(sed -n 's/^VARNHOLT_WINE:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)
server=$(dirname "$loader")/wineserver64
[ -x "$server" ] || server=$(dirname "$loader")/wineserver
for file in "$program" "${siblings[@]/#/$build/windows/}" \
            "$build/bench/MINREAD.EXE" "$build/wineprefix/system.reg" "$loader" "$server"; do
  [ -e "$file" ] || { echo "windows-start: $file is missing (build and test first)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/varnholt-winbench-XXXXXX)
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d"
# The bench's own server, kept alive until the end (it ends when the bench does).
"$server" -p
trap '"$server" -k 2>/dev/null || true; rm -rf "$work"' EXIT
cp -p "${siblings[@]/#/$build/windows/}" "$build/bench/MINREAD.EXE" "$work/"
cp -p "$program" "$work/VARNHOLT.EXE"
cd "$work"
verified=$("$loader" VARNHOLT.EXE | tr -d '\r' | grep -c "File integrity verified." || true)
[ "$verified" -eq "${#siblings[@]}" ] || { echo "windows-start: VARNHOLT.EXE did not verify its package" >&2; exit 1; }

python3 - "$loader" "$runs" "${siblings[@]}" <<'EOF'
import statistics
import subprocess
import sys
import time

loader, runs, siblings = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
commands = {"VARNHOLT.EXE": [loader, "VARNHOLT.EXE"], "MINREAD.EXE": [loader, "MINREAD.EXE", *siblings]}


def once(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


for _ in range(10):
    for command in commands.values():
        once(command)
times = {name: [] for name in commands}
ratios = []
for i in range(runs):
    order = list(commands) if i % 2 == 0 else list(reversed(commands))
    pair = {name: once(commands[name]) for name in order}
    for name, seconds in pair.items():
        times[name].append(seconds)
    ratios.append(pair["VARNHOLT.EXE"] / pair["MINREAD.EXE"])
for name, values in times.items():
    print(f"{name:13} median {statistics.median(values) * 1000:6.1f} ms "
          f"(quartiles {statistics.quantiles(values, n=4)[0] * 1000:.1f} to "
          f"{statistics.quantiles(values, n=4)[2] * 1000:.1f} ms) over {runs} runs")
print(f"ratio         median {statistics.median(ratios):.3f} of the pairs' ratios")

asked = ["GetLogicalDrives", "GetFileInformationByHandle", "GetFileInformationByHandleEx",
         "CreateFileW", "GetCurrentDirectoryW", "GetFullPathNameW", "FindFirstFileExW"]
print("Win32 calls of one run (Wine's relay trace of KERNEL32 and KERNELBASE):")
for name, command in commands.items():
    trace = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                           errors="replace", env={**__import__("os").environ,
                                                  "WINEDEBUG": "+relay"}).stderr
    counts = []
    for function in asked:
        calls = sum(1 for line in trace.splitlines()
                    if f"Call KERNEL32.{function}(" in line
                    or f"Call KERNELBASE.{function}(" in line and "KERNEL32" not in line)
        counts.append(f"{function} {calls}")
    print(f"  {name:13} " + ", ".join(counts))
EOF
