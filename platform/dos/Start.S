// The program's first instructions and its critical-error entries, in real mode.
//
// DOS loads the program with CS at the code segment and SS:SP at the top of the stack in the data
// segment (both from the MZ header the linker script writes), DS = ES = the PSP. The program
// needs a 386 or later, but DOS runs on older processors too, so its first instructions are
// 8086 instructions only (the build checks their bytes): they tell the processor by what it
// keeps of FLAGS bits 12 to 15, and on one older than the 386 print one line through DOS and end
// with runtime::kOldProcessorExit. On a 386 the start-up code makes DS = ES = SS, zeroes the high
// half of ESP, clears the bss, paints both stacks and calls DosMain, the program's entry
// (programs/dos/Main.cpp), which never returns.

// The compiler predefines i386 as a macro; here it is the assembler's name of the processor.
#undef i386

        .arch   i8086
        .code16
        .section .text.start, "ax", @progbits
        .globl  _start, dosBefore386End
_start:
        // An 8086, 8088 or 80186 keeps FLAGS bits 12 to 15 set whatever is popped into them; a
        // 286 in real mode keeps them clear; a 386 keeps bits 12 to 14 (IOPL and NT) as popped.
        // Interrupts stay as DOS left them: only the high bits of the popped words differ.
        pushfw
        popw    %cx                     // the flags as DOS gave them
        movw    %cx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lbefore386
        movw    %cx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %cx
        popfw                           // back as DOS gave them
        testw   $0x7000, %ax
#ifdef VARNHOLT_DOS_AS_IF_BEFORE_386
        // The refusal's test build: the processor was told apart as above, but the program
        // goes on as before a 386, so that the refusal can be run in an emulator of a 386.
        jmp     .Lbefore386
#endif
        jnz     .Lstart386
.Lbefore386:
        // DS:DX the line in the code segment; AH=09h writes up to the '$'.
        pushw   %cs
        popw    %ds
        movw    $.Lneeds386, %dx
        movb    $0x09, %ah
        int     $0x21
        // The exit code from the data segment, which SS holds (DS is the code segment now).
        movb    %ss:kDosOldProcessorExit, %al
        movb    $0x4C, %ah
        int     $0x21
dosBefore386End:
.Lneeds386:
        .ascii  "Varnholt.EXE needs an 80386 or later processor.\r\n$"

        .arch   i386
.Lstart386:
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
