# The machine `dos`: VARNHOLT.EXE as a 16-bit MZ program for real-mode DOS (small model, 386 or
# later), compiled by g++ -m16 and linked by GNU ld with the backend's Layout.ld, which also
# writes the MZ header; objcopy keeps only the loaded bytes (programs/dos/CMakeLists.txt).
#
# The superbuild (cmake/Machines.cmake) reads the lines down to VARNHOLT_MACHINE_QUERY for what
# it needs to know of the machine; the rest makes this file a CMake toolchain file.
set(VARNHOLT_MACHINE dos)
set(VARNHOLT_MACHINE_SUMMARY "the real-mode DOS program (needs g++ with -m16 and GNU ld)")
set(VARNHOLT_MACHINE_COMPILER g++)
# The entry (programs/dos) and the backend (platform/dos), over the core with DOS's name lengths.
set(VARNHOLT_MACHINE_PROGRAM dos)
set(VARNHOLT_MACHINE_BACKEND dos)
set(VARNHOLT_MACHINE_NAMES dos)
# `cmake --install` puts the program beside the host program's files, in a folder of its own
# (VARNHOLT_INSTALL_DIR/dos), for a packager who ships it to be copied onto a DOS machine.
set(VARNHOLT_MACHINE_INSTALL ON)
# The machine's flags, for every compile and the link (link-time optimisation sees them again).
# Each function and datum in a section of its own, for --gc-sections.
set(VARNHOLT_MACHINE_FLAGS
  -m16 -march=i386 -Oz -flto -mregparm=3 -mpreferred-stack-boundary=2
  -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-stack-protector
  -fno-pic -fno-threadsafe-statics -ffunction-sections -fdata-sections)
set(VARNHOLT_MACHINE_COMPILE_FLAGS)
set(VARNHOLT_MACHINE_LINK_FLAGS -nostdlib -static -Wl,--gc-sections -Wl,--build-id=none)
if(VARNHOLT_MACHINE_QUERY)
  return()
endif()

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER ${VARNHOLT_MACHINE_COMPILER})
# Start.S, through the same g++.
set(CMAKE_ASM_COMPILER ${VARNHOLT_MACHINE_COMPILER})
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
