"""The own-size slot of a built program, for the checks of the built programs: its marker as the
master tool and the stamp tool are built with it (tools/common/OwnSizeSlot.h), and whether the
slot in a final file holds that file's size."""
import re
import struct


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
