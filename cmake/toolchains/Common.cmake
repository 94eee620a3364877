# What every machine's toolchain file ends with: the machine's flags become CMake's flags for
# every compile and link (VARNHOLT_MACHINE_FLAGS) and for the links alone
# (VARNHOLT_MACHINE_LINK_FLAGS); cmake/Machine.cmake adds the flags of the compiles alone
# (VARNHOLT_MACHINE_COMPILE_FLAGS). A machine's flags are the whole story, whatever the build
# type: the flags CMake adds for one are taken away. They are written into the cache at every
# configure (a build configures again when its toolchain file changes), so that a changed flag
# reaches a build that was configured before.
list(JOIN VARNHOLT_MACHINE_FLAGS " " machine_flags)
list(JOIN VARNHOLT_MACHINE_LINK_FLAGS " " machine_link_flags)
set(machine_doc "The machine's flags, from its toolchain file")
set(CMAKE_CXX_FLAGS "${machine_flags}" CACHE STRING "${machine_doc}" FORCE)
set(CMAKE_ASM_FLAGS "${machine_flags}" CACHE STRING "${machine_doc}" FORCE)
set(CMAKE_EXE_LINKER_FLAGS "${machine_link_flags}" CACHE STRING "${machine_doc}" FORCE)
foreach(config IN ITEMS DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  foreach(language IN ITEMS CXX ASM)
    set(CMAKE_${language}_FLAGS_${config} "" CACHE STRING "None: ${machine_doc}" FORCE)
  endforeach()
  set(CMAKE_EXE_LINKER_FLAGS_${config} "" CACHE STRING "None: ${machine_doc}" FORCE)
endforeach()
# The compiler checks compile, never link: the DOS machine has no C library to link with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# A program links what its compiler links by default and its own link flags, nothing that
# CMake adds for the system (for Windows: a list of system libraries, which changes the order
# in which the link takes in the imports).
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "None: what the machine's compiler links" FORCE)
