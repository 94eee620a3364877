#!/usr/bin/env python3
"""The layering check: every core source includes only the boundary headers of platform/, the
headers of its own subsystem and those of the subsystems it is built on. Prints each include
that breaks the rule and fails; system headers are the freestanding check's business.

The core: checksum/, fileaccess/, lookup/, run/, platform/common/ and the boundary headers
themselves (platform/*.h). The boundary is the headers directly in platform/; the backends'
folders below it are never the core's."""
import pathlib
import re
import sys

BOUNDARY = "platform"

# What each part of the core may include besides the boundary: its own folder and the
# subsystems it is built on.
ALLOWED = {
    "checksum": {"checksum"},
    "fileaccess": {"fileaccess"},
    "lookup": {"lookup"},
    "run": {"run", "checksum", "fileaccess", "lookup"},
    "platform/common": {"platform/common"},
    BOUNDARY: set(),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
PROJECT_FOLDERS = ("checksum/", "fileaccess/", "lookup/", "run/", "platform/", "tools/",
                   "tests/", "fuzz/", "bench/", "cmake/")


def part_of(relative):
    """The core part a source belongs to, or None for a file outside the core."""
    parts = relative.parts
    if parts[0] == BOUNDARY:
        if len(parts) == 2:
            return BOUNDARY
        return "platform/common" if parts[1] == "common" else None
    return parts[0] if parts[0] in ALLOWED else None


def folder_of(header):
    """The part a project header belongs to: the boundary for platform/X.h, else its folders."""
    path = pathlib.PurePosixPath(header)
    if path.parts[0] == BOUNDARY and len(path.parts) == 2:
        return BOUNDARY
    if path.parts[0] == BOUNDARY and path.parts[1] == "common":
        return "platform/common"
    return path.parts[0] if path.parts[0] != BOUNDARY else "/".join(path.parts[:2])


def main():
    root = pathlib.Path(sys.argv[1])
    broken = []
    checked = 0
    sources = [p for top in ("checksum", "fileaccess", "lookup", "run", BOUNDARY)
               for p in (root / top).rglob("*")]
    for path in sorted(sources):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root)
        part = part_of(relative)
        if part is None:
            continue
        checked += 1
        for kind, header in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if kind == "<" and not header.startswith(PROJECT_FOLDERS):
                continue
            folder = folder_of(header)
            if folder == BOUNDARY or folder in ALLOWED[part]:
                continue
            broken.append(f"{relative}: includes {header} ({part} may include the boundary"
                          f" and {', '.join(sorted(ALLOWED[part])) or 'nothing else'})")
    if checked == 0:
        print("layering check: no core sources found")
        return 1
    for line in broken:
        print(line)
    print(f"layering check: {checked} core files, {len(broken)} includes out of place")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
