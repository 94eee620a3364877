#!/usr/bin/env bash
# The cost of a long PATH: VARNHOLT.EXE started in a folder that holds only itself, with a PATH
# of ENTRIES entries that each name one folder of FILES files (each entry a symbolic link of its
# own to that folder, so that no two entries are the same name) and, last, the folder that
# holds the package. Every sibling file is looked for in every entry first, where it is not found
# as written, so the folder is searched for it without regard to case each time.
#
#   bash bench/path-lookup.sh [BUILD_DIR] [ENTRIES] [FILES] [RUNS]
#
# BUILD_DIR (default: build/ of the project) must hold a built package/; ENTRIES defaults to
# 1000, FILES to 20000, RUNS to 5. Prints the median wall time of a run and its range over the
# runs and, when strace is installed, the system calls of one run and how many of them read a
# folder (getdents64). Not a test: the figures depend on the machine. Needs python3.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
entries=${2:-1000}
files=${3:-20000}
runs=${4:-5}
package=$build/package
# The sibling files of the package layout, in its order.
mapfile -t siblings < <(sed -n 's/^target \([^ ]*\) .*/\1/p' "$root/run/PackageLayout.txt")
for file in VARNHOLT.EXE "${siblings[@]}"; do
  [ -f "$package/$file" ] || { echo "path-lookup: $package/$file is missing (build first)" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "path-lookup: python3 is needed" >&2; exit 2; }

# A short folder name keeps the PATH within the DOS environment block.
work=$(mktemp -d /tmp/vpXXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/many" "$work/pkg"
cp -p "$package/VARNHOLT.EXE" "$work/run/"
cp -p "${siblings[@]/#/$package/}" "$work/pkg/"
python3 - "$work" "$entries" "$files" <<'EOF'
import os, sys
work, entries, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(files):
    open(f"{work}/many/f{i:05}.dat", "w").close()
for i in range(entries):
    os.symlink("many", f"{work}/l{i}")
EOF
path=$(python3 -c 'import sys; print(":".join([f"{sys.argv[1]}/l{i}" for i in range(int(sys.argv[2]))] + [sys.argv[1] + "/pkg"]))' "$work" "$entries")

cd "$work/run"
verified=$(PATH=$path ./VARNHOLT.EXE | grep -c "File integrity verified." || true)
echo "path-lookup: $entries PATH entries on a folder of $files files, then the package;" \
  "$verified of ${#siblings[@]} files verified"
PATH_FOR_RUN=$path python3 - "$runs" <<'EOF'
import os, statistics, sys, time
runs = int(sys.argv[1])
env = dict(os.environ, PATH=os.environ["PATH_FOR_RUN"])
del env["PATH_FOR_RUN"]
quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
times = []
for _ in range(runs):
    start = time.perf_counter()
    pid = os.posix_spawn("./VARNHOLT.EXE", ["./VARNHOLT.EXE"], env, file_actions=quiet)
    os.waitpid(pid, 0)
    times.append(time.perf_counter() - start)
print(f"wall time of a run: median {statistics.median(times) * 1e3:.1f} ms "
      f"(range {min(times) * 1e3:.1f} to {max(times) * 1e3:.1f}) over {runs} runs")
EOF
if strace=$(command -v strace); then
  PATH=$path "$strace" -c -o "$work/calls" ./VARNHOLT.EXE >/dev/null
  # strace -c: the fourth column is the number of calls, the last the call's name.
  total=$(awk '$NF == "total" {print $4}' "$work/calls")
  reads=$(awk '$NF == "getdents64" {print $4}' "$work/calls")
  echo "system calls of one run: $total, of them getdents64 (folder reads): ${reads:-0}"
fi
