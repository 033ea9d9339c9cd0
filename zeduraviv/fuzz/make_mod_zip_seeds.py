#!/usr/bin/env python3
"""Writes seed archives for the zip mod fuzz target into OUT_DIR: a mod with a manifest,
thumbnail and code files (stored and deflated), a bundle of mods, an empty archive, a zip64
archive, and one whose entries overlap.

Usage: make_mod_zip_seeds.py OUT_DIR
"""
import io
import os
import struct
import sys
import zipfile

MANIFEST = (b'{"game_id": "universal", "id": "seed", "display_name": "Seed", "version": "1.0.0", '
            b'"authors": ["a"], "minimum_kravel_version": "0.1.0", "config_schema": {"options": '
            b'[{"id": "m", "name": "M", "type": "Enum", "options": ["a", "b"]}]}}')


def archive(entries, zip64=False):
    saved = (zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT)
    if zip64:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 10, 1
    try:
        out = io.BytesIO()
        with zipfile.ZipFile(out, 'w') as z:
            for name, data, method in entries:
                info = zipfile.ZipInfo(name)
                info.compress_type = method
                z.writestr(info, data)
        return out.getvalue()
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = saved


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
    mod = archive([('mod.json', MANIFEST, deflated), ('thumb.png', b'\x89PNG' + bytes(200), deflated),
                   ('mod_syms.bin', b'ZORVAYMS' + bytes(64), stored), ('patch.bps', b'BPS1' + bytes(32), stored)])
    seeds = {
        'mod.kvx': mod,
        'bundle.zip': archive([('a.kvx', mod, stored), ('b.so', b'\x7fELF' + bytes(60), deflated),
                               ('sub/c.kvx', mod, deflated)]),
        'empty.zip': archive([]),
        'zip64.kvx': archive([('mod.json', MANIFEST, stored), ('data.bin', bytes(100), deflated)], zip64=True),
    }
    overlap = bytearray(archive([('a', b'a' * 50, stored), ('b', b'b' * 50, stored)]))
    records = [i for i in range(len(overlap) - 3) if overlap[i:i + 4] == b'PK\x01\x02']
    overlap[records[1] + 42:records[1] + 46] = struct.pack('<I', 0)
    seeds['overlap.kvx'] = bytes(overlap)
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
