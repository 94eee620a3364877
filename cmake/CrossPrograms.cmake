# What the programs built by custom commands with a compiler of their own (the DOS program, the
# Windows program) share: the sources of the core they compile, the step that compiles one, and
# the copy of the package that each is put beside.

# The sources of the given libraries (the core's, the portable platform layer's, ...), as their
# targets list them, with absolute paths, into `out`.
function(varnholt_library_sources out)
  set(all)
  foreach(library IN LISTS ARGN)
    get_target_property(sources ${library} SOURCES)
    get_target_property(source_dir ${library} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE ${source})
        set(source ${source_dir}/${source})
      endif()
      list(APPEND all ${source})
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# One object of such a program: `source` compiled by `compiler` with the flags that follow, into
# `object`, with its header dependencies tracked; `system` names the program in the build's log.
function(varnholt_cross_object object system compiler source)
  get_filename_component(name ${source} NAME)
  get_filename_component(folder ${object} DIRECTORY)
  # Ninja makes an output's folder itself, Make does not (a packager's plain build).
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${compiler} ${ARGN} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${name} for ${system}"
    VERBATIM)
endfunction()

# The core libraries that every program compiles, with the mastered constants; each program
# adds the Crc16 it runs (checksum/CMakeLists.txt).
set(VARNHOLT_CORE_LIBRARIES fileaccess lookup run integrity platform_common)

# Copies of the package that the constants were mastered from (build/package), bytes and time
# stamps kept, into `dir`; their paths into `out`.
function(varnholt_package_copies dir out)
  set(copies)
  foreach(name IN LISTS VARNHOLT_SIBLING_NAMES ITEMS QUOBRAND.TXT)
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
