#!/usr/bin/env python3
"""Writes DDS and PNG seeds into OUT_DIR: uncompressed, BC1 and DX10 DDS headers with mip chains,
and small PNG files of several colour types (written with zlib, no image library).

Usage: make_texture_file_seeds.py OUT_DIR
"""
import os
import struct
import sys
import zlib


def dds(width, height, mips, fourcc=b"", bits=32, masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000), dx10=None,
        caps2=0, data=64):
    pixel_flags = 0x4 if fourcc else 0x41
    header = struct.pack("<7I", 124, 0x1007, height, width, 0, 0, mips)
    header += b"\0" * 44
    header += struct.pack("<2I4s5I", 32, pixel_flags, fourcc.ljust(4, b"\0"), bits, *masks)
    header += struct.pack("<5I", 0x1000, caps2, 0, 0, 0)
    out = b"DDS " + header
    if dx10 is not None:
        out += struct.pack("<5I", dx10, 3, 0, 1, 0)
    return out + bytes(i & 0xFF for i in range(data))


def png(width, height, colour_type, channels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + bytes((x * 7 + y) & 0xFF for x in range(width * channels)) for y in range(height))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">2I5B", width, height, 8, colour_type, 0, 0, 0))
    if colour_type == 3:
        out += chunk(b"PLTE", bytes(range(48)))
    return out + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "rgba.dds": dds(4, 4, 3, data=4 * 4 * 4 + 2 * 2 * 4 + 4),
        "bc1.dds": dds(8, 8, 4, fourcc=b"DXT1", data=32 + 8 + 8 + 8),
        "bc7.dds": dds(8, 4, 1, fourcc=b"DX10", dx10=98, data=32),
        "short.dds": dds(64, 64, 1, data=10),
        "rgb.png": png(5, 3, 2, 3),
        "palette.png": png(4, 4, 3, 1),
        "grey_alpha.png": png(3, 2, 4, 2),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
