#!/usr/bin/env python3
"""Checks mastered integrity constants against an independent CRC (binascii.crc_hqx, the same
CRC-16 with polynomial 0x1021, most significant bit first, seeded, no final XOR).

First the constants that this build compiled in, against its package folder and seeds; then
the master tool on packages at the boundary sizes, with seeds at the edges of 16 bits."""
import argparse
import binascii
import itertools
import os
import random
import re
import subprocess
import sys
import tempfile

ENTRY = re.compile(r"\{checksum::CrcValue\((0x[0-9A-F]{4})u\), checksum::CrcValue\((0x[0-9A-F]{4})u\), "
                   r"(\d+)L\},\s*// (\S+)")


def layout(path):
    """The target table's rows (name, covered whole), the window and the smallest work buffer
    from the facts of the package layout (run/PackageLayout.txt: a word and its values a line,
    `#` lines are comments) that the program and the master tool are built with."""
    rows, facts = [], {}
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            word, *values = line.split()
            if word == "target":
                name, coverage = values
                rows.append((name, {"whole": True, "window": False}[coverage]))
            else:
                facts[word] = values[0]
    return rows, int(facts["head"]), int(facts["tail"]), int(facts["buffer-step"])


def expected(folder, seeds):
    result = []
    for (name, whole), seed in zip(ROWS, seeds):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if whole:
            crc = binascii.crc_hqx(data, seed)
        else:
            crc = binascii.crc_hqx(data[TAIL:], binascii.crc_hqx(data[:HEAD], seed))
        result.append((seed, crc, len(data), name))
    return result


def generated(path):
    with open(path, encoding="ascii") as f:
        return [(int(s, 16), int(c, 16), int(n), name) for s, c, n, name in ENTRY.findall(f.read())]


def seed(text):
    """A seed as the build gives it: 0x hexadecimal or decimal (leading zeros allowed)."""
    return int(text[2:], 16) if text[:2].lower() == "0x" else int(text, 10)


def compare(what, got, want):
    if got != want:
        print(f"{what}: mastered {got}, independent {want}")
        return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--master", required=True)
    parser.add_argument("--generated", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--seeds", nargs="+", required=True)
    parser.add_argument("--layout", required=True)
    args = parser.parse_args()
    global ROWS, HEAD, TAIL
    ROWS, HEAD, TAIL, smallest = layout(args.layout)
    if len(args.seeds) != len(ROWS):
        print(f"{len(args.seeds)} seeds for the {len(ROWS)} rows of the target table")
        return 1

    ok = compare("this build", generated(args.generated),
                 expected(args.package, [seed(s) for s in args.seeds]))

    # Packages at the limits: the sizes of the files covered whole (taken in turn, in table
    # order) and of the file around the window, with seeds at the edges of 16 bits (taken in turn
    # for the rows).
    fixtures = [
        ((smallest, smallest), TAIL, (0x0000, 0xFFFF, 0x1021)),
        ((0, 1), TAIL + smallest, (0x0001, 0x8000, 0xFFFF)),
        ((4097, smallest - 1), TAIL + 1, (0x5A17, 0xC3E9, 0x2B64)),
    ]
    with tempfile.TemporaryDirectory() as work:
        for number, (whole_sizes, windowed_size, seed_cycle) in enumerate(fixtures):
            folder = os.path.join(work, f"package{number}")
            os.mkdir(folder)
            rng = random.Random(number)
            wholes = itertools.cycle(whole_sizes)
            sizes = [next(wholes) if whole else windowed_size for _, whole in ROWS]
            seeds = [seed for seed, _ in zip(itertools.cycle(seed_cycle), ROWS)]
            for (name, _), size in zip(ROWS, sizes):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(rng.randbytes(size))
            output = os.path.join(work, f"constants{number}.cpp")
            run = subprocess.run([args.master, folder] + [hex(s) for s in seeds] + [output],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                print(f"sizes {sizes}: the master tool refused: {run.stderr.strip()}")
                ok = False
                continue
            ok = compare(f"sizes {sizes}", generated(output), expected(folder, seeds)) and ok

    print("constants match the independent CRC" if ok else "constants differ")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
