# The check that the parts of a real-mode program that must run on any PC are 8086 code
# (cmake/i8086-check.py): the DOS program's first instructions, which tell the processor before
# any 32-bit instruction runs, and RUNNER.COM as a whole. It runs as a step of the command that
# makes the program, so a program that breaks it is not built. It needs Python 3; a packager's
# build without it makes the programs unchecked and says so.
find_package(Python3 COMPONENTS Interpreter)
find_program(VARNHOLT_OBJDUMP NAMES objdump DOC "objdump for the 8086 check of real-mode code")
find_program(VARNHOLT_NM NAMES nm DOC "nm for the 8086 check of real-mode code")
if(Python3_Interpreter_FOUND AND VARNHOLT_OBJDUMP AND VARNHOLT_NM)
  set(VARNHOLT_I8086_CHECK
      ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/i8086-check.py
      --objdump ${VARNHOLT_OBJDUMP} --nm ${VARNHOLT_NM})
else()
  message(STATUS "No Python 3, objdump or nm: the real-mode programs' 8086 check is left out")
endif()

# Into `out`, the COMMAND arguments that check `binary`: the bytes of each FIRST:END part of the
# symbols in `symbols` (an ELF file or object), at the symbols' values plus `offset`; nothing
# when the check is left out.
function(varnholt_i8086_check out binary symbols offset)
  set(command)
  if(VARNHOLT_I8086_CHECK)
    set(command COMMAND ${VARNHOLT_I8086_CHECK} ${binary} ${symbols} ${offset} ${ARGN})
  endif()
  set(${out} ${command} PARENT_SCOPE)
endfunction()
