#!/usr/bin/env python3
"""Checks the built DOS program as DOS will load it: the MZ header against the file's real
length and layout, the image size limit, and the own-size slot against the final file.

  check_image.py VARNHOLT.EXE MAX_BYTES OWN_SIZE_SLOT_HEADER

The own-size slot's marker is read from the header that the master tool and the stamp tool are
built with (tools/common/OwnSizeSlot.h)."""
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from program_check import check_main, own_size_problems  # noqa: E402


def problems(data, limit, marker):
    found = []
    if len(data) < 32 or data[:2] != b"MZ":
        return ["no MZ header"]
    (last, pages, relocations, header_paragraphs, min_alloc, max_alloc, ss, sp, _checksum, ip, cs,
     _relocation_table, _overlay) = struct.unpack_from("<13H", data, 2)
    # DOS loads pages * 512 bytes, less the unused part of the last page, less the header.
    loaded = pages * 512 - ((512 - last) if last else 0)
    if loaded != len(data):
        found.append(f"header says {loaded} bytes, the file has {len(data)}")
    if relocations != 0:
        found.append(f"{relocations} relocations (the layout needs none)")
    header = header_paragraphs * 16
    if header < 28 or header > len(data):
        found.append(f"header of {header} bytes")
    image = len(data) - header
    if cs != 0 or ip >= image:
        found.append(f"entry {cs:04X}:{ip:04X} outside the code")
    # The stack lies in the data segment (SS, relative to the load segment) and within the memory
    # that DOS must give: the image plus min_alloc paragraphs.
    stack_top = ss * 16 + sp
    if stack_top > image + min_alloc * 16:
        found.append(f"stack top {stack_top} beyond the guaranteed {image + min_alloc * 16} bytes")
    if ss * 16 > image:
        found.append(f"data segment at {ss * 16} starts beyond the image of {image} bytes")
    if sp % 2 or sp == 0:
        found.append(f"stack pointer {sp:04X}")
    if max_alloc < min_alloc:
        found.append("maximum allocation below the minimum")
    if len(data) > limit:
        found.append(f"{len(data)} bytes, more than the limit of {limit}")
    found += own_size_problems(data, marker)
    return found


def passed(data):
    return f"{len(data)} bytes, header consistent, own size stamped"


if __name__ == "__main__":
    sys.exit(check_main(problems, passed))
