# RUNNER.COM: starts one DOS program the way the prompt does and records what it left behind.
#
#   RUNNER [/A:hh] [/M:nnnnn] [/F:ff[aa],n,c[,e]] RESULT PROGRAM [ARGUMENTS]
#
# Before the start the screen is cleared in attribute 07h, the first row shows a prompt (the
# current directory, ">", then PROGRAM and ARGUMENTS as given) and the cursor stands at the start
# of the second row.
#   /A:hh     gives the cell under the cursor the attribute hh (hexadecimal) before the start.
#   /M:n      leaves the program a memory block of exactly n paragraphs, its PSP included.
#   /F:...    makes the n-th INT 21h call of function ff (with AL=aa when four digits are given)
#             meet critical error c (0 to 255; DI's high byte A5h): INT 24h is called from
#             inside that INT 21h call as DOS calls it, and the handler's answer decides: fail returns carry set with
#             AX=e (83 unless given); ignore and retry let the call go on to DOS; abort ends the
#             program with exit code 255. With n = 0 the calls are only counted.
# PROGRAM is started with EXEC (AX=4B00h) under its full name (AH=60h) with a copy of the
# runner's environment. Every INT 21h call that the program makes from then on, until its end,
# goes into the trace (see below). Afterwards RESULT is written, 32 bytes of header, the 80x25
# screen and the trace:
#   0  "VRES"           4  format (3)           6  EXEC error (0: the program ran)
#   8  AX of AH=4Dh    10  cursor row, column (0-based)   12  columns, rows of the BIOS
#  14  DOS version (major * 256 + minor)        16  calls of the watched function
#  18  injected faults 19  the INT 24h handler's last answer (FFh: none)
#  20  paragraphs left to the program (0: no limit)       22  CX of the last watched call
#  24  calls in the trace                       26  bytes of the trace
#  28  1 when the trace is full: a call found no room, and it and every later call are missing
#  29  reserved (0)
#  32  4000 bytes: each cell's character and attribute, row by row
#  4032  the trace: one record per call, in order, each AH, AL, a byte that says which request
#        registers follow (01h BX, 02h CX, 04h DX, 08h the name), those of BX, CX and DX
#        that it names (a word each, in that order), then the name at DS:DX (at most 255
#        characters) with its NUL. Which registers carry a function's request is the table at
#        call_kinds; a function that is not in it is recorded with AH and AL alone.
# The runner ends with exit code 0 when RESULT is written, 1 when it is not, 2 on a bad command.
#
# Real mode, 8086 instructions only (the assembler holds it to them, and the build checks the
# bytes). Data lives in the code segment: CS = DS = ES = SS.

        .intel_syntax noprefix
        .arch   i8086
        .code16
        .text
        .globl _start
        .equ    MAX_HELD, 16            # free blocks that /M can hold at once
        .equ    TRACE_ROOM, 16384       # bytes of the trace
        .equ    NAME_ROOM, 255          # characters of a name in the trace
        .equ    RECORD_LARGEST, 3 + 6 + NAME_ROOM + 1
        # The trace record's bits (K_...), the critical-error flags (CRIT_...) and the
        # table of call_kinds, written by the build from the C++ headers that the machines
        # share (tools/dosrun/RunnerFacts.cpp).
        .include "RunnerFacts.inc"
_start:
        jmp     main

# --- Data -----------------------------------------------------------------------------------

result:                                 # the result header
        .ascii  "VRES"
        .word   3
r_exec_error:   .word 0
r_exit:         .word 0
r_cursor:       .byte 0, 0
r_columns:      .byte 80
r_rows:         .byte 25
r_version:      .word 0
r_seen:         .word 0
r_injected:     .byte 0
r_answer:       .byte 0xFF
r_hole:         .word 0
r_last_cx:      .word 0
r_trace_calls:  .word 0
r_trace_bytes:  .word 0
r_trace_full:   .byte 0
                .fill 3, 1, 0
result_end:
        .equ    RESULT_HEADER, result_end - result

opt_attr:       .word 0xFFFF            # FFFFh: leave the cell alone
opt_memory:     .word 0                 # paragraphs, 0: no limit
watch_on:       .byte 0
watch_ah:       .byte 0
watch_al:       .byte 0
watch_use_al:   .byte 0
watch_nth:      .word 0
crit_code:      .word 0
fail_code:      .word 83
crit_flags:     .byte 0                 # AH for INT 24h
crit_drive:     .byte 0                 # AL for INT 24h: the current drive, 0 = A
in_critical:    .byte 0
exec_pending:   .byte 0                 # the next INT 21h call is the runner's own EXEC
tracing:        .byte 0                 # the program runs: its calls are recorded

old21:          .word 0, 0
video_seg:      .word 0xB800
video_off:      .word 0
saved_sp:       .word 0
saved_ss:       .word 0
caller_sp:      .word 0
caller_ss:      .word 0
user_ds:        .word 0
user_si:        .word 0

exec_block:                             # the EXEC parameter block
                .word   0               # environment: a copy of ours
                .word   tail, 0
                .word   0x5C, 0
                .word   0x6C, 0

fake_device:                            # the block device header handed to INT 24h in BP:SI
                .word   0xFFFF, 0xFFFF, 0x0000, 0, 0
                .byte   1
                .fill   7, 1, 0

# The request registers of each function that has any, as (AH, kinds) pairs; FFh ends the table
# (platform/DosCalls.h).
call_kinds:
        CALL_KINDS

msg_usage:      .ascii  "RUNNER [/A:hh] [/M:n] [/F:ff[aa],n,c[,e]] RESULT PROGRAM [ARGS]\r\n$"

# --- Start ----------------------------------------------------------------------------------

main:
        mov     sp, offset stack_top
        mov     bx, offset image_end + 15
        mov     cl, 4
        shr     bx, cl
        mov     ah, 0x4A                # keep only the runner's own image and stack
        int     0x21

        mov     ah, 0x30
        int     0x21
        xchg    al, ah                  # major * 256 + minor
        mov     [r_version], ax
        mov     ah, 0x19
        int     0x21
        mov     [crit_drive], al

        call    parse_command
        jnc     1f
        mov     dx, offset msg_usage
        mov     ah, 0x09
        int     0x21
        mov     ax, 0x4C02
        int     0x21
1:
        call    qualify_program
        call    prepare_screen
        call    limit_memory
        jc      2f
        call    hook_dos
        call    exec_program
        call    unhook_dos
        call    release_memory
2:
        call    capture_screen
        call    write_result
        mov     ax, 0x4C00
        jnc     3f
        mov     al, 1
3:
        int     0x21

# --- The command line -----------------------------------------------------------------------

# Reads the options and the two names from the PSP's command tail. Carry set: bad command.
parse_command:
        mov     si, 0x81
next_option:
        call    skip_blanks
        cmp     al, 0x2F            # '/'
        jne     names
        inc     si
        lodsb
        and     al, 0xDF
        mov     bl, al
        lodsb
        cmp     al, 0x3A            # ':'
        jne     bad_command
        cmp     bl, 0x41            # 'A'
        je      option_a
        cmp     bl, 0x4D            # 'M'
        je      option_m
        cmp     bl, 0x46            # 'F'
        je      option_f
bad_command:
        stc
        ret
option_a:
        call    read_hex
        jc      bad_command
        mov     [opt_attr], ax
        jmp     next_option
option_m:
        call    read_decimal
        jc      bad_command
        or      ax, ax
        jz      bad_command
        mov     [opt_memory], ax
        jmp     next_option
option_f:
        call    read_hex
        jc      bad_command
        cmp     cx, 2
        jbe     1f
        mov     [watch_al], al
        mov     byte ptr [watch_use_al], 1
        mov     al, ah
1:      mov     [watch_ah], al
        call    expect_comma
        jc      bad_command
        call    read_decimal
        jc      bad_command
        mov     [watch_nth], ax
        call    expect_comma
        jc      bad_command
        call    read_decimal
        jc      bad_command
        or      ah, ah
        jnz     bad_command
        mov     ah, 0xA5                # DOS leaves DI's high byte undefined: not 0 here
        mov     [crit_code], ax
        cmp     byte ptr [si], 0x2C  # ','
        jne     2f
        inc     si
        call    read_decimal
        jc      bad_command
        mov     [fail_code], ax
2:      mov     byte ptr [watch_on], 1
        call    set_critical_flags
        jmp     next_option

names:
        mov     di, offset result_name
        call    copy_word
        jc      bad_command
        call    skip_blanks
        mov     [program_text], si      # the prompt shows the rest of the line as typed
        mov     di, offset program_name
        call    copy_word
        jc      bad_command
        # The command tail: the rest of the line, its leading blanks kept, then CR.
        mov     di, offset tail + 1
        xor     cx, cx
3:      lodsb
        cmp     al, 0x0D
        je      4f
        stosb
        inc     cx
        cmp     cx, 126
        jb      3b
4:      mov     byte ptr [di], 0x0D
        mov     [tail], cl
        clc
        ret

# AH for INT 24h: a disk error on the data area for reads and writes, on the directory for the
# other calls; the write bit for the calls that write; from DOS 3.0 on, fail, retry and ignore
# allowed.
set_critical_flags:
        mov     al, [watch_ah]
        mov     ah, CRIT_DIRECTORY
        cmp     al, 0x3F
        je      5f
        cmp     al, 0x40
        jne     6f
        or      ah, CRIT_WRITE
5:      or      ah, CRIT_DATA
6:      cmp     al, 0x3C
        je      7f
        cmp     al, 0x41
        je      7f
        cmp     al, 0x56
        je      7f
        cmp     byte ptr [watch_use_al], 0
        je      8f
        cmp     byte ptr [watch_al], 1
        jne     8f
        cmp     al, 0x43
        je      7f
        cmp     al, 0x57
        jne     8f
7:      or      ah, CRIT_WRITE
8:      cmp     byte ptr [r_version + 1], FIRST_MAJOR_THAT_FAILS
        jb      9f
        or      ah, CRIT_ALLOWED
9:      and     ah, 0x3F                # leaves bit 7 clear: a disk error
        mov     [crit_flags], ah
        ret

# SI: the line. Skips blanks and tabs; AL: the character reached (not taken).
skip_blanks:
        mov     al, [si]
        cmp     al, 0x20
        je      1f
        cmp     al, 9
        jne     2f
1:      inc     si
        jmp     skip_blanks
2:      ret

# Copies one word of the line (up to a blank or CR, at most 127 characters) to DI, NUL-ended.
# Carry set when there is no word.
copy_word:
        call    skip_blanks
        xor     cx, cx
1:      mov     al, [si]
        cmp     al, 0x20
        je      2f
        cmp     al, 9
        je      2f
        cmp     al, 0x0D
        je      2f
        cmp     cx, 127
        jae     2f
        movsb
        inc     cx
        jmp     1b
2:      mov     byte ptr [di], 0
        cmp     cx, 1
        ret

expect_comma:
        cmp     byte ptr [si], 0x2C  # ','
        jne     1f
        inc     si
        clc
        ret
1:      stc
        ret

# Reads a decimal number at SI into AX. Carry set when no digit or past 65535.
read_decimal:
        xor     ax, ax
        xor     cx, cx
1:      mov     bl, [si]
        sub     bl, 0x30
        cmp     bl, 9
        ja      2f
        mov     dx, 10
        mul     dx
        jc      3f
        xor     bh, bh
        add     ax, bx
        jc      3f
        inc     si
        inc     cx
        jmp     1b
2:      cmp     cx, 1
        ret
3:      stc
        ret

# Reads up to four hexadecimal digits at SI into AX; CX: the number of digits. Carry set when
# none.
read_hex:
        xor     ax, ax
        xor     cx, cx
1:      mov     bl, [si]
        cmp     bl, 0x30
        jb      3f
        cmp     bl, 0x39
        jbe     2f
        and     bl, 0xDF
        cmp     bl, 0x41
        jb      3f
        cmp     bl, 0x46            # 'F'
        ja      3f
        sub     bl, 7             # 'A' - '0' - 10
2:      sub     bl, 0x30
        cmp     cx, 4
        jae     4f
        push    cx
        mov     cl, 4
        shl     ax, cl
        pop     cx
        or      al, bl
        inc     si
        inc     cx
        jmp     1b
3:      cmp     cx, 1
        ret
4:      stc
        ret

# --- The program's name and the screen ------------------------------------------------------

# The program's full name, as the prompt hands it to EXEC; the name as given when DOS cannot
# complete it.
qualify_program:
        mov     si, offset program_name
        mov     di, offset program_full
        mov     ah, 0x60
        int     0x21
        jnc     2f
        mov     si, offset program_name
        mov     di, offset program_full
1:      lodsb
        stosb
        or      al, al
        jnz     1b
2:      ret

# Clears the screen in 07h, writes the prompt into the first row, puts the cursor at the start
# of the second row and gives the cell there the attribute of /A.
prepare_screen:
        push    es
        mov     ax, 0x40
        mov     es, ax
        cmp     word ptr es:[0x63], 0x3B4
        jne     1f
        mov     word ptr [video_seg], 0xB000
1:      mov     ax, es:[0x4E]
        mov     [video_off], ax
        pop     es

        mov     ax, 0x0600
        mov     bh, 0x07
        xor     cx, cx
        mov     dx, 0x184F
        int     0x10

        # The prompt: drive, ":\", directory, ">", then the program's words as given.
        mov     di, offset prompt
        mov     al, [crit_drive]
        add     al, 0x41
        stosb
        mov     ax, 0x5C3A          # ':', '\'
        stosw
        mov     si, di
        xor     dl, dl
        mov     ah, 0x47
        int     0x21
        jnc     2f
        mov     byte ptr [di], 0
2:      cmp     byte ptr [di], 0
        je      3f
        inc     di
        jmp     2b
3:      mov     al, 0x3E            # '>'
        stosb
        mov     si, [program_text]
4:      lodsb
        cmp     al, 0x0D
        je      5f
        stosb
        cmp     di, offset prompt + 80
        jb      4b
5:      mov     cx, di
        sub     cx, offset prompt
        mov     si, offset prompt
        push    es
        mov     es, [video_seg]
        mov     di, [video_off]
        mov     ah, 0x07
6:      lodsb
        stosw
        loop    6b
        mov     ax, [opt_attr]
        cmp     ax, 0xFFFF
        je      7f
        mov     di, [video_off]
        mov     es:[di + 160 + 1], al
7:      pop     es

        mov     ah, 0x0F                # BH: the active page
        int     0x10
        mov     ah, 0x02
        mov     dx, 0x0100
        int     0x10
        ret

# --- Memory ---------------------------------------------------------------------------------

# With /M: takes every free block, then lays out the largest as [room for the environment]
# [one held paragraph][n paragraphs][held rest] and frees the first and the third. EXEC puts
# the program's environment into the first hole (the lowest that fits) and the program into the
# largest, which is the one of n paragraphs. Carry set when there is not enough memory.
limit_memory:
        cmp     word ptr [opt_memory], 0
        jne     1f
        clc
        ret
1:      xor     bp, bp                  # the number of held blocks
2:      cmp     bp, MAX_HELD
        jae     3f
        mov     ah, 0x48
        mov     bx, 0xFFFF
        int     0x21
        or      bx, bx
        jz      3f
        mov     ah, 0x48
        push    bx
        int     0x21
        pop     bx
        jc      3f
        mov     di, bp
        shl     di, 1
        shl     di, 1
        mov     [held + di], ax
        mov     [held + di + 2], bx
        inc     bp
        jmp     2b
3:      mov     [held_count], bp
        # The largest held block: index in DX.
        xor     dx, dx
        xor     bx, bx
        xor     cx, cx
4:      cmp     bx, bp
        jae     5f
        mov     di, bx
        shl     di, 1
        shl     di, 1
        mov     ax, [held + di + 2]
        cmp     ax, cx
        jbe     6f
        mov     cx, ax
        mov     dx, bx
6:      inc     bx
        jmp     4b
5:      # Room for the environment: our strings, the count word, the full name, and as much
        # again spare (DOS may add room of its own), in paragraphs.
        call    environment_length
        add     ax, 256 + 15 + 128
        push    cx
        mov     cl, 4
        shr     ax, cl
        pop     cx
        mov     [env_room], ax
        add     ax, [opt_memory]
        jc      no_memory
        add     ax, 3
        jc      no_memory
        cmp     ax, cx
        ja      no_memory
        mov     di, dx
        shl     di, 1
        shl     di, 1
        mov     [largest], di
        mov     es, [held + di]
        mov     ah, 0x49
        int     0x21
        push    cs
        pop     es
        mov     bx, [env_room]
        call    allocate
        mov     [hole_env], ax
        mov     bx, 1
        call    allocate
        mov     di, [largest]
        mov     [held + di], ax         # the separator takes the largest one's place
        mov     bx, [opt_memory]
        call    allocate
        mov     [hole_program], ax
        # The rest, when any, is held too.
        mov     ah, 0x48
        mov     bx, 0xFFFF
        int     0x21
        mov     word ptr [rest], 0
        or      bx, bx
        jz      7f
        call    allocate
        mov     [rest], ax
7:      mov     es, [hole_env]
        mov     ah, 0x49
        int     0x21
        mov     es, [hole_program]
        mov     ah, 0x49
        int     0x21
        push    cs
        pop     es
        mov     ax, [opt_memory]
        mov     [r_hole], ax
        clc
        ret
no_memory:
        mov     word ptr [r_exec_error], 8
        call    release_held
        stc
        ret

# BX paragraphs from DOS; AX: the segment (0 when refused).
allocate:
        mov     ah, 0x48
        int     0x21
        jnc     1f
        xor     ax, ax
1:      ret

# Gives back what limit_memory holds.
release_memory:
        cmp     word ptr [opt_memory], 0
        je      1f
        cmp     word ptr [rest], 0
        je      2f
        mov     es, [rest]
        mov     ah, 0x49
        int     0x21
2:      call    release_held
        push    cs
        pop     es
1:      ret

release_held:
        mov     cx, [held_count]
        xor     di, di
1:      jcxz    2f
        mov     es, [held + di]
        mov     ah, 0x49
        int     0x21
        add     di, 4
        dec     cx
        jmp     1b
2:      push    cs
        pop     es
        ret

# AX: the bytes of the environment the program's copy needs, its program name included.
environment_length:
        push    ds
        push    si
        mov     ds, cs:[0x2C]
        xor     si, si
1:      lodsb
        or      al, al
        jnz     1b
        lodsb
        or      al, al
        jnz     1b
        mov     ax, si
        pop     si
        pop     ds
        add     ax, 2 + 128
        ret

# --- INT 21h --------------------------------------------------------------------------------

hook_dos:
        mov     ax, 0x3521
        int     0x21
        mov     [old21], bx
        mov     [old21 + 2], es
        push    cs
        pop     es
        mov     dx, offset hook21
        mov     ax, 0x2521
        int     0x21
        ret

unhook_dos:
        push    ds
        lds     dx, [old21]
        mov     ax, 0x2521
        int     0x21
        pop     ds
        ret

# The INT 21h hook: while the program runs, records each call in the trace, counts the watched
# function's calls and, at the n-th, meets the critical error there. The runner's own calls
# pass untouched, its EXEC starting the program's run; calls made by the INT 24h handler are
# recorded, but passed on and not counted.
hook21:
        cmp     byte ptr cs:[exec_pending], 0
        je      1f
        mov     byte ptr cs:[exec_pending], 0
        mov     byte ptr cs:[tracing], 1
        jmp     dword ptr cs:[old21]
1:      cmp     byte ptr cs:[tracing], 0
        je      chain21
        call    record_call
        cmp     byte ptr cs:[watch_on], 0
        je      chain21
        cmp     ah, byte ptr cs:[watch_ah]
        jne     chain21
        cmp     byte ptr cs:[watch_use_al], 0
        je      2f
        cmp     al, byte ptr cs:[watch_al]
        jne     chain21
2:      cmp     byte ptr cs:[in_critical], 0
        jne     chain21
        inc     word ptr cs:[r_seen]
        mov     cs:[r_last_cx], cx
        push    ax
        mov     ax, cs:[r_seen]
        cmp     ax, cs:[watch_nth]
        pop     ax
        je      inject
chain21:
        jmp     dword ptr cs:[old21]

# Appends the call of AX, BX, CX, DX and the name at DS:DX to the trace, on the caller's stack;
# every register and the flags are kept. A call for which the trace may have no room marks the
# trace full, and from then on nothing is recorded.
record_call:
        pushf
        push    bp
        push    ax
        push    bx
        push    cx
        push    si
        push    di
        push    es
        mov     bp, sp                  # the caller's BX at [bp + 8]
        cld
        cmp     byte ptr cs:[r_trace_full], 0
        jne     7f
        mov     di, cs:[r_trace_bytes]
        cmp     di, TRACE_ROOM - RECORD_LARGEST
        jbe     1f
        mov     byte ptr cs:[r_trace_full], 1
        jmp     7f
1:      add     di, offset trace
        push    cs
        pop     es
        mov     si, offset call_kinds
2:      mov     bx, cs:[si]             # BL the function, BH its kinds
        add     si, 2
        cmp     bl, ah
        je      3f
        cmp     bl, 0xFF
        jne     2b
        xor     bh, bh
3:      test    bh, K_SET
        jz      4f
        cmp     al, 1
        je      4f
        and     bh, ~(K_CX | K_DX) & 0xFF
4:      and     bh, ~K_SET & 0xFF
        mov     es:[di], ah
        mov     es:[di + 1], al
        mov     es:[di + 2], bh
        add     di, 3
        test    bh, K_BX
        jz      5f
        mov     ax, [bp + 8]
        stosw
5:      test    bh, K_CX
        jz      6f
        mov     ax, cx
        stosw
6:      test    bh, K_DX
        jz      8f
        mov     ax, dx
        stosw
8:      test    bh, K_NAME
        jz      10f
        mov     si, dx                  # DS:DX, the caller's
        mov     cx, NAME_ROOM
9:      lodsb
        or      al, al
        jz      11f
        stosb
        loop    9b
11:     xor     al, al
        stosb
10:     sub     di, offset trace
        mov     cs:[r_trace_bytes], di
        inc     word ptr cs:[r_trace_calls]
7:      pop     es
        pop     di
        pop     si
        pop     cx
        pop     bx
        pop     ax
        pop     bp
        popf
        ret

# As DOS does it: INT 24h on a stack that is not the caller's, with the caller's registers and
# its INT 21h return frame on that stack below the handler's own frame, AH the error's flags,
# AL the drive, DI the error code, BP:SI the device header.
inject:
        mov     cs:[caller_ss], ss
        mov     cs:[caller_sp], sp
        mov     cs:[user_ds], ds
        mov     cs:[user_si], si
        mov     ds, cs:[caller_ss]
        mov     si, sp
        push    cs
        pop     ss
        mov     sp, offset critical_stack_top
        push    word ptr [si + 4]       # the caller's FLAGS, CS and IP
        push    word ptr [si + 2]
        push    word ptr [si]
        mov     si, cs:[user_si]
        mov     ds, cs:[user_ds]
        push    es
        push    ds
        push    bp
        push    di
        push    si
        push    dx
        push    cx
        push    bx
        push    ax
        mov     ah, cs:[crit_flags]
        mov     al, cs:[crit_drive]
        mov     di, cs:[crit_code]
        mov     bp, cs
        mov     si, offset fake_device
        push    cs
        pop     ds
        mov     byte ptr [in_critical], 1
        int     0x24
        mov     byte ptr cs:[in_critical], 0
        mov     cs:[r_answer], al
        inc     byte ptr cs:[r_injected]
        pop     ax
        pop     bx
        pop     cx
        pop     dx
        pop     si
        pop     di
        pop     bp
        pop     ds
        pop     es
        mov     ss, cs:[caller_ss]
        mov     sp, cs:[caller_sp]
        cmp     byte ptr cs:[r_answer], 3
        je      1f
        cmp     byte ptr cs:[r_answer], 2
        jne     chain21
        mov     ax, 0x4CFF              # abort
        jmp     chain21
1:      push    bp                      # fail: carry set, AX the error code
        mov     bp, sp
        or      word ptr [bp + 6], 1
        pop     bp
        mov     ax, cs:[fail_code]
        iret

# --- EXEC -----------------------------------------------------------------------------------

exec_program:
        mov     [exec_block + 4], cs
        mov     [exec_block + 8], cs
        mov     [exec_block + 12], cs
        mov     [saved_sp], sp
        mov     [saved_ss], ss
        mov     dx, offset program_full
        mov     bx, offset exec_block
        mov     byte ptr [exec_pending], 1
        mov     ax, 0x4B00
        int     0x21
        cli
        mov     ss, cs:[saved_ss]
        mov     sp, cs:[saved_sp]
        sti
        mov     byte ptr cs:[tracing], 0
        push    cs
        pop     ds
        push    cs
        pop     es
        jnc     1f
        or      ax, ax
        jnz     2f
        dec     ax
2:      mov     [r_exec_error], ax
        ret
1:      mov     ah, 0x4D
        int     0x21
        mov     [r_exit], ax
        ret

# --- The result -----------------------------------------------------------------------------

capture_screen:
        push    es
        mov     ax, 0x40
        mov     es, ax
        mov     al, es:[0x4A]
        mov     [r_columns], al
        mov     al, es:[0x84]
        inc     al
        mov     [r_rows], al
        mov     ax, es:[0x4E]
        mov     [video_off], ax
        pop     es
        mov     ah, 0x0F
        int     0x10
        mov     ah, 0x03
        int     0x10
        xchg    dl, dh
        mov     [r_cursor], dx
        ret

# Carry set when the result file could not be written whole.
write_result:
        mov     ah, 0x3C
        xor     cx, cx
        mov     dx, offset result_name
        int     0x21
        jc      1f
        mov     bx, ax
        mov     ah, 0x40
        mov     cx, RESULT_HEADER
        mov     dx, offset result
        int     0x21
        jc      2f
        cmp     ax, cx
        jne     2f
        push    ds
        mov     ds, [video_seg]
        mov     dx, cs:[video_off]
        mov     cx, 4000
        mov     ah, 0x40
        int     0x21
        pop     ds
        jc      2f
        cmp     ax, cx
        jne     2f
        mov     cx, [r_trace_bytes]
        jcxz    3f
        mov     ah, 0x40
        mov     dx, offset trace
        int     0x21
        jc      2f
        cmp     ax, cx
        jne     2f
3:      mov     ah, 0x3E
        int     0x21
        jc      1f
        clc
        ret
2:      mov     ah, 0x3E
        int     0x21
        stc
1:      ret

# --- Uninitialised data, after the file's end ---------------------------------------------

        .balign 2
bss:
        .equ    result_name, bss
        .equ    program_name, result_name + 128
        .equ    program_full, program_name + 128
        .equ    program_text, program_full + 128
        .equ    tail, program_text + 2
        .equ    prompt, tail + 128
        .equ    held_count, prompt + 160
        .equ    held, held_count + 2
        .equ    env_room, held + 4 * MAX_HELD
        .equ    largest, env_room + 2
        .equ    hole_env, largest + 2
        .equ    hole_program, hole_env + 2
        .equ    rest, hole_program + 2
        .equ    critical_stack_top, rest + 2 + 256
        .equ    stack_top, critical_stack_top + 512
        .equ    trace, stack_top
        .equ    image_end, trace + TRACE_ROOM
