#!/usr/bin/env bash
# Installs every package that the build, the tests and the benches need (Debian).
set -euo pipefail
packages=(cmake ninja-build clang clang-format-14 clang-tidy-14 libclang-rt-14-dev g++
          libgtest-dev libgmock-dev libbenchmark-dev libboost-dev python3 util-linux bsdutils
          tzdata binutils dosbox mtools strace time g++-mingw-w64-x86-64-win32 wine64 musl-tools musl-dev
          g++-12-multilib g++-aarch64-linux-gnu qemu-user-static)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
