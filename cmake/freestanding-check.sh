#!/usr/bin/env bash
# Compiles every source of the core (and the portable part of the platform layer) with the DOS
# machine's compiler and flags (16-bit i386, freestanding, without exceptions or RTTI; given by
# the build from cmake/toolchains/dos.cmake), once with DOS's name lengths and once with the
# host's (VARNHOLT_HOST_NAMES). Fails on the first error.
#   freestanding-check.sh SOURCE-DIR BUILD-DIR WERROR COMPILER FLAGS...
set -euo pipefail
src=${1:?source dir}
bin=${2:-}
werror=${3:-}  # -Werror to make warnings errors, as the presets do for the build
compiler=${4:?compiler of the DOS machine}
shift 4
flags=("$@")
[ ${#flags[@]} -gt 0 ] || { echo "no flags of the DOS machine given"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
shopt -s nullglob
# Every source below the core's folders, subfolders included, so that a new file is never
# missed. The x86-64 Crc16 of the host program is among them: it asks the host's side what the
# processor can do (platform/Processor.h), and compiles here like the rest.
mapfile -t files < <(find "$src"/checksum "$src"/fileaccess "$src"/lookup "$src"/run \
                          "$src"/platform/common -name '*.cpp' -type f | sort)
if [ -n "$bin" ] && [ -d "$bin/generated" ]; then files+=("$bin"/generated/*.cpp); fi
[ ${#files[@]} -gt 0 ] || { echo "no core sources found"; exit 1; }
count=0
for names in dos host; do
  defines=()
  [ "$names" = host ] && defines=(-DVARNHOLT_HOST_NAMES)
  for f in "${files[@]}"; do
    # Without link-time optimisation, so that the objects show what they need from a library.
    "$compiler" -std=c++20 "${flags[@]}" -fno-lto -Wall -Wextra ${werror:+"$werror"} \
        "${defines[@]}" -I"$src" ${bin:+-I"$bin/generated"} -c "$f" -o "$out/$names-$count.o"
    count=$((count + 1))
  done
done
# The objects must not need the hosted library at link time: no C++ runtime or libc symbols.
# (memcpy, memset, memmove and memcmp are the four that GCC may call even freestanding; a
# real-mode backend provides them.)
undefined=$(nm -u "$out"/*.o | grep -E '\b(_Zn|_Zd|_ZN?K?St|__cxa_|__gxx_|_Unwind_|malloc|free|strlen|printf|puts)' || true)
if [ -n "$undefined" ]; then
  echo "core objects need the hosted library:"; echo "$undefined"; exit 1
fi
echo "freestanding check: $count sources compiled with ${flags[*]}"
