#!/usr/bin/env python3
"""The DOS program's processor test, run on the three kinds of processor it tells apart: its
first instructions (from _start to dosBefore386End, as objdump -m i8086 decodes them from the
built VARNHOLT.EXE) are stepped through by a small model of the 8086's registers, stack and
FLAGS, with FLAGS bits 12 to 15 as each processor keeps them in real mode:

  8086, 8088, 80186  bits 12 to 15 always set, whatever is popped into them;
  286 (real mode)    bits 12 to 15 always clear;
  386 and later      bits 12 to 14 (IOPL, NT) as popped, bit 15 clear.

Before a 386 the model must meet INT 21h AH=09h with DS:DX at the line, then INT 21h AH=4Ch
with AL the given exit code; on a 386 it must leave the 8086 part forwards (past the line)
without any INT and with FLAGS as DOS gave them. Interrupts stay enabled throughout.

  check_processor_test.py VARNHOLT.EXE VARNHOLT.elf EXIT_CODE LINE [OBJDUMP NM]
"""
import re
import subprocess
import sys

REGISTERS = ["ax", "cx", "dx", "bx", "sp", "bp", "si", "di"]
HALVES = {"al": ("ax", 0), "ah": ("ax", 8), "cl": ("cx", 0), "ch": ("cx", 8),
          "dl": ("dx", 0), "dh": ("dx", 8), "bl": ("bx", 0), "bh": ("bx", 8)}
SEGMENTS = ["es", "cs", "ss", "ds"]
ZF, IF = 1 << 6, 1 << 9
# The flags that are no result of arithmetic: TF, IF, DF, IOPL and NT.
SYSTEM_FLAGS = 0x7700
# What popf keeps of a word on each processor, and the bits it always has.
MODELS = {
    "8086": (0x0FD5, 0xF002),
    "286": (0x0FD5, 0x0002),
    "386": (0x7FD5, 0x0002),
}
LINE = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t(\S+)\s*(.*)$")


def decode(objdump, exe, first, end):
    out = subprocess.run([objdump, "-D", "-b", "binary", "-m", "i8086",
                          f"--start-address={first}", f"--stop-address={end}", exe],
                         check=True, capture_output=True, text=True).stdout
    code = {}
    for line in out.splitlines():
        match = LINE.match(line)
        if match:
            at = int(match.group(1), 16)
            length = len(bytes.fromhex(match.group(2)))
            operands = [o.strip() for o in match.group(4).split(",")] if match.group(4) else []
            code[at] = (match.group(3), operands, at + length)
    return code


class Machine:
    def __init__(self, image, model, code_base, data_base, flags):
        self.image, self.keep, self.forced = image, *MODELS[model]
        self.reg = {name: 0 for name in REGISTERS + SEGMENTS}
        self.reg["sp"] = 0x1000
        self.code_base, self.data_base = code_base, data_base
        self.flags = self.Stored(flags)
        self.stack = {}
        self.calls = []
        self.interrupts_off = False

    def Stored(self, value):
        return (value & self.keep) | self.forced

    def Get(self, operand):
        if operand.startswith("$"):
            return int(operand[1:], 0)
        name = operand.lstrip("%")
        if name in HALVES:
            whole, shift = HALVES[name]
            return (self.reg[whole] >> shift) & 0xFF
        if name in self.reg:
            return self.reg[name]
        match = re.fullmatch(r"%ss:(0x[0-9a-f]+)", operand)
        if match:  # a byte of the data segment, which SS holds at the start
            return self.image[self.data_base + int(match.group(1), 16)]
        raise ValueError(f"operand {operand} is not in the model")

    def Set(self, operand, value):
        name = operand.lstrip("%")
        if name in HALVES:
            whole, shift = HALVES[name]
            self.reg[whole] = (self.reg[whole] & ~(0xFF << shift) | (value & 0xFF) << shift) & 0xFFFF
        elif name in self.reg:
            self.reg[name] = value & 0xFFFF
        else:
            raise ValueError(f"operand {operand} is not in the model")

    def Zero(self, value):
        self.flags = (self.flags & ~ZF) | (ZF if value & 0xFFFF == 0 else 0)

    def Push(self, value):
        self.reg["sp"] = (self.reg["sp"] - 2) & 0xFFFF
        self.stack[self.reg["sp"]] = value & 0xFFFF

    def Pop(self):
        value = self.stack.pop(self.reg["sp"])
        self.reg["sp"] = (self.reg["sp"] + 2) & 0xFFFF
        return value

    def Step(self, mnemonic, operands, target):
        """Runs one instruction; returns the next offset when it jumps, else None."""
        if mnemonic == "pushf":
            self.Push(self.flags)
        elif mnemonic == "popf":
            self.flags = self.Stored(self.Pop())
        elif mnemonic == "push":
            self.Push(self.Get(operands[0]))
        elif mnemonic == "pop":
            self.Set(operands[0], self.Pop())
        elif mnemonic == "mov":
            self.Set(operands[1], self.Get(operands[0]))
        elif mnemonic in ("and", "or", "test", "cmp"):
            a, b = self.Get(operands[1]), self.Get(operands[0])
            value = {"and": a & b, "or": a | b, "test": a & b, "cmp": a - b}[mnemonic]
            self.Zero(value)
            if mnemonic in ("and", "or"):
                self.Set(operands[1], value)
        elif mnemonic in ("je", "jne", "jz", "jnz", "jmp"):
            taken = {"je": True, "jz": True, "jne": False, "jnz": False}.get(mnemonic)
            if taken is None or bool(self.flags & ZF) == taken:
                return int(operands[0], 16)
        elif mnemonic == "int" and operands == ["$0x21"]:
            self.calls.append((self.reg["ax"] >> 8, self.reg["ax"] & 0xFF, self.reg["ds"],
                               self.reg["dx"]))
            if self.reg["ax"] >> 8 == 0x4C:
                return -1  # the program's end
        elif mnemonic == "cli":
            self.interrupts_off = True
        else:
            raise ValueError(f"instruction {mnemonic} {','.join(operands)} is not in the model")
        if not self.flags & IF:
            self.interrupts_off = True
        return None


def symbols(nm, elf):
    table = {}
    for line in subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def main(argv):
    exe, elf, exit_code, line = argv[1], argv[2], int(argv[3]), argv[4]
    objdump = argv[5] if len(argv) > 5 else "objdump"
    nm = argv[6] if len(argv) > 6 else "nm"
    image = open(exe, "rb").read()
    header = 32
    code_paragraphs = int.from_bytes(image[14:16], "little")  # SS of the MZ header
    table = symbols(nm, elf)
    first, end = header + table["_start"], header + table["dosBefore386End"]
    code = decode(objdump, exe, first, end)
    failures = []
    for model in MODELS:
        for flags in (0x0202, 0x0246, 0x3202):  # as DOS may leave them: IF set, ZF, IOPL 3
            machine = Machine(image, model, header, header + code_paragraphs * 16, flags)
            given = machine.flags
            at, left, steps = first, None, 0
            try:
                while steps < 200:
                    steps += 1
                    if at not in code:
                        left = at
                        break
                    mnemonic, operands, after = code[at]
                    jump = machine.Step(mnemonic, operands, after)
                    if jump == -1:
                        break
                    at = after if jump is None else jump
            except (ValueError, KeyError) as error:
                failures.append(f"{model}, flags {flags:#06x}: {error}")
                continue
            said = f"{model}, flags {flags:#06x}"
            if machine.interrupts_off:
                failures.append(f"{said}: interrupts were turned off")
            if model == "386":
                if machine.calls or left is None or left < end:
                    failures.append(f"{said}: the 386 did not go on past the line "
                                    f"(calls {machine.calls}, left at {left})")
                elif machine.flags & SYSTEM_FLAGS != given & SYSTEM_FLAGS:
                    failures.append(f"{said}: FLAGS {machine.flags:#06x} after the test, "
                                    f"{given:#06x} before")
                continue
            if [call[0] for call in machine.calls] != [0x09, 0x4C]:
                failures.append(f"{said}: INT 21h calls {machine.calls}, AH=09h and 4Ch expected")
                continue
            _, _, ds, dx = machine.calls[0]
            shown = image[header + ds * 16 + dx:].split(b"$", 1)[0] if ds == 0 else b""
            if shown != line.encode() + b"\r\n":
                failures.append(f"{said}: DS:DX {ds:04X}:{dx:04X} shows {shown!r}")
            if machine.calls[1][1] != exit_code:
                failures.append(f"{said}: exit code {machine.calls[1][1]}, {exit_code} expected")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
