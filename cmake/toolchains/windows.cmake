# The machine `windows`: VARNHOLT.EXE as a Windows console program for x86-64, compiled and
# linked by the mingw-w64 g++ (programs/windows/CMakeLists.txt). It links statically: it needs
# only KERNEL32 and the C runtime, MSVCRT, which every Windows has.
#
# The superbuild (cmake/Machines.cmake) reads the lines down to VARNHOLT_MACHINE_QUERY for what
# it needs to know of the machine; the rest makes this file a CMake toolchain file.
set(VARNHOLT_MACHINE windows)
set(VARNHOLT_MACHINE_SUMMARY "the Windows console program (needs the mingw-w64 g++ for x86-64)")
set(VARNHOLT_MACHINE_COMPILER x86_64-w64-mingw32-g++)
# The entry and backend (programs/windows, platform/windows over platform/hosted), over the core
# with the host's name lengths.
set(VARNHOLT_MACHINE_PROGRAM windows)
set(VARNHOLT_MACHINE_BACKEND windows)
set(VARNHOLT_MACHINE_NAMES host)
# `cmake --install` puts the program beside the host program's files, in a folder of its own
# (VARNHOLT_INSTALL_DIR/windows), for a packager who ships it to be copied onto Windows.
set(VARNHOLT_MACHINE_INSTALL ON)
# For every compile and the link.
set(VARNHOLT_MACHINE_FLAGS -Os -flto)
# For the compiles alone: Windows 7 or later (GetTickCount64, the basic FindFirstFileEx listing).
# Each function in a section of its own, for --gc-sections; the data is not (with
# -fdata-sections this g++ puts zero-filled data, the heap's arena among it, into the file
# instead of .bss).
set(VARNHOLT_MACHINE_COMPILE_FLAGS
  -fno-ident -fno-exceptions -fno-rtti -ffunction-sections
  -D_WIN32_WINNT=0x0601 -DWIN32_LEAN_AND_MEAN)
# Without symbols and without the link's time in the header, so that the same sources give the
# same bytes. A stack of 8 MiB: a Windows path has room for 32,767 UTF-16 units and its UTF-8 for
# three bytes each (hosted::PathText, 96 KB), and a lookup holds several at once, more than the
# linker's 2 MiB leave a margin for (only the pages a run touches are committed).
set(VARNHOLT_MACHINE_LINK_FLAGS -static -s -Wl,--gc-sections -Wl,--no-insert-timestamp
                               -Wl,--stack,8388608)
if(VARNHOLT_MACHINE_QUERY)
  return()
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER ${VARNHOLT_MACHINE_COMPILER})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
