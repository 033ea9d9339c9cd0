#!/usr/bin/env python3
"""check_rom.py on the whole game's synthetic ROM: the writer's image passes (with its unwritten
bytes zero or 0xA5) and its pictures and glyphs decode, and an overlap in the manifest, a node
plane one f32 step off its face, a course ring left open, a start outside node 0, a glyph's
texels outside the ROM's data, sprite lines whose texels lie outside the asset block and part
lists that do not end (over zeros, past a call, in calls
of themselves, in low RDRAM) each fail, named.

  check_rom_test.py WRITE_WHOLE_GAME_ROM OUTPUT_FOLDER
"""

import contextlib
import io
import pathlib
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_rom  # noqa: E402

WRITER, OUT = None, None
COURSE = 0           # the course the writer's race uses


def run(rom, manifest=None, pictures=None):
    args = [str(rom)] + (["--manifest", str(manifest)] if manifest else []) + (["--pictures", str(pictures)] if pictures else [])
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = check_rom.main(args)
    return status, out.getvalue()


class CheckRom(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        OUT.mkdir(parents=True, exist_ok=True)
        cls.rom, cls.manifest = OUT / "whole_game.z64", OUT / "whole_game.tsv"
        subprocess.run([WRITER, cls.rom, cls.manifest], check=True)
        cls.image = cls.rom.read_bytes()

    def variant(self, name, image=None, manifest_text=None):
        rom, manifest = OUT / f"{name}.z64", OUT / f"{name}.tsv"
        rom.write_bytes(image if image is not None else self.image)
        manifest.write_text(manifest_text if manifest_text is not None else self.manifest.read_text())
        return rom, manifest

    def node(self, i):
        """ROM offset of course COURSE's node i, through its descriptor and segment."""
        r = check_rom.Rom(self.image)
        nodes = r.u32(r.game(check_rom.COURSE_DESCRIPTORS + 20 * COURSE + 4))
        start, _ = r.segment(COURSE)
        return start + nodes - check_rom.AREA_BEGIN + check_rom.NODE_SIZE * i

    def test_the_writers_image_passes_and_its_title_images_decode(self):
        pictures = OUT / "pictures"
        status, out = run(self.rom, self.manifest, pictures)
        self.assertEqual(status, 0, out)
        self.assertIn("courses: [16, 20, 12, 12, 16, 12]\n", out)   # six rings of their own sizes
        self.assertIn("part lists: [31, 31]\n", out)            # every list of both sets ends
        self.assertIn("named lists: 1\n", out)
        self.assertIn("banks: [26, 43]\n", out)                  # the waves of both bank files
        self.assertIn("sequences: (26, [" + ", ".join(["1"] * 26) + "])\n", out)   # one note each
        from PIL import Image

        with Image.open(pictures / "title-0.png") as png:
            title = png.convert("RGBA")
        self.assertEqual(title.size, (192, 80))
        # The quadrants of the kit's picture: red, green, blue, yellow (RGBA 5551, opaque).
        self.assertEqual([title.getpixel(p) for p in [(0, 0), (191, 0), (0, 79), (191, 79)]],
                         [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 0, 255)])
        with Image.open(pictures / "title-1.png") as png:
            self.assertEqual(png.size, (248, 72))
        # The notice font's 10 letters, the 13 digits and marks of the race times' font (its
        # descriptor and the name entry's) and the records view's 39 (those 13 and A to Z, side
        # by side in one texture): 8 x 8, DejaVu Sans Mono's glyphs, so 'C' is a C.
        self.assertIn("fonts: [10, 13, 0, 0, 13, 39]\n", out)
        self.assertEqual(len(list(pictures.glob("font-8008BC38-*.png"))), 10)
        self.assertEqual(len(list(pictures.glob("font-8008C6A0-*.png"))), 13)
        self.assertEqual(len(list(pictures.glob("font-8008C31C-*.png"))), 39)
        with Image.open(pictures / "font-8008C31C-43.png") as png, Image.open(pictures / "font-8008BC38-43.png") as notice:
            self.assertEqual(list(png.convert("RGBA").getdata()), list(notice.convert("RGBA").getdata()))
        with Image.open(pictures / "font-8008BC38-43.png") as png:
            glyph = png.convert("RGBA")
        self.assertEqual(glyph.size, (8, 8))
        rows = ["".join("#" if glyph.getpixel((x, y)) == (255, 255, 255, 255) else
                        "." if glyph.getpixel((x, y)) == (0, 0, 0, 0) else "?" for x in range(8)) for y in range(8)]
        self.assertEqual(rows, ["...###..", "..#.....", "..#.....", "..#.....", "..#.....", "..#.....", "...###..",
                                "........"])
        # The start-up screens' two sprite lines: 4 x 6 of the asset block's diagonal stripes of
        # eight RGBA 5551 colours (red, green, blue, yellow, magenta, cyan, white, grey).
        self.assertIn("sprite lines: [8, 8]\n", out)
        colours = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 0, 255), (255, 0, 255, 255),
                   (0, 255, 255, 255), (255, 255, 255, 255), (131, 131, 131, 255)]
        for n in range(2):
            with Image.open(pictures / f"sprite-line-{n}.png") as png:
                line = png.convert("RGBA")
            self.assertEqual(line.size, (4, 6))
            self.assertEqual([[colours.index(line.getpixel((x, y))) for x in range(4)] for y in range(6)],
                             [[(x + y) % 8 for x in range(4)] for y in range(6)])

    def test_unwritten_bytes_of_a5_pass_too(self):
        rom, manifest = OUT / "filled.z64", OUT / "filled.tsv"
        subprocess.run([WRITER, rom, manifest, "A5"], check=True)
        data = rom.read_bytes()
        self.assertEqual(data.count(0xA5) > 0x400000, True)
        status, out = run(rom, manifest)
        self.assertEqual(status, 0, out)

    def test_the_manifest_names_each_courses_geometry_where_its_segment_lies(self):
        lines = [l.split("\t") for l in self.manifest.read_text().splitlines()]
        r = check_rom.Rom(self.image)
        for course in range(check_rom.COURSES):
            with self.subTest(course=course):
                start, end = r.segment(course)
                named = [(int(b, 16), int(e, 16)) for b, e, kind, what in lines
                         if kind == "course" and what == f"course {course}'s geometry and section tables"]
                # The segment whole, and no more, under that name.
                self.assertEqual(named, [(start, end)])
                self.assertGreater(end - start, 0x1000)

    def test_faults_fail_named(self):
        # An overlap: an entry over the first bytes of the boot's values.
        lines = self.manifest.read_text().splitlines()
        boot = next(l for l in lines if l.endswith("\tboot")).split("\t")
        overlap = f"{int(boot[0], 16) - 2:08X}\t{int(boot[0], 16) + 2:08X}\tvalues\textra\n"
        # A node plane one step off: node 2's ny (1.0) one f32 step up.
        plane = bytearray(self.image)
        ny = self.node(2) + 8
        self.assertEqual(struct.unpack_from(">f", plane, ny)[0], 1.0)
        struct.pack_into(">I", plane, ny, struct.unpack_from(">I", plane, ny)[0] + 1)
        # An open ring: node 15 leads back to node 3 instead of node 0.
        ring = bytearray(self.image)
        self.assertEqual(struct.unpack_from(">H", ring, self.node(15) + 54)[0], 0)
        struct.pack_into(">H", ring, self.node(15) + 54, 3)
        # The start behind node 0's back plane (z = 90): player 1's set-up moved to z = 250.
        start = bytearray(self.image)
        r = check_rom.Rom(self.image)
        setup = r.game(r.u32(r.game(check_rom.START_TABLES + 4 * COURSE)) + 6 * check_rom.PLAYER_SETUP)
        self.assertEqual(struct.unpack_from(">hhh", start, setup), (210, 20, 850))
        struct.pack_into(">h", start, setup + 4, 2500)
        # A glyph whose texels lie outside the segment that holds the font's texels.
        font = check_rom.Rom(self.image)
        texture = font.u32(font.game(font.u32(font.game(0x8008BC38 + 4))))
        glyph = bytearray(self.image)
        struct.pack_into(">I", glyph, font.game(texture), 0x80500000)
        # The sprite lines' texels outside the asset block, where the ROM puts nothing.
        sprites = bytearray(self.image)
        struct.pack_into(">I", sprites, r.game(r.u32(r.game(check_rom.SPRITE_LINES[0]))), 0x80501000)
        # Part lists that do not end. The boot's copy holds zeros (no-op commands) from 0x80000400
        # on; one list runs over them, one calls the model list and then branches there, one calls
        # itself, and one lies in low RDRAM (KSEG1 0xA0000003, physical 3) as the course
        # fixture's words for unit tests do.
        zeros, model_list = 0x80001000, 0x800BA000
        self.assertEqual(self.image[r.game(0x80000400):r.game(zeros + 8 * 4096 + 16)].count(0), zeros + 8 * 4096 + 16 - 0x80000400)
        self.assertEqual(r.u32(r.game(check_rom.PART_LIST_TABLES[0] + 4 * 7)), model_list)

        def part_list(s, k, address, words=()):
            image = bytearray(self.image)
            struct.pack_into(">I", image, r.game(check_rom.PART_LIST_TABLES[s] + 4 * k), address)
            for i, w in enumerate(words):
                struct.pack_into(">I", image, r.game(zeros) + 4 * i, w)
            return bytes(image)

        # The HUD needle's extra model unwritten (zeros, as the writer left it once).
        needle = bytearray(self.image)
        self.assertEqual(struct.unpack_from(">I", needle, r.game(0x800995C0))[0], 0xB8000000)
        struct.pack_into(">I", needle, r.game(0x800995C0), 0)

        cases = [
            ("needle", bytes(needle), None,
             "problem: the HUD needle's extra model (N64 0x800995C0): no G_ENDDL within 4096 commands\n1 problem(s)\n"),
            ("endless", part_list(1, 5, zeros + 16), None,
             "problem: part list 5 of set 1 (N64 0x80001010): no G_ENDDL within 4096 commands\n1 problem(s)\n"),
            ("after a call", part_list(0, 7, zeros, [0x06000000, model_list, 0x06010000, zeros + 16]), None,
             "problem: part list 7 of set 0 (N64 0x80001000): no G_ENDDL within 4096 commands\n1 problem(s)\n"),
            ("calls itself", part_list(0, 30, zeros, [0x06000000, zeros]), None,
             "problem: part list 30 of set 0 (N64 0x80001000): calls nested deeper than 10 at 0x80001000\n1 problem(s)\n"),
            ("low RDRAM", part_list(0, 3, 0xA0000003), None,
             "problem: part list 3 of set 0 (N64 0xA0000003): 0xA0000003 (physical 0x00000003) lies outside the boot's "
             "copy of code and data\n1 problem(s)\n"),
            ("glyph", bytes(glyph), None,
             "problem: font 0x8008BC38 glyph 0 ('A')'s texels: N64 0x80500000+0x80 outside segment 7 "
             "(0x80330800-0x803B0800)\n1 problem(s)\n"),
            ("sprite lines", bytes(sprites), None,
             "problem: sprite line 0 (0x8008EA60)'s texels: N64 0x80501000+0x288 outside segment 7 (0x80330800-0x803B0800)\n"
             "problem: sprite line 1 (0x8008EA6C)'s texels: N64 0x80501000+0x288 outside segment 7 (0x80330800-0x803B0800)\n"
             "2 problem(s)\n"),
            ("overlap", self.image, self.manifest.read_text() + overlap,
             f"problem: manifest: 0x{int(boot[0], 16):08X}-0x{int(boot[1], 16):08X} (values: boot) overlaps "
             f"0x{int(boot[0], 16) - 2:08X}-0x{int(boot[0], 16) + 2:08X} (values: extra)\n1 problem(s)\n"),
            ("plane", bytes(plane), None,
             "problem: course 0: node 2's plane ny = 1.0000001192092896, its face 4 gives 1.0 (more than one f32 step)\n"
             "1 problem(s)\n"),
            ("ring", bytes(ring), None,
             "problem: course 0: node 3 follows node 15 but its previous node is 2\n"
             "problem: course 0: the nodes' links do not close from node 0 (path [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, "
             "12, 13, 14, 15, 3])\n2 problem(s)\n"),
            ("start", bytes(start), None,
             "problem: course 0: the start (21.0, 2.0, 250.0) lies behind node 0's back plane (-160.0)\n1 problem(s)\n"),
        ]
        for name, image, manifest_text, expected in cases:
            with self.subTest(name):
                status, out = run(*self.variant(name, image, manifest_text))
                self.assertEqual(status, 1, out)
                self.assertIn(expected, out)

    def test_a_node_plane_off_by_less_than_a_step_from_its_exact_value_passes(self):
        # d of a flat floor at height 0 is 0.0; -0.0 is the same value, a denormal one step off.
        image = bytearray(self.image)
        d = self.node(1) + 16
        self.assertEqual(struct.unpack_from(">f", image, d)[0], 0.0)
        struct.pack_into(">I", image, d, 0x80000000)
        status, out = run(*self.variant("negative-zero", bytes(image)))
        self.assertEqual(status, 0, out)
        struct.pack_into(">I", image, d, 1)
        status, out = run(*self.variant("denormal", bytes(image)))
        self.assertEqual(status, 1, out)
        self.assertIn("node 1's plane d = 1.401298464324817e-45", out)

    def test_check_screens_compares_the_title_images_rectangle_and_counts_colours(self):
        import check_screens
        from PIL import Image

        # A 1280 x 720 window: the 4:3 image is 960 x 720 from x = 160, 3 window pixels an N64
        # pixel; title image 0 drawn at (64, 80) by nearest texel.
        _, width, height, texels = check_rom.check_title_images(check_rom.Rom(self.image), None, [])[0]
        shot = Image.new("RGB", (1280, 720))
        for y in range(height * 3):
            for x in range(width * 3):
                shot.putpixel((160 + 3 * 64 + x, 3 * 80 + y), texels[(y // 3) * width + x // 3][:3])
        good = OUT / "screen-good.png"
        shot.save(good)
        shot.putpixel((160 + 3 * 64 + 30, 3 * 80 + 30), (253, 0, 0))   # inside the red quadrant
        bad = OUT / "screen-bad.png"
        shot.save(bad)
        cases = [
            ("good", [str(good), "--title", str(good), "--colours", "9"], 0,
             "screen-good.png: title image 0, 121608 pixels compared\nscreen-good.png: 1280x720, 9 colours\n0 problem(s)\n"),
            ("off by 2", [str(bad), "--title", str(bad), "--colours", "1"], 1,
             "problem: title image 0: 1 of "),
            ("colours", [str(good), "--colours", "10"], 1, "problem: screen-good.png: 9 colours, fewer than 10\n"),
            ("pixel", [str(good), "--colours", "1", "--pixel", str(good), "100", "100", "FF0000",
                       "--pixel", str(good), "10", "10", "FF0000"], 1,
             "problem: screen-good.png at (10, 10): (0, 0, 0), not (255, 0, 0)\n1 problem(s)\n"),
        ]
        for name, args, status, expected in cases:
            with self.subTest(name):
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    self.assertEqual(check_screens.main([str(self.rom)] + args), status, out.getvalue())
                self.assertIn(expected, out.getvalue())

    def test_check_screens_reads_texts_glyph_by_glyph(self):
        import check_screens
        from PIL import Image

        # The race times' font (0x8008C6A0) as the ROM holds it: "0'1" drawn filtered at (178, 125)
        # and "25" point-sampled at a vertical step of 1 / 1.2 at (170, 16), white over black.
        glyphs = check_screens.font_bitmaps(check_rom.Rom(self.image), 0x8008C6A0)
        shot = Image.new("RGB", (1280, 720))
        for text, pen, bilinear, steps in (("0'1", (178, 125), True, (1.0, 1.0)), ("25", (170, 16), False, (1.0, 1 / 1.2))):
            for y, row in enumerate(check_screens.predicted(glyphs, text, bilinear, steps)):
                for x, q in enumerate(row):
                    v = round(255 * q)
                    for j in range(3):
                        for i in range(3):
                            shot.putpixel((160 + 3 * (pen[0] + x) + i, 3 * (pen[1] + y) + j), (v, v, v))
        path = OUT / "screen-text.png"
        shot.save(path)
        cases = [
            ("text", ["--text", str(path), "8008C6A0", "178", "125", "0'1"], 0,
             "read \"0'1\", \"0'1\" explains the pixels within 0.000 (bilinear, steps 1.0000 x 1.0000)"),
            ("another digit", ["--text", str(path), "8008C6A0", "178", "125", "0'7"], 1,
             "problem: screen-text.png at (178, 125): read \"0'1\""),
            ("a place off", ["--text", str(path), "8008C6A0", "179", "125", "0'1"], 1, "problem: screen-text.png at (179, 125)"),
            ("read", ["--read", str(path), "8008C6A0", "170", "16", "2", "\\d\\d"], 0,
             "read '25' within 0.000 (steps 1.0000 x 0.8333)"),
            ("read, not of the form", ["--read", str(path), "8008C6A0", "170", "16", "2", "\\d'"], 1,
             "not of the form"),
        ]
        for name, args, status, expected in cases:
            with self.subTest(name):
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    self.assertEqual(check_screens.main([str(self.rom), str(path), "--colours", "1"] + args), status,
                                     out.getvalue())
                self.assertIn(expected, out.getvalue())


if __name__ == "__main__":
    WRITER, OUT = sys.argv[1], pathlib.Path(sys.argv[2])
    unittest.main(argv=[sys.argv[0]])
