#!/usr/bin/env python3
"""Checks the built Windows program as Windows will load it, without Wine: a PE32+ console
program for x86-64 that imports from KERNEL32.dll and msvcrt.dll alone (what every Windows has),
with no link time in its header (the same sources give the same bytes), within the size limit,
and with its own size stamped.

  check_program.py VARNHOLT.EXE MAX_BYTES OWN_SIZE_SLOT_HEADER"""
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from program_check import check_main, own_size_problems  # noqa: E402

MACHINE_X86_64 = 0x8664
PE32_PLUS = 0x20B
SUBSYSTEM_CONSOLE = 3
ALLOWED_DLLS = {"kernel32.dll", "msvcrt.dll"}


def imported_dlls(data, optional, sections):
    """The names of the DLLs in the import directory (data directory 1)."""
    def offset_of(rva):
        for virtual, size, raw in sections:
            if virtual <= rva < virtual + size:
                return raw + rva - virtual
        raise ValueError(f"RVA {rva:#x} in no section")

    import_rva, _import_size = struct.unpack_from("<II", data, optional + 112 + 8)
    names = []
    at = offset_of(import_rva)
    while True:
        _lookup, _stamp, _chain, name_rva, thunks = struct.unpack_from("<5I", data, at)
        if name_rva == 0 and thunks == 0:
            return names
        start = offset_of(name_rva)
        names.append(data[start:data.index(b"\0", start)].decode("ascii"))
        at += 20


def problems(data, limit, marker):
    if len(data) < 64 or data[:2] != b"MZ":
        return ["no MZ header"]
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        return ["no PE header"]
    machine, section_count, stamp = struct.unpack_from("<HHI", data, pe + 4)
    (optional_size,) = struct.unpack_from("<H", data, pe + 20)
    optional = pe + 24
    found = []
    if machine != MACHINE_X86_64:
        found.append(f"machine {machine:#x}, not x86-64")
    if stamp != 0:
        found.append(f"link time {stamp} in the header")
    (magic,) = struct.unpack_from("<H", data, optional)
    if magic != PE32_PLUS:
        return found + [f"optional header {magic:#x}, not PE32+"]
    (subsystem,) = struct.unpack_from("<H", data, optional + 68)
    if subsystem != SUBSYSTEM_CONSOLE:
        found.append(f"subsystem {subsystem}, not a console program")
    sections = []
    for i in range(section_count):
        entry = optional + optional_size + 40 * i
        virtual_size, virtual, raw_size, raw = struct.unpack_from("<4I", data, entry + 8)
        sections.append((virtual, max(virtual_size, raw_size), raw))
    others = [d for d in imported_dlls(data, optional, sections) if d.lower() not in ALLOWED_DLLS]
    if others:
        found.append("imports from " + ", ".join(others))
    if len(data) > limit:
        found.append(f"{len(data)} bytes, more than the limit of {limit}")
    return found + own_size_problems(data, marker)


def passed(data):
    return (f"{len(data)} bytes, a console program for x86-64 that imports from "
            f"{' and '.join(sorted(ALLOWED_DLLS))} alone, own size stamped")


if __name__ == "__main__":
    sys.exit(check_main(problems, passed))
