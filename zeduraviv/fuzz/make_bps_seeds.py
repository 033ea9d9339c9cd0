#!/usr/bin/env python3
"""Writes seed patches for the BPS fuzz target into OUT_DIR: patches from the tests' encoder
against the target's fixed source (every action kind), and a few malformed ones.

Usage: make_bps_seeds.py OUT_DIR
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import bps_encode  # noqa: E402


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    source = bytes((i * 31 + (i >> 7)) & 0xFF for i in range(4096))
    rng = random.Random(3)
    literal = bytes(rng.randrange(256) for _ in range(40))
    targets = [
        source[:700] + literal + source[2000:2300] + b"A" * 50 + source[100:200] + literal,
        source + bytes(rng.randrange(256) for _ in range(500)),
        source[1000:1500],
        b"",
    ]
    for i, target in enumerate(targets):
        patch, _ = bps_encode.encode(source, target)
        open(os.path.join(out, f"patch{i}.bps"), "wb").write(patch)
    open(os.path.join(out, "magic.bps"), "wb").write(b"BPS1")
    open(os.path.join(out, "huge.bps"), "wb").write(b"BPS1" + bps_encode.number(4096) + bps_encode.number(1 << 40) +
                                                  bps_encode.number(0) + bytes(12))


if __name__ == "__main__":
    main()
