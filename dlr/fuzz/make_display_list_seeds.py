#!/usr/bin/env python3
"""Writes the seed inputs of dlr_display_list_fuzz into OUT_DIR: a family byte, then short
display lists in the public GBI layouts (words in host order, little-endian) with the records
they point at placed after them.

Usage: make_display_list_seeds.py OUT_DIR
"""
import os
import struct
import sys

LIST = 0x100000
RECORDS = 0x200000  # the fuzz target lays the same bytes there too


def words(*pairs):
    return b"".join(struct.pack("<II", w0 & 0xFFFFFFFF, w1 & 0xFFFFFFFF) for w0, w1 in pairs)


def halves(*values):
    out = b""
    for i in range(0, len(values), 2):
        # Two N64 half-words in one host-order word.
        out += struct.pack("<I", ((values[i] & 0xFFFF) << 16) | (values[i + 1] & 0xFFFF))
    return out


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # Commands first (32 of them at most), records at offset 0x100 of the same bytes.
    rec = RECORDS + 0x100
    vertices = halves(-100, 100, 0, 0, 0, 0, 0xFFFF, 0xFFFF,
                      -100, -100, 0, 0, 64, 0, 0xFFFF, 0xFFFF,
                      100, -100, 0, 0, 64, 64, 0xFFFF, 0xFFFF,
                      100, 100, 0, 0, 0, 64, 0xFFFF, 0xFFFF)
    matrix = halves(*([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] + [0] * 16))
    viewport = halves(640, 480, 511, 0, 640, 480, 511, 0)
    records = viewport + b"\0" * (0x40 - len(viewport)) + matrix + vertices
    seeds = {
        "f3d": (2, words((0xFF100000 | 319, 0x300000), (0x03800010, rec), (0x01030040, rec + 0x40),
                         (0x04304040, rec + 0x80), (0xBF000000, 0x000A141E), (0xB5000000, 0x0A141E00),
                         (0xE7000000, 0), (0xF6000000 | (1279 << 12) | 959, 0), (0xE9000000, 0),
                         (0xB8000000, 0))),
        "f3dex": (6, words((0xFF100000 | 319, 0x300000), (0x04001040 | 63, rec + 0x80),
                           (0xB1000204, 0x00000406), (0xB4000000, LIST), (0xB0000002, 0xFFFFFFFF),
                           (0xB8000000, 0))),
        "f3dex2": (7, words((0xFF100000 | 319, 0x300000), (0xDA380003, rec + 0x40), (0xDC08000A, rec),
                            (0x01004008, rec + 0x80), (0x05000204, 0), (0x06000204, 0x00000406),
                            (0xE3001801, 0x40), (0xD9FFFFFF, 0), (0xDF000000, 0))),
        "extended": (7, words((0xE0525464, 0x10000064), (0x64000002, 0x00400003), (0, 0x00400040),
                              (0, 0x04000400), (0x6400000C, 1), (0xFFFFFFFF, 0), (0x64000030, 0),
                              (0, rec + 0x40), (0xDF000000, 0))),
        "s2dex": (9, words((0xFF100000 | 319, 0x300000), (0x02000000, rec), (0x01000000, rec),
                           (0xC1000017, rec + 0x40), (0xB8000000, 0))),
        "rdp": (1, words((0x3F100000 | 319, 0x300000), (0x24000000 | (64 << 12) | 64, 0), (0x00400080, 0x04000400),
                         (0x0E000000 | 40, 20 << 16), (0x000A0000, 0), (0, 0), (0, 0),
                         (0x36000000 | (1279 << 12) | 959, 0), (0x29000000, 0))),
    }
    for name, (family, commands) in seeds.items():
        body = commands + b"\0" * (0x100 - len(commands)) + records
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([family]) + body)


if __name__ == "__main__":
    main()
