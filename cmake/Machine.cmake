# The build of one machine (cmake/toolchains/NAME.cmake), made by the host build
# (cmake/Machines.cmake), which gives it the integrity constants it mastered
# (VARNHOLT_INTEGRITY_SOURCE), its own-size stamp tool (VARNHOLT_STAMP_SIZE) and the folder for
# the program (VARNHOLT_PROGRAM_DIR). The targets are the host's: the core libraries with the
# machine's name lengths, the portable platform layer, the machine's backend, the Crc16s and the
# program of programs/<VARNHOLT_MACHINE_PROGRAM>, stamped with its own size.
foreach(given IN ITEMS VARNHOLT_INTEGRITY_SOURCE VARNHOLT_STAMP_SIZE VARNHOLT_PROGRAM_DIR)
  if(NOT ${given})
    message(FATAL_ERROR "The build of the machine ${VARNHOLT_MACHINE} is made by the host build "
                        "(cmake/Machines.cmake), which gives it ${given}")
  endif()
endforeach()
# The machine's test programs (the Windows machine's BACKEND.EXE), where the host build has tests.
option(BUILD_TESTING "Build the machine's test programs" ON)
# A machine whose toolchain names an assembler has sources in assembly (the DOS start-up code).
if(CMAKE_ASM_COMPILER)
  enable_language(ASM)
endif()
add_compile_options(${VARNHOLT_MACHINE_COMPILE_FLAGS})
set(VARNHOLT_NAME_KINDS ${VARNHOLT_MACHINE_NAMES})

add_subdirectory(platform)
add_subdirectory(checksum)
add_subdirectory(fileaccess)
add_subdirectory(lookup)
add_subdirectory(run)
varnholt_integrity_library(${VARNHOLT_INTEGRITY_SOURCE})
add_subdirectory(programs/${VARNHOLT_MACHINE_PROGRAM})
