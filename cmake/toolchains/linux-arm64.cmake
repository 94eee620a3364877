# The machine `linux-arm64`: the POSIX host program for Linux on 64-bit ARM (a Raspberry Pi, an
# ARM server), compiled by Debian's aarch64-linux-gnu g++ and linked statically, so that it runs
# without an ARM C library installed. It is the host program of programs/host built for another
# processor: the portable Crc16, the POSIX backend. The tests run it with qemu-aarch64-static.
#
# The superbuild (cmake/Machines.cmake) reads the lines down to VARNHOLT_MACHINE_QUERY for what
# it needs to know of the machine; the rest makes this file a CMake toolchain file.
set(VARNHOLT_MACHINE linux-arm64)
set(VARNHOLT_MACHINE_SUMMARY
    "the POSIX program for Linux on ARM64 (needs aarch64-linux-gnu-g++; its tests qemu-aarch64-static)")
set(VARNHOLT_MACHINE_COMPILER aarch64-linux-gnu-g++)
set(VARNHOLT_MACHINE_EMULATOR qemu-aarch64-static)
set(VARNHOLT_MACHINE_PROGRAM host)
set(VARNHOLT_MACHINE_BACKEND posix)
set(VARNHOLT_MACHINE_NAMES host)
# Optimised for speed, as g++ builds a release.
set(VARNHOLT_MACHINE_FLAGS -O2)
set(VARNHOLT_MACHINE_COMPILE_FLAGS)
set(VARNHOLT_MACHINE_LINK_FLAGS)
if(VARNHOLT_MACHINE_QUERY)
  return()
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER ${VARNHOLT_MACHINE_COMPILER})
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
