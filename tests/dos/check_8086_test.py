#!/usr/bin/env python3
"""The 8086 check of real-mode code (cmake/i8086-check.py) against code with planted
instructions: each case assembles a few instructions between two labels, as the 386 would run
them, and the check must pass 8086 code and name each instruction that an 8086 lacks. Then the
DOS program's start-up source as it is (it passes) and with a 32-bit instruction planted before
the processor test (it fails).

  check_8086_test.py CHECK START_S CXX WORK_DIR

CXX is the g++ that compiles the DOS program.
"""
import pathlib
import subprocess
import sys

# (name, instructions in AT&T syntax under .code16, what the check must say; None: it passes)
CASES = [
    ("8086 code", "pushfw; popw %cx; andw $0x0FFF, %ax; cmpw $0xF000, %ax; je 1f; "
     "movb $9, %ah; int $0x21; rep stosb; lock incw (%bx); shlw %ax; 1: movw %cs:(%si), %dx",
     None),
    ("32-bit register", "movl $0, %eax", "operand-size prefix (386)"),
    ("32-bit address", "movw (%eax), %ax", "address-size prefix (386)"),
    ("386 long conditional jump", "jne 1f; .fill 200, 1, 0x90; 1: nop", "0Fh opcode"),
    ("286 instruction", "smsw %ax", "0Fh opcode"),
    ("FS segment", "movw %fs:(%bx), %ax", "FS prefix (386)"),
    ("PUSH immediate", "pushw $5", "PUSH immediate (186)"),
    ("shift by an immediate", "shlw $4, %ax", "shift by an immediate (186)"),
    ("PUSHA", "pusha", "PUSHA (186)"),
    ("ENTER", "enter $4, $0", "ENTER (186)"),
    ("INS", "insb", "INS (186)"),
    ("coprocessor", "fninit", "coprocessor instruction"),
    ("not an instruction", ".byte 0xFF, 0xFF", "not an instruction"),
    ("an instruction that runs past the end", "movw $0x1234, %ax; end = . - 1",
     "the instructions end at"),
]


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def assemble(work, name, body):
    """A flat binary of `body` between the labels first and end, and its object."""
    source = work / f"{name}.s"
    source.write_text(f"        .code16\n        .text\nfirst:\n        {body}\n"
                      + ("" if "end =" in body else "end:\n"))
    obj, binary = work / f"{name}.o", work / f"{name}.bin"
    run(["as", "--32", "-o", obj, source], check=True)
    run(["objcopy", "-O", "binary", "-j", ".text", obj, binary], check=True)
    return binary, obj


def start_up(cxx, work, name, text):
    """The start-up code's first section as a flat binary, and its object."""
    source = work / f"{name}.S"
    source.write_text(text)
    obj, binary = work / f"{name}.o", work / f"{name}.bin"
    run([cxx, "-m16", "-march=i386", "-c", "-o", obj, source], check=True)
    run(["objcopy", "-O", "binary", "-j", ".text.start", obj, binary], check=True)
    return binary, obj


def verdict(check, binary, obj, part):
    result = run([sys.executable, check, str(binary), str(obj), "0", part])
    return result.returncode, result.stderr


def main(argv):
    check, start_s, cxx, work = argv[1], pathlib.Path(argv[2]), argv[3], pathlib.Path(argv[4])
    work.mkdir(parents=True, exist_ok=True)
    failures = []
    for index, (name, body, expected) in enumerate(CASES):
        code, said = verdict(check, *assemble(work, f"case{index}", body), "first:end")
        if expected is None and code != 0:
            failures.append(f"{name}: refused 8086 code:\n{said}")
        elif expected is not None and (code != 1 or expected not in said):
            failures.append(f"{name}: expected exit 1 with '{expected}', got {code}:\n{said}")

    text = start_s.read_text()
    entry = "_start:\n"
    if entry not in text:
        failures.append(f"{start_s} has no line {entry!r}")
    planted = {
        "as it is": (text, 0, None),
        "a 32-bit push first": (text.replace(entry, entry + "        .byte 0x66\n", 1), 1,
                                "operand-size prefix"),
        "a 32-bit move before the test": (
            text.replace(entry, entry + "        .arch i386\n        movl %esp, %eax\n"
                         "        .arch i8086\n", 1), 1, "operand-size prefix"),
    }
    for name, (source, want, expected) in planted.items():
        code, said = verdict(check, *start_up(cxx, work, name.replace(" ", "-"), source),
                             "_start:dosBefore386End")
        if code != want or (expected and expected not in said):
            failures.append(f"start-up code, {name}: expected exit {want}, got {code}:\n{said}")

    for failure in failures:
        print(failure)
    print(f"{len(CASES) + len(planted) - len(failures)} of {len(CASES) + len(planted)} "
          "cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
