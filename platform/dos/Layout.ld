/* The layout of VARNHOLT.EXE: a 32-byte MZ header with no relocations, the code segment, then
   the initialised part of the data segment. The header's initial CS:IP and SS:SP are relative
   to the load segment, which DOS adds, so the program needs no relocation at all: the data
   segment is __code_paragraphs above the code segment, and SS starts there. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__header_size = 32;
__critical_stack_size = 256;
__stack_size = DEFINED(__stack_size) ? __stack_size : 4096;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__file_size % 512)                        /* bytes in the last page */
    SHORT((__file_size + 511) / 512)                /* pages of 512 bytes */
    SHORT(0)                                        /* relocations */
    SHORT(__header_size / 16)                       /* header paragraphs */
    SHORT(__min_paragraphs)                         /* memory needed beyond the image */
    SHORT(0xFFFF)                                   /* memory wanted beyond the image */
    SHORT(__code_paragraphs)                        /* SS */
    SHORT(dosStackTop)                              /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS */
    SHORT(0x1C)                                     /* relocation table */
    SHORT(0)                                        /* overlay */
    LONG(0)
  }

  /* Code: the entry first, so that no function sits at offset 0 (a null function pointer). */
  .text 0 : AT(__header_size)
  {
    KEEP(*(.text.start))
    KEEP(*(.text.critical))
    *(.text .text.*)
  }
  __code_paragraphs = (SIZEOF(.text) + 15) / 16;

  /* Data: a null guard first, so that no object sits at offset 0 (a null pointer). */
  .data 0 : AT(__header_size + __code_paragraphs * 16)
  {
    LONG(0)
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  __file_size = LOADADDR(.data) + SIZEOF(.data);

  .bss (NOLOAD) : ALIGN(2)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }

  .stacks (NOLOAD) : ALIGN(16)
  {
    dosCriticalStackBottom = .;
    . += __critical_stack_size;
    dosCriticalStackTop = .;
    dosStackBottom = .;
    . += __stack_size;
    dosStackTop = .;
    dosHeapStart = .;
  }
  /* DOS must give at least the bss and the stacks; the heap takes what else it gives. */
  __min_paragraphs = (__code_paragraphs * 16 + dosHeapStart - (__file_size - __header_size) + 15) / 16;

  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.debug*) *(.gnu*) }
}

ASSERT(SIZEOF(.init_array) == 0, "static initialisers would never run: none may be linked")
ASSERT(dosStackTop <= 0xF000, "the data segment leaves no room for the heap")
ASSERT(SIZEOF(.text) <= 0x10000, "the code does not fit one segment")
