#!/usr/bin/env python3
"""Compares Crc16 (through crc16_probe) with binascii.crc_hqx, which computes the same seeded
CRC-16, over random blocks and seeds. Exits non-zero on any disagreement."""
import binascii
import random
import struct
import subprocess
import sys

MAX_COUNT = 65535


def cases():
    rng = random.Random(0x1021)
    fixed = [(seed, count) for seed in (0x0000, 0xFFFF) for count in (0, 1, 2, 3, 65534, MAX_COUNT)]
    drawn = [(rng.randrange(0x10000), min(rng.randrange(70001), MAX_COUNT)) for _ in range(300)]
    for seed, count in fixed + drawn:
        yield seed, rng.randbytes(count)


def main():
    probe = sys.argv[1]
    blocks = list(cases())
    stream = b"".join(struct.pack("<HH", seed, len(data)) + data for seed, data in blocks)
    run = subprocess.run([probe], input=stream, capture_output=True, check=False)
    if run.returncode != 0:
        sys.exit(f"crc16_probe failed with {run.returncode}: {run.stderr.decode(errors='replace')}")
    got = run.stdout.decode().split()
    if len(got) != len(blocks):
        sys.exit(f"crc16_probe answered {len(got)} of {len(blocks)} blocks")
    wrong = [(seed, len(data), value, binascii.crc_hqx(data, seed))
             for (seed, data), value in zip(blocks, got)
             if int(value, 16) != binascii.crc_hqx(data, seed)]
    for seed, count, value, expected in wrong[:10]:
        print(f"seed {seed:04X} count {count}: Crc16 {value}, crc_hqx {expected:04X}")
    odd = sum(len(data) % 2 for _, data in blocks)
    print(f"{len(blocks)} blocks ({odd} of odd length), {len(wrong)} disagree")
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
