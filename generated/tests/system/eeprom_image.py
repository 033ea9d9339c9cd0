#!/usr/bin/python3
"""Builds the game's 512-byte EEPROM content from the ROM data it is made of.

Usage: eeprom_image.py DATA OUT [opt AMASK ACOUNT BMASK BCOUNT] [entry T LIST K VALUE ID NAME]...

DATA holds, in the cartridge's byte order: the 8 signature bytes, the default option words A
and B (u32 each), then the ROM's data from 0x800987BC to 0x80098840 (the base values of lists
A and B, the default ids, the default names and the four per-table byte lists). The content is
the default save; "opt" replaces the option fields, "entry" one record entry (LIST is A or B).
"""
import struct
import sys

TABLES = 0x800987BC


def main():
    data = open(sys.argv[1], "rb").read()
    signature = data[0:8]
    word_a, word_b = struct.unpack(">II", data[8:16])
    rom = data[16:]

    def at(address, size):
        return rom[address - TABLES:address - TABLES + size]

    base_a = struct.unpack(">6I", at(0x800987BC, 24))
    base_b = struct.unpack(">6I", at(0x800987D4, 24))
    ids = at(0x800987EC, 30)
    names = at(0x8009880C, 20)

    entries = {}
    for t in range(6):
        for lst, base in (("A", base_a[t]), ("B", base_b[t])):
            for k in range(5):
                ident = ids[5 * t + k]
                name = names[4 * (ident - 1):4 * (ident - 1) + 3]
                entries[(t, lst, k)] = ((base + k * 5000000) & 0xFFFFFFFF, ident, name)
    options = [word_a >> 22, (word_a >> 18) & 0xF, word_b >> 26, (word_b >> 23) & 7]

    args = sys.argv[3:]
    while args:
        if args[0] == "opt":
            options = [int(v, 0) for v in args[1:5]]
            args = args[5:]
        elif args[0] == "entry":
            t, lst, k, value, ident, name = args[1:7]
            entries[(int(t), lst, int(k))] = (int(value, 0), int(ident, 0), name.encode()[:3].ljust(3, b"\0"))
            args = args[7:]
        else:
            sys.exit("unknown override " + args[0])

    image = b""
    for t in range(6):
        for lst in ("A", "B"):
            for k in range(5):
                value, ident, name = entries[(t, lst, k)]
                image += struct.pack(">IB", value, ident) + name
    image += struct.pack(">4H", *options)
    assert len(image) == 488

    total = sum(struct.unpack(">122I", image))
    checksum = struct.pack(">II", total >> 32, total & 0xFFFFFFFF)
    open(sys.argv[2], "wb").write(signature + checksum + checksum + image)


main()
