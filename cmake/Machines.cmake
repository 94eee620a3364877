# The machines beside the host: each toolchain file of cmake/toolchains/ names one (the DOS
# program, the Windows program, ...), and each is a CMake build of its own, in
# build/machines/NAME, made with that toolchain file from these sources (cmake/Machine.cmake).
# This build gives it what only the host can make: the integrity constants mastered from
# build/package and the own-size stamp tool. Its program goes to build/NAME beside a copy of the
# package it was mastered from; its compile database is build/machines/NAME/compile_commands.json.
#
# A machine is turned off by its option, VARNHOLT_<NAME>_PROGRAM=OFF (VARNHOLT_DOS_PROGRAM, ...),
# or by its compiler missing; either is said once here, and its tests are left out. For the
# tests and the naming check, every machine that is built is in the global property
# VARNHOLT_MACHINES, and for each the variables VARNHOLT_<NAME>_PROGRAM_FILE,
# VARNHOLT_<NAME>_PACKAGE_DIR, VARNHOLT_<NAME>_BUILD_DIR and VARNHOLT_<NAME>_EMULATOR (empty: the
# program runs itself, or its emulator is missing) say where it is and how it is started.
#
# A machine whose toolchain says VARNHOLT_MACHINE_SHIPPED (musl) builds the shipped POSIX
# program: its program goes to build/package itself, it is no machine of the tests' list (it is
# their host column), and VARNHOLT_SHIPPED_MACHINE names it.
include(ExternalProject)

# varnholt_read_machine(<toolchain> <prefix>): the facts a toolchain file states of its machine
# (VARNHOLT_MACHINE, VARNHOLT_MACHINE_FLAGS, ...) as <prefix>_MACHINE, <prefix>_MACHINE_FLAGS, ...
# in the caller, read without the file's toolchain part.
function(varnholt_read_machine toolchain prefix)
  set(VARNHOLT_MACHINE_QUERY ON)
  include(${toolchain})
  foreach(fact IN ITEMS MACHINE MACHINE_SUMMARY MACHINE_COMPILER MACHINE_LINKER MACHINE_EMULATOR
                        MACHINE_SHIPPED MACHINE_FLAGS MACHINE_COMPILE_FLAGS MACHINE_LINK_FLAGS
                        MACHINE_INSTALL)
    set(${prefix}_${fact} "${VARNHOLT_${fact}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Copies of the package that the constants were mastered from (build/package), bytes and time
# stamps kept, into `dir`; their paths into `out`.
function(varnholt_package_copies dir out)
  set(copies)
  foreach(name IN LISTS VARNHOLT_SIBLING_NAMES ITEMS ${VARNHOLT_GUIDE_NAME})
    add_custom_command(
      OUTPUT ${dir}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${dir}/${name}
      COMMAND cp -p ${VARNHOLT_MASTERED_PACKAGE_DIR}/${name} ${dir}/${name}
      DEPENDS ${VARNHOLT_MASTERED_PACKAGE_DIR}/${name}
      VERBATIM)
    list(APPEND copies ${dir}/${name})
  endforeach()
  set(${out} ${copies} PARENT_SCOPE)
endfunction()

file(GLOB toolchains CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/toolchains/*.cmake)
list(FILTER toolchains EXCLUDE REGEX "/Common\\.cmake$")
set_property(GLOBAL PROPERTY VARNHOLT_MACHINES "")
set(machine_list "")
set(VARNHOLT_SHIPPED_MACHINE "")
foreach(toolchain IN LISTS toolchains)
  varnholt_read_machine(${toolchain} m)
  set(name ${m_MACHINE})
  string(TOUPPER ${name} upper)
  string(REPLACE "-" "_" upper ${upper})
  option(VARNHOLT_${upper}_PROGRAM "Build ${m_MACHINE_SUMMARY}" ON)
  if(NOT VARNHOLT_${upper}_PROGRAM)
    message(STATUS "Machine ${name}: off (VARNHOLT_${upper}_PROGRAM=OFF)")
    continue()
  endif()
  find_program(VARNHOLT_${upper}_CXX NAMES ${m_MACHINE_COMPILER}
               DOC "The compiler of the machine ${name}")
  if(NOT VARNHOLT_${upper}_CXX)
    message(STATUS "Machine ${name}: off, ${m_MACHINE_COMPILER} not found (setup.sh installs it)")
    continue()
  endif()
  if(m_MACHINE_LINKER)
    find_program(VARNHOLT_${upper}_LINKER NAMES ${m_MACHINE_LINKER}
                 DOC "The program that links the machine ${name}'s program")
    if(NOT VARNHOLT_${upper}_LINKER)
      message(STATUS "Machine ${name}: off, ${m_MACHINE_LINKER} not found (setup.sh installs it)")
      continue()
    endif()
  endif()
  # The shipped program is the host build's own under the sanitizers, whose runtime needs the
  # system's C library.
  if(m_MACHINE_SHIPPED AND VARNHOLT_SANITIZE)
    message(STATUS "Machine ${name}: off under the sanitizers (VARNHOLT_SANITIZE)")
    continue()
  endif()
  set(emulator "")
  if(m_MACHINE_EMULATOR)
    find_program(VARNHOLT_${upper}_EMULATOR_PROGRAM NAMES ${m_MACHINE_EMULATOR}
                 DOC "The emulator that the tests run the machine ${name}'s program in")
    if(VARNHOLT_${upper}_EMULATOR_PROGRAM)
      set(emulator ${VARNHOLT_${upper}_EMULATOR_PROGRAM})
    else()
      message(STATUS "Machine ${name}: its program is built, its tests are off: "
                     "${m_MACHINE_EMULATOR} not found (setup.sh installs it)")
    endif()
  endif()

  set(program_dir ${CMAKE_BINARY_DIR}/${name})
  if(m_MACHINE_SHIPPED)
    set(program_dir ${VARNHOLT_PROGRAM_DIR})
  endif()
  set(build_dir ${CMAKE_BINARY_DIR}/machines/${name})
  set(testing OFF)
  if(BUILD_TESTING)
    set(testing ON)
  endif()
  # The machine's program is built as it ships, whatever this build's type; its warnings are
  # errors whenever this build's are.
  ExternalProject_Add(${name}_machine
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/machines/${name}-steps
    BINARY_DIR ${build_dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${toolchain}
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
      -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
      -DBUILD_TESTING=${testing}
      -DVARNHOLT_INTEGRITY_SOURCE=${VARNHOLT_INTEGRITY_SOURCE}
      -DVARNHOLT_STAMP_SIZE=$<TARGET_FILE:varnholt-stamp-size>
      -DVARNHOLT_PROGRAM_DIR=${program_dir}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${program_dir}/${VARNHOLT_OWN_NAME}
    INSTALL_COMMAND ""
    DEPENDS integrity varnholt-stamp-size)
  if(m_MACHINE_SHIPPED)
    # In the package folder itself.
    add_custom_target(${name}_program ALL)
    add_dependencies(${name}_program ${name}_machine sample_package)
    set(VARNHOLT_SHIPPED_MACHINE ${name})
    string(APPEND machine_list "${name} ${name}_program package/${VARNHOLT_OWN_NAME}\n")
    message(STATUS "Machine ${name}: ${program_dir}/${VARNHOLT_OWN_NAME}, the shipped program")
    continue()
  endif()
  # Beside it, copies of the package it was mastered from.
  varnholt_package_copies(${program_dir} copies)
  add_custom_target(${name}_program ALL DEPENDS ${copies})
  add_dependencies(${name}_program ${name}_machine sample_package)
  # A machine whose toolchain file says so is installed: its program and the user's guide in
  # VARNHOLT_INSTALL_DIR/NAME, as the component NAME (the host program's is `host`), the package's
  # program files to be put beside it as beside the host program.
  if(m_MACHINE_INSTALL)
    set_property(GLOBAL APPEND PROPERTY VARNHOLT_INSTALLED_MACHINES ${name})
    install(PROGRAMS ${program_dir}/${VARNHOLT_OWN_NAME}
            DESTINATION ${VARNHOLT_INSTALL_DIR}/${name} COMPONENT ${name})
    install(FILES ${program_dir}/${VARNHOLT_GUIDE_NAME}
            DESTINATION ${VARNHOLT_INSTALL_DIR}/${name} COMPONENT ${name})
  endif()

  set_property(GLOBAL APPEND PROPERTY VARNHOLT_MACHINES ${name})
  set(VARNHOLT_${upper}_PROGRAM_FILE ${program_dir}/${VARNHOLT_OWN_NAME})
  set(VARNHOLT_${upper}_PACKAGE_DIR ${program_dir})
  set(VARNHOLT_${upper}_BUILD_DIR ${build_dir})
  set(VARNHOLT_${upper}_EMULATOR "${emulator}")
  string(APPEND machine_list "${name} ${name}_program ${name}/${VARNHOLT_OWN_NAME}\n")
  message(STATUS "Machine ${name}: ${program_dir}/${VARNHOLT_OWN_NAME}")
endforeach()
# The machines built, one a line (its name, its target and its program below the build folder),
# for .ci/same-program (the top-level CMakeLists.txt writes them with the host build's).
set(VARNHOLT_MACHINE_LIST "${machine_list}")
