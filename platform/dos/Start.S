// The program's first instructions and its critical-error entries, in real mode.
//
// DOS loads the program with CS at the code segment and SS:SP at the top of the stack in the data
// segment (both from the MZ header the linker script writes), DS = ES = the PSP. The start-up
// code makes DS = ES = SS, zeroes the high half of ESP, clears the bss, paints both stacks and
// calls DosMain, the program's entry (programs/dos/Main.cpp), which never returns.

        .code16
        .section .text.start, "ax", @progbits
        .globl  _start
_start:
        movw    %ds, %bx                // the PSP, before DS changes
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cli
        movl    $dosStackTop, %esp      // also clears the high half
        sti
        cld
        // The bss: DOS hands over memory as it found it.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %bx, dosPspSegment
        // The critical-error stack and the stack below the top, painted so that their deepest
        // use can be measured afterwards.
        movw    $dosCriticalStackBottom, %di
        movw    $dosStackTop, %cx
        subw    %di, %cx
        movb    $0xA5, %al
        rep stosb
        xorl    %ebp, %ebp
        calll   DosMain
1:      hlt
        jmp     1b

// The INT 24h entries, one per slot, each 4 bytes: push the slot, go to the common part.
        .section .text.critical, "ax", @progbits
        .globl  DosCriticalStub0
DosCriticalStub0:
        .irp    slot, 0, 1, 2, 3
        pushw   $\slot
        jmp     .Lcritical_common
        .balign 4, 0x90
        .endr

// DOS calls INT 24h on its own stack with DS not the program's. Everything is saved on DOS's
// stack, the program's DS and ES are loaded (the data segment lies __code_paragraphs above the
// code segment), and the routine runs on the private critical-error stack. Its answer replaces AL
// in the saved registers; every other register goes back as DOS passed it.
//
// The frame on DOS's stack, from SP: GS FS ES DS (2 bytes each), EDI ESI EBP ESP EBX EDX ECX EAX
// (pushal, 4 bytes each), the slot, then IP CS FLAGS of the interrupt.
.Lcritical_common:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %sp, %bp
        movzwl  %ax, %esi               // AX as DOS passed it
        movzwl  %di, %edi               // DI as DOS passed it
        movzwl  40(%bp), %ebx           // the slot
        movw    %cs, %ax
        addw    $__code_paragraphs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, .Lsaved_ss
        movl    %esp, .Lsaved_esp
        movw    %ax, %ss                // the next instruction runs before any interrupt
        movl    $dosCriticalStackTop, %esp
        cld
        pushl   %edi
        pushl   %esi
        pushl   %ebx
        calll   DosCriticalDispatch     // arguments on the stack; AL the answer
        addl    $12, %esp
        movw    .Lsaved_ss, %ss
        movl    .Lsaved_esp, %esp
        movw    %sp, %bp
        movb    %al, 36(%bp)            // the saved AL
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        addw    $2, %sp                 // the slot
        iret

        .section .bss.critical, "aw", @nobits
        .balign 4
.Lsaved_esp:
        .skip   4
.Lsaved_ss:
        .skip   2

        .section .note.GNU-stack, "", @progbits
