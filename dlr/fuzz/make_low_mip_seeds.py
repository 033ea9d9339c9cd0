#!/usr/bin/env python3
"""Writes low-mip cache seeds into OUT_DIR: records of RGBA8 and BC1 levels at 512-byte file
offsets, one with '\\' in its path, one file with a repeated path.

Usage: make_low_mip_seeds.py OUT_DIR
"""
import os
import struct
import sys


def record(out, path, width, height, dxgi, levels, seed):
    out += b"LOMC" + struct.pack("<6I", 3, width, height, dxgi, len(levels), len(path))
    out += b"".join(struct.pack("<I", size) for size, _ in levels)
    out += b"".join(struct.pack("<I", pitch) for _, pitch in levels)
    out += path.encode()
    for size, _ in levels:
        out += b"\0" * (-len(out) % 512)
        out += bytes((seed + i) & 0xFF for i in range(size))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {}
    data = bytearray()
    record(data, "ui\\a.png", 16, 8, 28, [(512, 64), (128, 32), (32, 16), (8, 8), (4, 4)], 1)
    record(data, "b.dds", 8, 8, 71, [(272, 256)], 2)
    seeds["two.bin"] = data
    data = bytearray()
    record(data, "a", 4, 4, 28, [(64, 16)], 3)
    record(data, "a", 2, 2, 28, [(16, 8)], 4)
    seeds["repeated.bin"] = data
    for name, content in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
