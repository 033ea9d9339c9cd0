#!/usr/bin/env python3
"""Writes seed inputs of the mod symbol file fuzz target into the folder given:
a 4-byte little-endian length, a symbol file, then a code image."""
import os
import struct
import sys


def words(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def symbol_file(strings, sections, deps=(), imports=(), dep_events=(), replacements=(), exports=(),
                callbacks=(), events=(), hooks=()):
    strings = strings + b"\0" * (-len(strings) % 4)
    out = b"ZORVAYMS" + words(1, len(sections), len(deps), len(imports), len(dep_events), len(replacements),
                              len(exports), len(callbacks), len(events), len(hooks), len(strings))
    out += strings
    for flags, rom, ram, size, funcs, relocs in sections:
        out += words(flags, rom, ram, size, 0, len(funcs), len(relocs))
        for f in funcs:
            out += words(*f)
        for r in relocs:
            out += words(*r)
    for start, size in deps:
        out += words(0, start, size)
    for rec in list(imports) + list(dep_events):
        out += words(*rec)
    for rec in replacements:
        out += words(*rec)
    for rec in exports:
        out += words(*rec)
    for rec in callbacks:
        out += words(*rec)
    for rec in events:
        out += words(*rec)
    for rec in hooks:
        out += words(*rec)
    return out


def be(*values):
    return b"".join(struct.pack(">I", v) for v in values)


# addiu sp,sp,-24; sw ra,20(sp); jal 0x80000020; nop; lw ra,20(sp); jr ra; addiu sp,sp,24; nop
# 0x80000020: lui at,0x8000; addu at,at,t6; lw t6,0x40(at); jr t6; nop; jr ra; nop; nop
# table at 0x40: 0x80000034, 0x80000034
code = be(0x27BDFFE8, 0xAFBF0014, 0x0C000008, 0x00000000, 0x8FBF0014, 0x03E00008, 0x27BD0018, 0x00000000,
          0x3C018000, 0x002E0821, 0x8C2E0040, 0x01C00008, 0x00000000, 0x03E00008, 0x00000000, 0x00000000,
          0x80000034, 0x80000034)

seeds = {
    "one_section": symbol_file(b"main", [(0, 0, 0x80000000, len(code), [(0, 0x20), (0x20, 0x20)], [])],
                               exports=[(0, 0, 4)]),
    "relocations": symbol_file(
        b"depimportevntcallee",
        [(0, 0, 0x80000000, len(code), [(0, 0x20), (0x20, 0x20)],
          [(0x08, 4, 0, 0xFFFFFFFE), (0x20, 5, 0x40, 0x80000000), (0x28, 6, 0x40, 0x80000000),
           (0x0C, 4, 0, 0xFFFFFFFD), (0x30, 2, 0x10, 0x1000)])],
        deps=[(0, 3)], imports=[(3, 6, 0)], dep_events=[(9, 4, 0)], exports=[(1, 13, 6)],
        callbacks=[(0, 1)], events=[(9, 4)], replacements=[(0, 0x1000, 0x80001000, 1)],
        hooks=[(1, 0x2000, 0x80002000, 0)]),
    "two_sections": symbol_file(b"", [(3, 0, 0x80000000, 0x20, [(0, 0x20)], []),
                                      (0, 0x20, 0x80100000, 0x28, [(0, 0x28)], [(0x8, 6, 4, 0x80000000)])]),
}
os.makedirs(sys.argv[1], exist_ok=True)
for name, symbols in seeds.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(struct.pack("<I", len(symbols)) + symbols + code)
