# The machine `musl`: the POSIX host program for Linux on x86-64 as it ships, linked statically
# with musl (Debian's musl-dev and musl-tools), so that it runs on any x86-64 Linux, in an empty
# root as well. It is build/package/VARNHOLT.EXE, the program that the demo runs, the tests' host
# column runs and `cmake --install` installs; with VARNHOLT_MUSL_PROGRAM=OFF the host build's own
# program, linked with the system's C library, ships in its place (as in the sanitizer and g++
# workflows).
#
# The program uses nothing of the C++ library but its headers (the shared host layer keeps its
# state in its own types), so the system's C++ headers serve over musl's C headers, and the link
# is musl's C link alone (x86_64-linux-musl-gcc: musl's start files and libc.a, libgcc), with no
# C++ library in it.
#
# The superbuild (cmake/Machines.cmake) reads the lines down to VARNHOLT_MACHINE_QUERY for what
# it needs to know of the machine; the rest makes this file a CMake toolchain file.
set(VARNHOLT_MACHINE musl)
set(VARNHOLT_MACHINE_SUMMARY
    "the shipped POSIX program linked statically with musl (needs musl-tools and musl-dev); OFF ships the program linked with the system's C library")
set(VARNHOLT_MACHINE_COMPILER clang++)
set(VARNHOLT_MACHINE_LINKER x86_64-linux-musl-gcc)
# Its program is the shipped one, in build/package (not a folder of its own beside a copy).
set(VARNHOLT_MACHINE_SHIPPED ON)
set(VARNHOLT_MACHINE_PROGRAM host)
set(VARNHOLT_MACHINE_BACKEND posix)
set(VARNHOLT_MACHINE_NAMES host)
# Optimised for speed, as the host build's release; each function and datum in a section of its
# own for --gc-sections, and no unwind tables (nothing unwinds without exceptions).
set(VARNHOLT_MACHINE_FLAGS -O3)
set(VARNHOLT_MACHINE_COMPILE_FLAGS
  -fno-exceptions -fno-rtti -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables)
# Code and read-only data in one segment (no page of padding between them): 8 KB less, and two
# page faults fewer for each run.
set(VARNHOLT_MACHINE_LINK_FLAGS -Wl,-z,noseparate-code)
if(VARNHOLT_MACHINE_QUERY)
  return()
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER ${VARNHOLT_MACHINE_COMPILER})
find_program(VARNHOLT_MUSL_LINKER NAMES ${VARNHOLT_MACHINE_LINKER} REQUIRED)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${VARNHOLT_MUSL_LINKER} <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

# The headers: the compiler's own and the C++ library's (the folders the compiler searches that
# name c++, and its resource folder), then musl's in place of the system's C library's, then the
# kernel's interface headers that musl's folder lacks (linux/, asm/, asm-generic/, for the
# console's speaker), through links in the build folder, so that no other header of the system's
# C library can be taken by mistake. (Each -isystem is one word with its folder: CMake takes a
# repeated option out of a target's list.)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -v -
                INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE search RESULT_VARIABLE failed)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                OUTPUT_VARIABLE resource OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE ".*search starts here:\n(.*)End of search list.*" "\\1" search "${search}")
string(REPLACE "\n" ";" search "${search}")
set(musl_headers -nostdinc)
foreach(folder IN LISTS search)
  string(STRIP "${folder}" folder)
  if(folder MATCHES "/c\\+\\+/")
    list(APPEND musl_headers -isystem${folder})
  endif()
endforeach()
set(kernel_headers ${CMAKE_BINARY_DIR}/kernel-headers)
foreach(link IN ITEMS linux:/usr/include/linux asm:/usr/include/x86_64-linux-gnu/asm
                      asm-generic:/usr/include/asm-generic)
  string(REPLACE ":" ";" link ${link})
  list(GET link 0 name)
  list(GET link 1 target)
  if(NOT EXISTS ${kernel_headers}/${name})
    file(MAKE_DIRECTORY ${kernel_headers})
    file(CREATE_LINK ${target} ${kernel_headers}/${name} SYMBOLIC)
  endif()
endforeach()
# The C++ library's configuration asks glibc's version macro, which musl has not: no glibc.
list(APPEND musl_headers
  -isystem${resource}/include -isystem/usr/include/x86_64-linux-musl -isystem${kernel_headers}
  "-D__GLIBC_PREREQ(major,minor)=0")
list(APPEND VARNHOLT_MACHINE_COMPILE_FLAGS ${musl_headers})
include(${CMAKE_CURRENT_LIST_DIR}/Common.cmake)
