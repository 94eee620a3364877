#!/usr/bin/env python3
"""Checks that parts of a real-mode binary are 8086 code: that they run on an 8086 or 8088.

    i8086-check.py [--objdump PATH] [--nm PATH] BINARY SYMBOLS OFFSET FIRST:END [FIRST:END ...]

Each FIRST:END names two symbols of SYMBOLS (an ELF file or object, read with nm); the bytes
from FIRST up to END, at the symbols' values plus OFFSET in BINARY, are disassembled as 8086
code (objdump -m i8086) and every instruction must be one that the 8086 has: no operand- or
address-size prefix (66h, 67h), no FS or GS prefix (64h, 65h), no 0Fh opcode (the 286's and the
386's two-byte instructions, among them the long conditional jumps), none of the 186's (PUSHA,
POPA, BOUND, PUSH and IMUL with an immediate, INS, OUTS, shifts by an immediate count, ENTER,
LEAVE) or the 286's (ARPL), no coprocessor instruction, and nothing that objdump cannot decode.
The last instruction must end at END. Ends with 0 when every part passes, 1 naming each
instruction that does not, 2 on a bad command.
"""

import re
import subprocess
import sys

# Prefixes the 8086 has: LOCK, REPNE, REP and the four segment overrides.
PREFIXES_8086 = {0xF0, 0xF2, 0xF3, 0x26, 0x2E, 0x36, 0x3E}
# What the first byte after the prefixes must not be, and why.
NOT_8086 = {0x0F: "0Fh opcode (286 or later)", 0x64: "FS prefix (386)", 0x65: "GS prefix (386)",
            0x66: "operand-size prefix (386)", 0x67: "address-size prefix (386)",
            0x60: "PUSHA (186)", 0x61: "POPA (186)", 0x62: "BOUND (186)", 0x63: "ARPL (286)",
            0x68: "PUSH immediate (186)", 0x69: "IMUL immediate (186)",
            0x6A: "PUSH immediate (186)", 0x6B: "IMUL immediate (186)",
            0x6C: "INS (186)", 0x6D: "INS (186)", 0x6E: "OUTS (186)", 0x6F: "OUTS (186)",
            0xC0: "shift by an immediate (186)", 0xC1: "shift by an immediate (186)",
            0xC8: "ENTER (186)", 0xC9: "LEAVE (186)", 0xD6: "undefined opcode D6h",
            0xF1: "undefined opcode F1h"}
for escape in range(0xD8, 0xE0):
    NOT_8086[escape] = "coprocessor instruction"

LINE = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*(?:\t(.*))?$")


def instructions(objdump, binary, first, end):
    """(offset, bytes, text) of each instruction objdump decodes that starts from `first` up to
    `end`, the last one whole (objdump cuts an instruction at its stop address)."""
    out = subprocess.run(
        [objdump, "-D", "-b", "binary", "-m", "i8086", f"--start-address={first}",
         f"--stop-address={end + 16}", binary],
        check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        match = LINE.match(line)
        if not match:
            continue
        offset = int(match.group(1), 16)
        data = bytes.fromhex(match.group(2))
        if match.group(3) is None and found:  # the rest of a long instruction's bytes
            start, before, text = found[-1]
            found[-1] = (start, before + data, text)
        elif offset < end:
            found.append((offset, data, match.group(3) or ""))
        else:
            break
    return found


def faults(decoded, first, end):
    """What is not 8086 code in `decoded`, one line each."""
    lines = []
    at = first
    for offset, data, text in decoded:
        if offset != at:
            lines.append(f"{offset:#06x}: expected an instruction at {at:#06x}")
        at = offset + len(data)
        rest = list(data)
        while rest and rest[0] in PREFIXES_8086:
            rest.pop(0)
        why = None
        if "(bad)" in text:
            why = "not an instruction"
        elif not rest:
            why = "a prefix without an instruction"
        elif rest[0] in NOT_8086:
            why = NOT_8086[rest[0]]
        if why:
            lines.append(f"{offset:#06x}: {data.hex(' ')}  {text.strip()}: {why}")
    if at != end:
        lines.append(f"the instructions end at {at:#06x}, not at {end:#06x}")
    return lines


def symbols(nm, path):
    table = {}
    out = subprocess.run([nm, path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def main(argv):
    args = argv[1:]
    tools = {"--objdump": "objdump", "--nm": "nm"}
    while args and args[0] in tools:
        if len(args) < 2:
            break
        tools[args[0]] = args[1]
        args = args[2:]
    if len(args) < 4 or any(":" not in part for part in args[3:]):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    binary, symbol_file, offset = args[0], args[1], int(args[2], 0)
    table = symbols(tools["--nm"], symbol_file)
    failed = False
    for part in args[3:]:
        names = part.split(":")
        missing = [name for name in names if name not in table]
        if len(names) != 2 or missing:
            print(f"i8086-check: {symbol_file} has no symbol {' '.join(missing) or part}",
                  file=sys.stderr)
            return 2
        first, end = (table[name] + offset for name in names)
        found = faults(instructions(tools["--objdump"], binary, first, end), first, end)
        for line in found:
            print(f"i8086-check: {binary}, {part}: {line}", file=sys.stderr)
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
