#!/usr/bin/env python3
"""Checks a synthetic ROM of BRANDOVIL (big-endian .z64) from its data formats alone.

  check_rom.py ROM [--manifest FILE] [--pictures DIR]

Checks, each problem printed on a line of its own:
  - the manifest's ranges (begin, end, kind, what; tab-separated, hex offsets) lie inside the
    image and none meets another;
  - the ROM segments (the segment table at N64 0x8008B220, 8 bytes an entry: ROM start, ROM end)
    lie inside the image and fit the area the loaders copy them to (0x80330800-0x807FFFFF);
  - each course (descriptor at 0x8008B308 + 20 x course: +4 nodes, +8 face vertices, +12 face
    lists) lies inside its segment, its nodes' links close into a ring from node 0 (each node's
    next node has it as its previous node), each node's plane equals the plane of its first
    face computed as the course preparation does, in double, within one f32 step, and the start
    of player 1's set-up (the start table at 0x8008F6C0 + 4 x course, 6 bytes a set-up, scaled
    by the f64 at 0x80097CC8) lies inside node 0: in front of its back and forward planes and of
    the side planes its node type tests;
  - each part list of the draw objects' two sets (31 display-list addresses each, at 0x8008F728
    and 0x8008F7A4) lies in the boot's copy and ends: F3D commands from it, following G_DL calls
    (at most 10 deep) and branches, reach the G_ENDDL that returns from the list itself within
    4096 commands;
  - the display lists that the game's data names outside the part lists (the HUD needle's extra
    model at 0x800995C0) end in the same way;
  - both instrument bank files lie within their sizes and their waves within their sample data;
  - every compact sequence of the sequence bank decodes and reads back through mido as MIDI;
  - the title images (colour-index texels with RGBA 5551 palettes in segment 1) lie inside the
    default segment; with --pictures they are written there as PNG files;
  - each font (descriptor: characters string, glyph table; glyph: texture record, s, t, width,
    height; texture record: texels, format index into the text printer's format table, row
    length) decodes: its records in the boot's copy, its texels there or in the default segment,
    its formats RGBA, IA or I; with --pictures each glyph is written as FONT-CODE.png (the font's
    descriptor address and the character's code, hex);
  - the two sprite lines of the start-up screens (sprite records at 0x8008EA60 and 0x8008EA6C:
    texture record, s, t, width, height; texture record: texels, format index into the sprite
    drawer's format table, row length) decode the same way, their formats RGBA; the check prints
    the number of colours of each; with --pictures each is written as sprite-line-N.png.
Exit status 0 when nothing was found, 1 otherwise.
"""

import argparse
import io
import math
import pathlib
import struct
import sys

CODE_ROM, CODE_RAM = 0x1000, 0x80000400
COPY_END = 0xC88D0                    # the boot's copy of code and data ends at the shared data
AREA_BEGIN, AREA_END = 0x80330800, 0x80800000
SEGMENTS = 0x8008B220
DEFAULT_SEGMENT = 7
COURSE_DESCRIPTORS = 0x8008B308
COURSES = 6
VERTEX_SCALE = 0x800952B0             # f64: course units to world units
START_TABLES = 0x8008F6C0             # per course: address of the start set-ups {s16 x, y, z}
START_SCALE = 0x80097CC8              # f64: start set-up units to world units
PLAYER_SETUP = 1                      # player 1's set-up in a race of one
# The side planes (node offsets) that the node-plane contact tests by node type.
SIDE_PLANES = {2: (72, 88, 104, 120), 3: (72, 88, 104, 120), 4: (88, 104, 120, 56), 5: (88, 104, 120, 56)}
OTHER_SIDE_PLANES = (72, 88, 56)
# The draw objects' part lists (display-list addresses) of sets 0 and 1.
PART_LIST_TABLES = (0x8008F728, 0x8008F7A4)
NAMED_LISTS = ((0x800995C0, "the HUD needle's extra model"),)
PART_LISTS = 31
LIST_LIMIT = 4096                     # commands a part list may take, its calls included
LIST_DEPTH = 10                       # the F3D display-list stack
G_DL, G_ENDDL = 0x06, 0xB8
SEGMENT_1_BASE = 0x8008B840
NODE_SIZE = 140
# Bank files: ROM offset, size the audio set-up reads, sample data from .. to.
BANKS = [
    ("music instruments", 0x49FAD0, 0x3620, 0x4A30F0, 0x57B330),
    ("sound effects", 0x5A0490, 0x23B0, 0x5A2840, None),
]
SEQUENCE_BANK, SEQUENCE_BANK_END = 0x57B330, 0x5A0490
# The fonts the text printer is handed (descriptors) and its texel format table (12-byte entries).
FONTS = [0x8008BC38, 0x8008C0EC, 0x8008C540, 0x8008C5F0, 0x8008C6A0, 0x8008C31C]
TEXT_FORMATS = 0x8008C914
# The start-up screens' sprite records and the sprite drawer's texel format table (12-byte entries).
SPRITE_LINES = (0x8008EA60, 0x8008EA6C)
SPRITE_FORMATS = 0x8008B764
# Title images of game mode 0: segment 1 offsets of texels and palette, width, height, bits.
TITLE_IMAGES = [("title-0", 0xA288, 0xC090, 192, 80, 4), ("title-1", 0xC0B8, 0x10680, 248, 72, 8)]


class Problem(Exception):
    pass


class Rom:
    def __init__(self, data):
        self.data = data

    def need(self, offset, n, what):
        if offset < 0 or offset + n > len(self.data):
            raise Problem(f"{what}: ROM 0x{offset:08X}+0x{n:X} outside the image (0x{len(self.data):X} bytes)")
        return offset

    def u8(self, o, what="byte"):
        return self.data[self.need(o, 1, what)]

    def u16(self, o, what="half"):
        return struct.unpack_from(">H", self.data, self.need(o, 2, what))[0]

    def s16(self, o, what="half"):
        return struct.unpack_from(">h", self.data, self.need(o, 2, what))[0]

    def u32(self, o, what="word"):
        return struct.unpack_from(">I", self.data, self.need(o, 4, what))[0]

    def s32(self, o, what="word"):
        return struct.unpack_from(">i", self.data, self.need(o, 4, what))[0]

    def f32(self, o, what="float"):
        return struct.unpack_from(">f", self.data, self.need(o, 4, what))[0]

    def f64(self, o, what="double"):
        return struct.unpack_from(">d", self.data, self.need(o, 8, what))[0]

    @staticmethod
    def game(address):
        """The ROM offset of a game address of the boot's copy."""
        if not CODE_RAM <= address < CODE_RAM + COPY_END - CODE_ROM:
            raise Problem(f"N64 0x{address:08X} is not in the boot's copy of code and data")
        return address - CODE_RAM + CODE_ROM

    def segment(self, n):
        """ROM start and end of segment n, checked."""
        at = self.game(SEGMENTS + 8 * n)
        start, end = self.u32(at), self.u32(at + 4)
        if not CODE_ROM <= start <= end <= len(self.data):
            raise Problem(f"segment {n}: ROM 0x{start:08X}-0x{end:08X} outside the image (0x{len(self.data):X} bytes)")
        if end - start > AREA_END - AREA_BEGIN:
            raise Problem(f"segment {n}: 0x{end - start:X} bytes do not fit the area 0x{AREA_BEGIN:08X}-0x{AREA_END - 1:08X}")
        return start, end


class Segment:
    """A segment as the loaders leave it: its bytes at the area's start."""

    def __init__(self, rom, n):
        self.rom, self.n = rom, n
        self.start, self.end = rom.segment(n)

    def at(self, address, size, what):
        if not (AREA_BEGIN <= address and address + size <= AREA_BEGIN + (self.end - self.start)):
            raise Problem(f"{what}: N64 0x{address:08X}+0x{size:X} outside segment {self.n} "
                          f"(0x{AREA_BEGIN:08X}-0x{AREA_BEGIN + self.end - self.start:08X})")
        return self.start + address - AREA_BEGIN


def f32(x):
    return struct.unpack(">f", struct.pack(">f", x))[0]


def f32_step(x):
    """The distance from f32 x to its neighbour away from zero (the smallest step for 0)."""
    bits = struct.unpack(">I", struct.pack(">f", abs(x)))[0]
    return struct.unpack(">f", struct.pack(">I", bits + 1))[0] - abs(x)


def face_plane(rom, vertices, face, scale):
    """The plane (nx, ny, nz, d) of face `face` as the course preparation builds it, in double."""
    o = vertices + 18 * face
    v = [[float(rom.s16(o + 6 * k + 2 * i, f"face {face}")) * scale for i in range(3)] for k in range(3)]
    e1 = [v[1][i] - v[0][i] for i in range(3)]
    e2 = [v[2][i] - v[1][i] for i in range(3)]
    n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
    length = math.sqrt(sum(c * c for c in n))
    if length == 0.0:
        return None
    n = [c / length for c in n]
    return n + [-(v[0][0] * n[0] + v[0][1] * n[1] + v[0][2] * n[2])]


def check_manifest(path, size, problems):
    entries = []
    for number, line in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        if not line.strip():
            continue
        fields = line.split("\t")
        if len(fields) != 4:
            problems.append(f"manifest line {number}: not begin, end, kind, what")
            continue
        begin, end = int(fields[0], 16), int(fields[1], 16)
        if not 0 <= begin < end <= size:
            problems.append(f"manifest: 0x{begin:08X}-0x{end:08X} ({fields[2]}: {fields[3]}) outside the image")
        entries.append((begin, end, fields[2], fields[3]))
    entries.sort()
    for a, b in zip(entries, entries[1:]):
        if b[0] < a[1]:
            problems.append(f"manifest: 0x{b[0]:08X}-0x{b[1]:08X} ({b[2]}: {b[3]}) overlaps "
                            f"0x{a[0]:08X}-0x{a[1]:08X} ({a[2]}: {a[3]})")


def check_course(rom, course, problems):
    d = rom.game(COURSE_DESCRIPTORS + 20 * course)
    nodes, vertices, face_lists = rom.u32(d + 4), rom.u32(d + 8), rom.u32(d + 12)
    if nodes == 0:
        return 0
    seg = Segment(rom, course)
    room = (seg.end - seg.start) - (nodes - AREA_BEGIN)
    if nodes < AREA_BEGIN or room < NODE_SIZE:
        raise Problem(f"course {course}: nodes at N64 0x{nodes:08X} outside segment {course}")
    most = room // NODE_SIZE
    node = lambda i: seg.at(nodes + NODE_SIZE * i, NODE_SIZE, f"course {course} node {i}")
    # The ring: next links from node 0 back to it, each next node's previous link returning.
    ring, i = [], 0
    while True:
        ring.append(i)
        following = rom.u16(node(i) + 54)
        if following >= most:
            raise Problem(f"course {course}: node {i}'s next node {following} is outside its {most} nodes")
        back = rom.u16(node(following) + 52)
        if back != i:
            problems.append(f"course {course}: node {following} follows node {i} but its previous node is {back}")
        i = following
        if i == 0:
            break
        if i in ring or len(ring) > most:
            raise Problem(f"course {course}: the nodes' links do not close from node 0 (path {ring + [i]})")
    scale = rom.f64(rom.game(VERTEX_SCALE))
    for i in ring:
        at = seg.at(face_lists + 4 * i, 4, f"course {course} node {i}'s face list")
        count, first = rom.u16(at), rom.u16(at + 2)
        if count == 0:
            continue
        seg.at(vertices + 18 * first, 18 * count, f"course {course} node {i}'s faces")
        exact = face_plane(rom, seg.at(vertices, 0, "faces"), first, scale)
        if exact is None:
            problems.append(f"course {course}: node {i}'s first face {first} is degenerate")
            continue
        stored = [rom.f32(node(i) + 4 + 4 * k) for k in range(4)]
        for k, name in enumerate(("nx", "ny", "nz", "d")):
            if not abs(stored[k] - exact[k]) < f32_step(stored[k]):
                problems.append(f"course {course}: node {i}'s plane {name} = {stored[k]!r}, its face {first} "
                                f"gives {exact[k]!r} (more than one f32 step)")
    check_start(rom, course, node(0), problems)
    return len(ring)


def check_start(rom, course, node0, problems):
    table = rom.u32(rom.game(START_TABLES + 4 * course))
    at = rom.game(table + 6 * PLAYER_SETUP)
    scale = rom.f64(rom.game(START_SCALE))
    p = [f32(rom.s16(at + 2 * i, "start set-up") * scale) for i in range(3)]
    planes = [("back", 20), ("forward", 36)] + [(f"side +{o}", o) for o in SIDE_PLANES.get(rom.u8(node0), OTHER_SIDE_PLANES)]
    for name, o in planes:
        n = [rom.f32(node0 + o + 4 * k) for k in range(4)]
        value = n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + n[3]
        if not value > 0.0:
            problems.append(f"course {course}: the start ({p[0]!r}, {p[1]!r}, {p[2]!r}) lies behind node 0's "
                            f"{name} plane ({value!r})")


def list_offset(rom, address):
    """The ROM offset of display-list address `address` as the RSP resolves it: segment 0 (a
    KSEG0 address keeps its low 24 bits, the physical address) within the boot's copy."""
    segment, physical = address >> 24 & 0x0F, address & 0x00FFFFFF
    if segment != 0:
        raise Problem(f"0x{address:08X} is an address of segment {segment}, whose base is set at run time")
    kseg0 = 0x80000000 | physical
    if not CODE_RAM <= kseg0 <= CODE_RAM + COPY_END - CODE_ROM - 8:
        raise Problem(f"0x{address:08X} (physical 0x{physical:08X}) lies outside the boot's copy of code and data")
    return rom.game(kseg0)


def follow_list(rom, address):
    """The number of commands of the display list at `address` up to the G_ENDDL that returns
    from it, calls and branches followed."""
    stack, pc = [], address
    for n in range(1, LIST_LIMIT + 1):
        at = list_offset(rom, pc)
        w0, w1 = rom.u32(at), rom.u32(at + 4)
        opcode = w0 >> 24
        if opcode == G_ENDDL:
            if not stack:
                return n
            pc = stack.pop()
        elif opcode == G_DL:
            if (w0 >> 16 & 0xFF) == 0:
                if len(stack) == LIST_DEPTH:
                    raise Problem(f"calls nested deeper than {LIST_DEPTH} at 0x{pc:08X}")
                stack.append(pc + 8)
            pc = w1
        else:
            pc += 8
    raise Problem(f"no G_ENDDL within {LIST_LIMIT} commands")


def check_part_lists(rom, problems):
    """Follows each part list of both sets; returns the number of lists of each set that end."""
    ended, walked = [], {}
    for s, table in enumerate(PART_LIST_TABLES):
        count = 0
        for r in range(PART_LISTS):
            address = rom.u32(rom.game(table + 4 * r))
            if address not in walked:
                try:
                    follow_list(rom, address)
                    walked[address] = None
                except Problem as e:
                    walked[address] = str(e)
            if walked[address] is None:
                count += 1
            else:
                problems.append(f"part list {r} of set {s} (N64 0x{address:08X}): {walked[address]}")
        ended.append(count)
    return ended


def check_named_lists(rom, problems):
    """Follows each display list of NAMED_LISTS; returns the number that end."""
    ended = 0
    for address, name in NAMED_LISTS:
        try:
            follow_list(rom, address)
            ended += 1
        except Problem as e:
            problems.append(f"{name} (N64 0x{address:08X}): {e}")
    return ended


def check_bank(rom, name, offset, size, samples, samples_end, problems):
    if samples_end is None:
        samples_end = len(rom.data)
    rom.need(offset, size, f"bank file {name}")

    def where(o, n, what):
        """File offset o, checked to hold n bytes within the file's size."""
        if o + n > size:
            raise Problem(f"bank file {name}: {what} at +0x{o:X}+0x{n:X} beyond its 0x{size:X} bytes")
        rom.need(offset + o, n, what)
        return o

    if rom.u16(offset) != 0x4231:
        raise Problem(f"bank file {name}: revision 0x{rom.u16(offset):04X}, not 0x4231")
    waves = 0
    for b in range(rom.s16(offset + 2)):
        bank = rom.u32(offset + where(4 + 4 * b, 4, "bank list"))
        instruments = rom.s16(offset + where(bank, 12, f"bank {b}"))
        where(bank + 12, 4 * instruments, f"bank {b}'s instruments")
        listed = [rom.u32(offset + bank + 12 + 4 * k) for k in range(instruments)]
        percussion = rom.u32(offset + bank + 8)
        for inst in listed + ([percussion] if percussion else []):
            sounds = rom.s16(offset + where(inst, 16, "instrument") + 0xE)
            where(inst + 16, 4 * sounds, "instrument's sounds")
            for k in range(sounds):
                sound = rom.u32(offset + inst + 16 + 4 * k)
                where(sound, 16, "sound")
                where(rom.u32(offset + sound), 14, "envelope")
                where(rom.u32(offset + sound + 4), 6, "key map")
                wave = rom.u32(offset + sound + 8)
                where(wave, 16, "wave table")
                base, length, kind = rom.u32(offset + wave), rom.s32(offset + wave + 4), rom.u8(offset + wave + 8)
                loop = rom.u32(offset + wave + 12)
                if kind == 0:
                    book = rom.u32(offset + where(wave + 16, 4, "wave table's book"))
                    order, predictors = rom.s32(offset + where(book, 8, "book")), rom.s32(offset + book + 4)
                    where(book + 8, 16 * order * predictors, "book's coefficients")
                    if loop:
                        where(loop, 44, "ADPCM loop")
                elif kind == 1:
                    if loop:
                        where(loop, 12, "loop")
                else:
                    problems.append(f"bank file {name}: wave type {kind} at +0x{wave:X}")
                if length < 0 or samples + base + length > samples_end:
                    problems.append(f"bank file {name}: wave at +0x{wave:X} (0x{base:X}+0x{length:X}) beyond its "
                                    f"sample data 0x{samples:08X}-0x{samples_end:08X}")
                waves += 1
    return waves


def decode_compact(data, name):
    """The MIDI file (format 1) of a compact sequence, tracks as they play without loops."""
    if len(data) < 0x44:
        raise Problem(f"{name}: 0x{len(data):X} bytes, shorter than its header")
    division = struct.unpack_from(">I", data, 0x40)[0]
    if not 0 < division < 0x8000:
        raise Problem(f"{name}: division {division}")
    tracks = []
    for t in range(16):
        start = struct.unpack_from(">I", data, 4 * t)[0]
        if start:
            tracks.append(read_track(data, start, f"{name} track {t}"))
    out = bytearray(b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), division))
    for events in tracks:
        body, now = bytearray(), 0
        for tick, message in sorted(events, key=lambda e: e[0]):
            body += varlen(tick - now) + message
            now = tick
        body += varlen(0) + b"\xFF\x2F\x00"
        out += b"MTrk" + struct.pack(">I", len(body)) + body
    return bytes(out)


def varlen(v):
    b = [v & 0x7F]
    v >>= 7
    while v:
        b.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(b))


def read_track(data, start, name):
    pos, repeat = [start], []

    def byte():
        if repeat:
            return repeat.pop(0)
        if pos[0] >= len(data):
            raise Problem(f"{name}: runs past the sequence's end")
        b = data[pos[0]]
        escape = pos[0]
        pos[0] += 1
        if b != 0xFE:
            return b
        b2 = byte_raw()
        if b2 == 0xFE:
            return 0xFE
        lo, n = byte_raw(), byte_raw()
        source = escape - (b2 * 256 + lo)
        n = n or 256
        if source < 0 or source + n > len(data):
            raise Problem(f"{name}: back-reference to 0x{source:X}+{n} outside the sequence")
        repeat.extend(data[source:source + n])
        return repeat.pop(0)

    def byte_raw():
        if pos[0] >= len(data):
            raise Problem(f"{name}: runs past the sequence's end")
        pos[0] += 1
        return data[pos[0] - 1]

    def number():
        v = 0
        for _ in range(5):
            b = byte()
            v = (v << 7) | (b & 0x7F)
            if not b & 0x80:
                return v
        raise Problem(f"{name}: a variable-length number of more than five bytes")

    events, tick, status = [], number(), 0
    while True:
        s = byte()
        if s == 0xFF:
            kind = byte()
            if kind == 0x2F:
                return events
            if kind == 0x51:
                events.append((tick, bytes([0xFF, 0x51, 3, byte(), byte(), byte()])))
                status = 0
            elif kind == 0x2E:
                byte(), byte()
                status = 0
            elif kind == 0x2D:
                for _ in range(6):
                    byte_raw()
                status = 0
            else:
                raise Problem(f"{name}: meta type 0x{kind:02X} is not of the format")
        else:
            if s & 0x80:
                status, first = s, byte()
            else:
                if not status:
                    raise Problem(f"{name}: data byte 0x{s:02X} without a status")
                first = s
            group = status & 0xF0
            if group in (0xC0, 0xD0):
                events.append((tick, bytes([status, first])))
            else:
                second = byte()
                events.append((tick, bytes([status, first, second])))
                if group == 0x90:
                    events.append((tick + number(), bytes([0x80 | (status & 0x0F), first, 0])))
        tick += number()


def check_sequences(rom, problems):
    import mido

    count = rom.s16(SEQUENCE_BANK + 2)
    notes = []
    for q in range(count):
        at = SEQUENCE_BANK + 4 + 8 * q
        offset, length = rom.u32(at), rom.s32(at + 4)
        begin = SEQUENCE_BANK + offset
        if length <= 0 or begin + length > SEQUENCE_BANK_END:
            problems.append(f"sequence {q}: 0x{offset:X}+0x{length:X} beyond the sequence bank")
            continue
        try:
            midi = decode_compact(rom.data[begin:begin + length], f"sequence {q}")
            song = mido.MidiFile(file=io.BytesIO(midi))
            notes.append(sum(1 for track in song.tracks for m in track if m.type == "note_on"))
        except Problem as e:
            problems.append(str(e))
        except (OSError, ValueError, EOFError) as e:
            problems.append(f"sequence {q}: mido cannot read it: {e}")
    return count, notes


def rgba5551(c):
    return ((c >> 11) & 31) * 255 // 31, ((c >> 6) & 31) * 255 // 31, ((c >> 1) & 31) * 255 // 31, 255 if c & 1 else 0


def check_title_images(rom, pictures, problems):
    base = rom.u32(rom.game(SEGMENT_1_BASE))
    if base != AREA_BEGIN:
        problems.append(f"segment 1's base 0x{base:08X} is not the area's start 0x{AREA_BEGIN:08X}")
    seg = Segment(rom, DEFAULT_SEGMENT)
    decoded = []
    for name, pixels, palette, width, height, bits in TITLE_IMAGES:
        texels = seg.at(base + pixels, width * height * bits // 8, f"{name} texels")
        colours = seg.at(base + palette, 2 << bits, f"{name} palette")
        table = [rgba5551(rom.u16(colours + 2 * i)) for i in range((2 << bits) // 2)]
        out = []
        for i in range(width * height):
            if bits == 8:
                index = rom.data[texels + i]
            else:
                b = rom.data[texels + i // 2]
                index = b >> 4 if i % 2 == 0 else b & 15
            out.append(table[index])
        decoded.append((name, width, height, out))
        if pictures:
            from PIL import Image

            image = Image.new("RGBA", (width, height))
            image.putdata(out)
            image.save(pathlib.Path(pictures) / f"{name}.png")
    return decoded


def unpack_texels(rom, at, s, t, width, height, row, fmt, size, what):
    """RGBA tuples of the width x height rectangle at texel (s, t) of texels at ROM offset `at`
    (rows of `row` texels)."""
    bits = 4 << size
    out = []
    for y in range(t, t + height):
        for x in range(s, s + width):
            bit = (y * row + x) * bits
            if bits == 4:
                v = rom.data[at + bit // 8] >> (4 if bit % 8 == 0 else 0) & 15
            else:
                v = int.from_bytes(rom.data[at + bit // 8:at + bit // 8 + bits // 8], "big")
            if fmt == 0 and bits == 16:
                out.append(rgba5551(v))
            elif fmt == 0 and bits == 32:
                out.append(((v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255))
            elif fmt == 3 and bits == 4:
                i = (v >> 1) * 255 // 7
                out.append((i, i, i, 255 if v & 1 else 0))
            elif fmt == 3 and bits == 8:
                i = (v >> 4) * 17
                out.append((i, i, i, (v & 15) * 17))
            elif fmt == 3 and bits == 16:
                out.append((v >> 8, v >> 8, v >> 8, v & 255))
            elif fmt == 4 and bits in (4, 8):
                i = v * 17 if bits == 4 else v
                out.append((i, i, i, i))
            else:
                raise Problem(f"{what}: colour format {fmt} with texel size {size} is not a font's format")
    return out


def c_string(rom, address, what, most=256):
    at = rom.game(address)
    for n in range(most):
        if rom.u8(at + n, what) == 0:
            return rom.data[at:at + n]
    raise Problem(f"{what} at N64 0x{address:08X}: no NUL within {most} bytes")


def texels_at(rom, seg, address, n, what):
    """The ROM offset of n bytes of texels at N64 `address`: in the boot's copy or in segment `seg`."""
    if CODE_RAM <= address and address + n <= CODE_RAM + COPY_END - CODE_ROM:
        return rom.game(address)
    return seg.at(address, n, what)


def decode_record(rom, seg, record, formats, what):
    """RGBA tuples of the rectangle a sprite or glyph record names (texture record, s, t, width,
    height) and its width and height; `formats` is the drawer's format table."""
    texture = rom.u32(record)
    s, t, width, height = (rom.s16(record + 4 + 2 * k) for k in range(4))
    info = rom.game(texture)
    base, index, row = rom.u32(info), rom.u32(info + 4), rom.s16(info + 8)
    if index >= 10:
        raise Problem(f"{what}: format index {index}, a texture taken to be loaded already")
    entry = rom.game(formats + 12 * index)
    fmt, size = rom.u32(entry + 4), rom.u32(entry + 8)
    if rom.f32(entry) <= 0.0 or size > 3:
        raise Problem(f"{what}: the drawer's format {index} (0x{formats + 12 * index:08X}) is "
                      f"{rom.f32(entry)} bytes a texel, size {size}")
    if width <= 0 or height <= 0 or s < 0 or t < 0 or s + width > row:
        raise Problem(f"{what}: {width} x {height} at ({s}, {t}) outside rows of {row} texels")
    span = (((t + height - 1) * row + s + width) * (4 << size) + 7) // 8
    at = texels_at(rom, seg, base, span, f"{what}'s texels")
    rom.need(at, span, f"{what}'s texels")
    return unpack_texels(rom, at, s, t, width, height, row, fmt, size, what), width, height, fmt


def check_sprite_lines(rom, pictures, problems):
    """Decodes the start-up screens' two sprite lines; returns the number of colours of each."""
    seg = Segment(rom, DEFAULT_SEGMENT)
    counts = []
    for n, line in enumerate(SPRITE_LINES):
        what = f"sprite line {n} (0x{line:08X})"
        try:
            index = rom.u32(rom.game(rom.u32(rom.game(line))) + 4)
            fmt = rom.u32(rom.game(SPRITE_FORMATS + 12 * index) + 4) if index < 10 else 0
            if fmt != 0:
                raise Problem(f"{what}: colour format {fmt} (format index {index}), not RGBA")
            out, width, height, _ = decode_record(rom, seg, rom.game(line), SPRITE_FORMATS, what)
            if pictures:
                from PIL import Image

                image = Image.new("RGBA", (width, height))
                image.putdata(out)
                image.save(pathlib.Path(pictures) / f"sprite-line-{n}.png")
            counts.append(len(set(out)))
        except Problem as e:
            problems.append(str(e) if str(e).startswith(what) else f"{what}: {e}")
            counts.append(None)
    return counts


def check_fonts(rom, pictures, problems):
    """Decodes every glyph of every font; returns the number of glyphs of each font."""
    seg = Segment(rom, DEFAULT_SEGMENT)
    counts = []
    for font in FONTS:
        chars, glyphs = rom.u32(rom.game(font)), rom.u32(rom.game(font + 4))
        if chars == 0:
            counts.append(0)
            continue
        name = f"font 0x{font:08X}"
        try:
            text = c_string(rom, chars, f"{name}'s characters")
            for i, code in enumerate(text):
                what = f"{name} glyph {i} ({chr(code)!r})"
                out, width, height, _ = decode_record(rom, seg, rom.game(glyphs + 12 * i), TEXT_FORMATS, what)
                if pictures:
                    from PIL import Image

                    image = Image.new("RGBA", (width, height))
                    image.putdata(out)
                    image.save(pathlib.Path(pictures) / f"font-{font:08X}-{code:02X}.png")
            counts.append(len(text))
        except Problem as e:
            problems.append(str(e) if str(e).startswith(name) else f"{name}: {e}")
            counts.append(None)
    return counts


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rom")
    parser.add_argument("--manifest")
    parser.add_argument("--pictures")
    args = parser.parse_args(argv)
    rom = Rom(pathlib.Path(args.rom).read_bytes())
    problems = []
    if rom.data[:4] != b"\x80\x37\x12\x40":
        problems.append("not a big-endian (.z64) image")
    if args.manifest:
        check_manifest(args.manifest, len(rom.data), problems)
    if args.pictures:
        pathlib.Path(args.pictures).mkdir(parents=True, exist_ok=True)
    checks = [
        ("segments", lambda: [rom.segment(n) for n in range(8) if rom.u32(rom.game(SEGMENTS + 8 * n + 4))]),
        ("courses", lambda: [check_course(rom, c, problems) for c in range(COURSES)]),
        ("part lists", lambda: check_part_lists(rom, problems)),
        ("named lists", lambda: check_named_lists(rom, problems)),
        ("banks", lambda: [check_bank(rom, *b, problems) for b in BANKS]),
        ("sequences", lambda: check_sequences(rom, problems)),
        ("title images", lambda: len(check_title_images(rom, args.pictures, problems))),
        ("fonts", lambda: check_fonts(rom, args.pictures, problems)),
        ("sprite lines", lambda: check_sprite_lines(rom, args.pictures, problems)),
    ]
    for name, check in checks:
        try:
            result = check()
            print(f"{name}: {result}")
        except Problem as e:
            problems.append(str(e))
    for p in problems:
        print(f"problem: {p}")
    print(f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
