# PROBE.EXE: a small MZ program that shows what the runner gave it, for the runner's own tests.
#
# Its command tail: decimal digits give the exit code; O opens PROBE.EXE three times (closing
# each handle it gets) with its own INT 24h handler in force, which answers fail after F or
# ignore after I (fail unless told); N asks for the current drive (AH=19h) 8192 times, more calls
# than the runner's trace holds. It writes straight into video memory:
#   row 2: "PROBE" in 1Eh; the attribute of the cell under the cursor at entry (2 hex digits,
#          4Fh); its memory block in paragraphs, PSP:0002 - PSP (4 hex digits, 4Fh)
#   row 3: its command tail, in 07h
#   row 4: for each open "C" (carry set) or "-" and AX in 4 hex digits, in 07h
#   row 5: what its INT 24h handler saw at its last call, in 07h: AH, AL, DI, the attribute
#          word of the device header at BP:SI, the caller's AX on the stack below the handler's
#          frame, "S" when the stack was not the program's own ("=" when it was), and the
#          number of calls
# then puts the cursor on row 11, column 21 and ends with the exit code.
#
# The header sets CS and SS two paragraphs below the load module, so that offsets in the
# segment are offsets in the file.

        .intel_syntax noprefix
        .code16
        .text
        .globl _start
_start:
header:
        .ascii  "MZ"
        .word   FILE_SIZE % 512
        .word   (FILE_SIZE + 511) / 512
        .word   0                       # no relocations
        .word   2                       # header paragraphs
        .word   0x80                    # extra paragraphs: the stack
        .word   0xFFFF
        .word   0xFFFE                  # SS
        .word   stack_top               # SP
        .word   0
        .word   entry                   # IP
        .word   0xFFFE                  # CS
        .word   0x1C
        .word   0
        .word   0, 0

psp:            .word 0
answer:         .byte 3
exit_code:      .byte 0
opens:          .byte 0
many:           .byte 0
old24:          .word 0, 0
c_ah:           .byte 0
c_al:           .byte 0
c_di:           .word 0
c_dev:          .word 0
c_uax:          .word 0
c_ss:           .word 0
c_count:        .byte 0
results:        .fill 6, 2, 0
own_name:       .asciz "PROBE.EXE"
probe_text:     .ascii "PROBE"

entry:
        mov     ax, cs
        mov     ds, ax
        mov     [psp], es
        mov     bx, es:[2]
        sub     bx, [psp]               # the memory block, PSP included
        push    bx

        mov     ah, 0x0F
        int     0x10
        mov     ah, 0x08                # the cell under the cursor
        int     0x10
        push    ax

        mov     ax, 0xB800
        mov     es, ax
        mov     di, 160 * 1
        mov     si, offset probe_text
        mov     cx, 5
        mov     ah, 0x1E
1:      lodsb
        stosw
        loop    1b
        pop     ax
        mov     al, ah
        mov     bh, 0x4F
        mov     di, 160 * 1 + 2 * 6
        mov     cx, 2
        call    put_hex
        pop     ax
        mov     di, 160 * 1 + 2 * 9
        mov     cx, 4
        call    put_hex

        # The command tail: shown, then read.
        push    ds
        mov     ds, [psp]
        mov     si, 0x81
        mov     cl, ds:[0x80]
        xor     ch, ch
        mov     di, 160 * 2
        mov     ah, 0x07
        jcxz    3f
2:      lodsb
        stosw
        loop    2b
3:      pop     ds
        push    ds
        mov     ds, [psp]
        mov     si, 0x81
        mov     cl, ds:[0x80]
        xor     ch, ch
        pop     ds
        jcxz    read_done
read_tail:
        push    ds
        mov     ds, [psp]
        lodsb
        pop     ds
        cmp     al, 0x30
        jb      4f
        cmp     al, 0x39
        ja      4f
        sub     al, 0x30
        mov     bl, al
        mov     al, [exit_code]
        mov     dl, 10
        mul     dl
        add     al, bl
        mov     [exit_code], al
        jmp     5f
4:      and     al, 0xDF
        cmp     al, 0x4F                # 'O'
        jne     6f
        mov     byte ptr [opens], 1
6:      cmp     al, 0x46                # 'F'
        jne     7f
        mov     byte ptr [answer], 3
7:      cmp     al, 0x49                # 'I'
        jne     8f
        mov     byte ptr [answer], 0
8:      cmp     al, 0x4E                # 'N'
        jne     5f
        mov     byte ptr [many], 1
5:      loop    read_tail
read_done:
        cmp     byte ptr [opens], 0
        je      9f
        call    open_three
9:      cmp     byte ptr [many], 0
        je      finish
        mov     cx, 8192
10:     mov     ax, 0x1900
        int     0x21
        loop    10b

finish:
        mov     ah, 0x02
        xor     bh, bh
        mov     dx, 0x0A14
        int     0x10
        mov     ah, 0x4C
        mov     al, [exit_code]
        int     0x21

# Opens PROBE.EXE three times under the program's INT 24h handler and shows rows 4 and 5.
open_three:
        mov     ax, 0x3524
        int     0x21
        mov     [old24], bx
        mov     [old24 + 2], es
        mov     dx, offset critical
        mov     ax, 0x2524
        int     0x21
        xor     bp, bp
1:      mov     bx, bp
        shl     bx, 1
        shl     bx, 1
        mov     dx, offset own_name
        mov     ax, 0x3D00
        int     0x21
        mov     [results + bx + 2], ax
        mov     byte ptr [results + bx], 0x2D   # '-'
        jnc     2f
        mov     byte ptr [results + bx], 0x43   # 'C'
        jmp     3f
2:      push    bx
        mov     bx, ax
        mov     ah, 0x3E
        int     0x21
        pop     bx
3:      inc     bp
        cmp     bp, 3
        jb      1b
        push    ds
        lds     dx, [old24]
        mov     ax, 0x2524
        int     0x21
        pop     ds

        mov     ax, 0xB800
        mov     es, ax
        mov     di, 160 * 3
        mov     bh, 0x07
        xor     bp, bp
4:      mov     bx, bp
        shl     bx, 1
        shl     bx, 1
        mov     al, [results + bx]
        mov     ah, 0x07
        stosw
        mov     ax, [results + bx + 2]
        mov     bh, 0x07
        mov     cx, 4
        call    put_hex
        add     di, 2
        inc     bp
        cmp     bp, 3
        jb      4b

        mov     di, 160 * 4
        mov     bh, 0x07
        mov     al, [c_ah]
        mov     cx, 2
        call    put_hex
        add     di, 2
        mov     al, [c_al]
        mov     cx, 2
        call    put_hex
        add     di, 2
        mov     ax, [c_di]
        mov     cx, 4
        call    put_hex
        add     di, 2
        mov     ax, [c_dev]
        mov     cx, 4
        call    put_hex
        add     di, 2
        mov     ax, [c_uax]
        mov     cx, 4
        call    put_hex
        add     di, 2
        mov     al, 0x3D                # '='
        mov     dx, ss
        cmp     dx, [c_ss]
        je      5f
        mov     al, 0x53                # 'S'
5:      mov     ah, 0x07
        stosw
        add     di, 2
        mov     al, [c_count]
        mov     cx, 2
        call    put_hex
        ret

# The program's INT 24h handler: notes what DOS handed it and gives the chosen answer.
critical:
        mov     cs:[c_ah], ah
        mov     cs:[c_al], al
        mov     cs:[c_di], di
        push    ds
        mov     ds, bp
        mov     ax, [si + 4]
        pop     ds
        mov     cs:[c_dev], ax
        mov     cs:[c_ss], ss
        mov     bx, sp
        mov     ax, ss:[bx + 6]
        mov     cs:[c_uax], ax
        inc     byte ptr cs:[c_count]
        mov     al, cs:[answer]
        iret

# Writes the low CX hexadecimal digits of AX at ES:DI in attribute BH; DI moves on.
put_hex:
        push    cx
        mov     dx, ax
        mov     ax, cx
        shl     ax, 1
        shl     ax, 1                   # the number of bits shown
        mov     cx, 16
        sub     cx, ax
        shl     dx, cl                  # the first digit shown at the top
        pop     cx
1:      push    cx
        mov     cl, 4
        rol     dx, cl
        pop     cx
        mov     al, dl
        and     al, 0x0F
        add     al, 0x30
        cmp     al, 0x39
        jbe     2f
        add     al, 7
2:      mov     ah, bh
        stosw
        loop    1b
        ret

file_end:
        .equ    FILE_SIZE, file_end - header
        .equ    stack_top, file_end + 0x400
