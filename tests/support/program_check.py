"""What the checks of the built programs share: their command line

  CHECK PROGRAM MAX_BYTES OWN_SIZE_SLOT_HEADER

and the own-size slot, its marker read from the header that the master tool and the stamp tool
are built with (tools/common/OwnSizeSlot.h)."""
import re
import struct
import sys


def marker_of(header):
    """The bytes of kMarker's initialiser (character literals and hexadecimal numbers), or None
    when they are not kMarkerLength bytes."""
    with open(header, encoding="ascii") as f:
        text = f.read()
    length = int(re.search(r"\bkMarkerLength = (\d+);", text).group(1))
    body = re.search(r"kMarker\[kMarkerLength\] = \{([^}]*)\}", text).group(1)
    items = re.findall(r"'(.)'|(0x[0-9A-Fa-f]+)", body)
    marker = bytes(ord(char) if char else int(number, 16) for char, number in items)
    return marker if len(marker) == length else None


def own_size_problems(data, marker):
    """What is wrong with the slot in `data`: missing, not unique, or not the file's size."""
    at = data.find(marker)
    if at < 0 or data.find(marker, at + 1) >= 0:
        return ["the own-size slot is missing or not unique"]
    (stored,) = struct.unpack_from("<I", data, at + len(marker))
    if stored != len(data):
        return [f"own-size slot holds {stored}, the file has {len(data)} bytes"]
    return []


def check_main(problems, passed):
    """Runs a check from its command line: prints each of `problems(data, limit, marker)` or, when
    there is none, `passed(data)`; returns the exit code (1 for a problem)."""
    path, limit, header = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    marker = marker_of(header)
    if marker is None:
        print(f"{header}: kMarker does not hold kMarkerLength bytes")
        return 1
    with open(path, "rb") as f:
        data = f.read()
    found = problems(data, limit, marker)
    for p in found:
        print(f"{path}: {p}")
    if not found:
        print(f"{path}: {passed(data)}")
    return 1 if found else 0
