#!/usr/bin/env python3
"""The layering check: every core source includes only the boundary headers of platform/, the
headers of its own subsystem and those of the subsystems it is built on, and every backend below
platform/ includes only platform/ headers, so that nothing below the verification run reaches up
into it. Prints each include that breaks the rule and fails; system headers are the freestanding
check's business.

The core: checksum/, fileaccess/, lookup/, run/, platform/common/ and the boundary headers
themselves (platform/*.h). The boundary is the headers directly in platform/; the backends'
folders below it are never the core's. platform/hosted/, which the backends for host systems
share, includes no system's headers either: only the C++ library's (no <name.h>, the address
sanitizer's interface aside), so that it builds for every host system. The programs' entries (programs/) sit above everything
and are not checked: they start the run on a backend."""
import pathlib
import re
import sys

BOUNDARY = "platform"
BACKEND = "platform backend"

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

HOSTED = ("platform", "hosted")
# The one header with a .h name that platform/hosted/ may include: the sanitizer's, for the heap.
HOSTED_SYSTEM_HEADERS = {"sanitizer/asan_interface.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
PROJECT_FOLDERS = ("checksum/", "fileaccess/", "lookup/", "run/", "platform/", "programs/",
                   "tools/", "tests/", "fuzz/", "bench/", "cmake/")


def part_of(relative):
    """The part a source belongs to: a part of the core, or BACKEND for a backend's file."""
    parts = relative.parts
    if parts[0] == BOUNDARY:
        if len(parts) == 2:
            return BOUNDARY
        return "platform/common" if parts[1] == "common" else BACKEND
    return parts[0]


def folder_of(header):
    """The part a project header belongs to: the boundary for platform/X.h, else its folders."""
    path = pathlib.PurePosixPath(header)
    if path.parts[0] == BOUNDARY and len(path.parts) == 2:
        return BOUNDARY
    if path.parts[0] == BOUNDARY and path.parts[1] == "common":
        return "platform/common"
    return path.parts[0] if path.parts[0] != BOUNDARY else "/".join(path.parts[:2])


def in_place(part, folder):
    """Whether a file of `part` may include a header of `folder`."""
    if part == BACKEND:
        return folder.split("/")[0] == BOUNDARY
    return folder == BOUNDARY or folder in ALLOWED[part]


def rule_of(part):
    if part == BACKEND:
        return "a backend may include platform/ headers only"
    return (f"{part} may include the boundary and "
            f"{', '.join(sorted(ALLOWED[part])) or 'nothing else'}")


def main():
    root = pathlib.Path(sys.argv[1])
    broken = []
    checked = {"core": 0, "backend": 0}
    sources = [p for top in ("checksum", "fileaccess", "lookup", "run", BOUNDARY)
               for p in (root / top).rglob("*")]
    for path in sorted(sources):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root)
        part = part_of(relative)
        checked["backend" if part == BACKEND else "core"] += 1
        for kind, header in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if kind == "<" and not header.startswith(PROJECT_FOLDERS):
                if (relative.parts[:2] == HOSTED and header.endswith(".h")
                        and header not in HOSTED_SYSTEM_HEADERS):
                    broken.append(f"{relative}: includes <{header}> (platform/hosted/ includes "
                                  "the C++ library's headers only)")
                continue
            if not in_place(part, folder_of(header)):
                broken.append(f"{relative}: includes {header} ({rule_of(part)})")
    if checked["core"] == 0 or checked["backend"] == 0:
        print(f"layering check: {checked['core']} core and {checked['backend']} backend files found")
        return 1
    for line in broken:
        print(line)
    print(f"layering check: {checked['core']} core files, {checked['backend']} backend files, "
          f"{len(broken)} includes out of place")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
