#!/usr/bin/env python3
"""A BPS patch encoder written from the published format ("BPS1", variable-length numbers,
SourceRead / TargetRead / SourceCopy / TargetCopy actions, CRC-32 footer).

Usage: bps_encode.py SOURCE TARGET PATCH
Writes the patch that turns SOURCE into TARGET and prints how many actions of each kind it
holds, and how many TargetCopy actions read bytes that the same action writes.
"""
import sys
import zlib

MIN_MATCH = 4


def number(n):
    out = bytearray()
    while True:
        x = n & 0x7F
        n >>= 7
        if n == 0:
            out.append(0x80 | x)
            return out
        out.append(x)
        n -= 1


def signed(d):
    return number((abs(d) << 1) | (1 if d < 0 else 0))


def index_of(data, limit=None):
    table = {}
    end = len(data) - MIN_MATCH + 1 if limit is None else limit
    for i in range(max(end, 0)):
        table.setdefault(bytes(data[i:i + MIN_MATCH]), []).append(i)
    return table


def match_length(a, i, b, j):
    n = 0
    while i + n < len(a) and j + n < len(b) and a[i + n] == b[j + n]:
        n += 1
    return n


def encode(source, target, metadata=b""):
    out = bytearray(b"BPS1")
    out += number(len(source)) + number(len(target)) + number(len(metadata)) + metadata
    source_index = index_of(source)
    target_index = {}
    counts = {"SourceRead": 0, "TargetRead": 0, "SourceCopy": 0, "TargetCopy": 0, "overlapping": 0}
    literal = bytearray()
    source_rel = 0
    target_rel = 0
    indexed = 0

    def flush():
        nonlocal literal
        if literal:
            out.extend(number(((len(literal) - 1) << 2) | 1))
            out.extend(literal)
            counts["TargetRead"] += 1
            literal = bytearray()

    t = 0
    while t < len(target):
        # Target positions before t may be copied from, the copy may run past t.
        while indexed < t and indexed + MIN_MATCH <= len(target):
            target_index.setdefault(bytes(target[indexed:indexed + MIN_MATCH]), []).append(indexed)
            indexed += 1
        key = bytes(target[t:t + MIN_MATCH])
        best = ("TargetRead", 0, 0)
        if t < len(source):
            n = match_length(source, t, target, t)
            if n >= MIN_MATCH:
                best = ("SourceRead", n, t)
        for j in source_index.get(key, [])[-32:]:
            n = match_length(source, j, target, t)
            if n > best[1]:
                best = ("SourceCopy", n, j)
        for j in target_index.get(key, [])[-32:]:
            n = match_length(target, j, target, t)
            if n > best[1]:
                best = ("TargetCopy", n, j)
        kind, n, at = best
        if n < MIN_MATCH:
            literal.append(target[t])
            t += 1
            continue
        flush()
        if kind == "SourceRead":
            out.extend(number((n - 1) << 2))
        elif kind == "SourceCopy":
            out.extend(number(((n - 1) << 2) | 2))
            out.extend(signed(at - source_rel))
            source_rel = at + n
        else:
            out.extend(number(((n - 1) << 2) | 3))
            out.extend(signed(at - target_rel))
            target_rel = at + n
            if at + n > t:
                counts["overlapping"] += 1
        counts[kind] += 1
        t += n
    flush()
    out += zlib.crc32(source).to_bytes(4, "little")
    out += zlib.crc32(target).to_bytes(4, "little")
    out += zlib.crc32(out).to_bytes(4, "little")
    return bytes(out), counts


def main():
    source = open(sys.argv[1], "rb").read()
    target = open(sys.argv[2], "rb").read()
    patch, counts = encode(source, target)
    open(sys.argv[3], "wb").write(patch)
    print(" ".join(f"{k}={v}" for k, v in counts.items()))


if __name__ == "__main__":
    main()
