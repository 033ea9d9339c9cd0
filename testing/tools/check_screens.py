#!/usr/bin/env python3
"""Checks window screenshots (PNG) of the program running a synthetic ROM of BRANDOVIL.

  check_screens.py ROM SHOT... [--colours N] [--title SHOT] [--pixel SHOT X Y RRGGBB]...
                   [--text SHOT FONT X Y TEXT]... [--read SHOT FONT X Y N RE]...

  - each SHOT holds at least N distinct colours (default 8);
  - with --title, SHOT shows title image 0 of game mode 0 (drawn at (64, 80) of the 320 x 240
    image) as check_rom.py decodes it from ROM, after the presenter's 4:3 fit of the image into the
    window (no VI gamma: the game's start-up turns it off, osViSetSpecialFeatures(0x5A)): every
    window pixel whose texel and its eight neighbours are of one colour equals that colour within
    1/255 per channel;
  - with --pixel, the window pixel of N64 pixel (X, Y) of SHOT (after the 4:3 fit) is RRGGBB
    within 1/255 per channel (with - for RRGGBB, any colour but black).
  - with --text, SHOT shows TEXT printed with the font whose descriptor is at N64 FONT (hex; with
    FONT:SX:SY the printer's texture steps, texels a pixel across and down; without them the steps
    across one texel a pixel and down 1 / scale for scales 1.0 to 1.5 that explain it best) from
    the pen at N64 pixel (X, Y), each glyph one glyph's width after the one before: read glyph by
    glyph, each place is the glyph of the font (its bitmap decoded from the ROM as check_rom.py
    decodes the fonts) that best explains the pixels there, and it explains them closely. A text
    is drawn either point-sampled (a pixel's coverage a is that of the texel nearest to its texel
    coordinate, the pixel's offset in the rectangle times the step) or with the game's bilinear
    filter, which on a texture rectangle samples half a texel up and to
    the left (at steps of 1.0, a is the mean of the four texels' coverages at and above and left of
    the pixel); a glyph of colour C over black
    shows a^2 C (colour and alpha both filtered, a^2 = a when point-sampled); the filter that
    explains the expected text better and C are fitted to each text;
  - with --read, SHOT shows N glyphs of FONT from (X, Y) that read as a text matching the regular
    expression RE (each place the best glyph after those read before it), closely explained.
One line per screenshot, each problem on a line of its own; exit status 0 when nothing was found.
"""

import argparse
import math
import pathlib
import re
import sys

from PIL import Image

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_rom  # noqa: E402

TITLE_AT = (64, 80)                   # game mode 0's first title image, N64 pixels


def game_fit(width, height):
    """The 4:3 game image's rectangle (x, y, w, h) as the presenter fits it into the window."""
    if width * 3 > height * 4:
        h, w = height, height * 4 / 3
    else:
        w, h = width, width * 3 / 4
    return (width - w) / 2, (height - h) / 2, w, h


def check_title(rom, shot, problems):
    """Compares the title image's rectangle of `shot`; returns the number of pixels compared."""
    _, width, height, texels = check_rom.check_title_images(rom, None, problems)[0]
    fx, fy, fw, fh = game_fit(*shot.size)
    pixels = shot.load()
    compared, wrong = 0, []
    for py in range(math.floor(fy + (TITLE_AT[1] * fh) / 240), math.ceil(fy + ((TITLE_AT[1] + height) * fh) / 240)):
        v = (py + 0.5 - fy) * 240 / fh - TITLE_AT[1]
        ty = math.floor(v)
        if not 1 <= ty < height - 1:
            continue
        for px in range(math.floor(fx + (TITLE_AT[0] * fw) / 320), math.ceil(fx + ((TITLE_AT[0] + width) * fw) / 320)):
            u = (px + 0.5 - fx) * 320 / fw - TITLE_AT[0]
            tx = math.floor(u)
            if not 1 <= tx < width - 1:
                continue
            want = texels[ty * width + tx]
            if any(texels[(ty + j) * width + tx + i] != want for j in (-1, 0, 1) for i in (-1, 0, 1)):
                continue
            compared += 1
            got = pixels[px, py][:3]
            if any(abs(got[c] - want[c]) > 1 for c in range(3)):
                wrong.append(f"({px}, {py}) texel ({tx}, {ty}): {got}, decoded {want[:3]}")
    if wrong:
        problems.append(f"title image 0: {len(wrong)} of {compared} pixels differ, first: " + "; ".join(wrong[:5]))
    if compared < width * height * (fw / 320) * (fh / 240) / 2:
        problems.append(f"title image 0: only {compared} pixels of one-coloured texels compared")
    return compared


def font_bitmaps(rom, font):
    """{character: (width, height, rows of 0/1 coverage)} of the font at N64 `font`."""
    seg = check_rom.Segment(rom, check_rom.DEFAULT_SEGMENT)
    chars, glyphs = rom.u32(rom.game(font)), rom.u32(rom.game(font + 4))
    out = {}
    for i, code in enumerate(check_rom.c_string(rom, chars, f"font 0x{font:08X}'s characters")):
        texels, width, height, _ = check_rom.decode_record(rom, seg, rom.game(glyphs + 12 * i), check_rom.TEXT_FORMATS,
                                                           f"font 0x{font:08X} glyph {i}")
        out[chr(code)] = (width, height, [[1 if texels[y * width + x][3] else 0 for x in range(width)]
                                          for y in range(height)])
    return out


def predicted(glyphs, text, bilinear, steps=(1.0, 1.0)):
    """The shown coverage (a^2) of `text` over its glyphs' rectangles from x 0 (each w x h pixels,
    reading its own glyph's texels `steps` texels a pixel across and down, as the printer sends
    them in s5.10; texels outside the glyph are clear)."""
    width = sum(glyphs[c][0] for c in text)
    height = max(glyphs[c][1] for c in text)
    d = [math.trunc(1024 * v) / 1024 for v in steps]
    out = [[0.0] * width for _ in range(height)]
    x0 = 0
    for c in text:
        w, h, rows = glyphs[c]

        def on(i, j):
            return rows[j][i] if 0 <= i < w and 0 <= j < h else 0

        def taps(p, step):
            # The texel coordinate of pixel p is p * step: point sampling takes the nearest texel,
            # the filter the two around half a texel before it.
            if not bilinear:
                return [(math.floor(p * step + 0.5), 1.0)]
            q = p * step - 0.5
            i = math.floor(q)
            return [(i, 1.0 - (q - i)), (i + 1, q - i)]

        for y in range(h):
            for x in range(w):
                a = sum(wx * wy * on(i, j) for i, wx in taps(x, d[0]) for j, wy in taps(y, d[1]))
                out[y][x0 + x] = a * a
        x0 += w
    return out


class Grid:
    """The brightest channel (0 to 1) of each N64 pixel's window pixel (after the 4:3 fit)."""

    def __init__(self, shot):
        fx, fy, fw, fh = game_fit(*shot.size)
        pixels = shot.load()
        self.lum = [[max(pixels[int(fx + (x + 0.5) * fw / 320), int(fy + (y + 0.5) * fh / 240)]) / 255 for x in range(320)]
                    for y in range(240)]

    def at(self, x, y):
        return self.lum[y][x] if 0 <= x < 320 and 0 <= y < 240 else 0.0


def fit(grid, pen, want):
    """The relative squared error of the best colour C for the pixels `want` from `pen`."""
    sum_lq = sum_qq = sum_ll = 0.0
    for y, row in enumerate(want):
        for x, q in enumerate(row):
            lum = grid.at(pen[0] + x, pen[1] + y)
            sum_lq += lum * q
            sum_qq += q * q
            sum_ll += lum * lum
    if sum_qq == 0 or sum_ll == 0:
        return 1.0
    c = sum_lq / sum_qq
    return max(0.0, sum_ll - 2 * c * sum_lq + c * c * sum_qq) / sum_ll


# The vertical steps tried when a text's steps are not given: 1 / scale for the printer's scales
# 1.0 to 1.5 (it takes a scale above 1.0 as a step of 1 / scale), across one texel a pixel.
FITTED_STEPS = [(1.0, 1.0 / (1.0 + 0.05 * k)) for k in range(11)]


def read_text(grid, glyphs, pen, text, steps):
    """What the glyph places of `text` from `pen` show: the best glyph of each place (the others as
    expected), the error of the expected text, the filter (True: bilinear) and the steps that
    explain it (`steps`, or the best of FITTED_STEPS when None)."""
    error, bilinear, steps = min((fit(grid, pen, predicted(glyphs, text, b, st)), b, st)
                                 for b in (False, True) for st in ([steps] if steps else FITTED_STEPS))
    read = ""
    for i in range(len(text)):
        read += min(glyphs, key=lambda g: fit(grid, pen, predicted(glyphs, text[:i] + g + text[i + 1:], bilinear, steps)))
    return read, error, bilinear, steps


def read_glyphs(grid, glyphs, pen, n, steps):
    """The n glyphs from `pen`, each the best after those read before it, under the filter and
    steps (`steps`, or the best of FITTED_STEPS when None) that explain the result best; the text,
    its error and the steps."""
    best = None
    for bilinear in (False, True):
        for st in [steps] if steps else FITTED_STEPS:
            read = ""
            for _ in range(n):
                read += min(glyphs, key=lambda g: fit(grid, pen, predicted(glyphs, read + g, bilinear, st)))
            error = fit(grid, pen, predicted(glyphs, read, bilinear, st))
            if best is None or error < best[1]:
                best = (read, error, st)
    return best


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rom")
    parser.add_argument("shots", nargs="+")
    parser.add_argument("--colours", type=int, default=8)
    parser.add_argument("--title")
    parser.add_argument("--pixel", nargs=4, action="append", default=[], metavar=("SHOT", "X", "Y", "RRGGBB"))
    parser.add_argument("--text", nargs=5, action="append", default=[], metavar=("SHOT", "FONT", "X", "Y", "TEXT"))
    parser.add_argument("--read", nargs=6, action="append", default=[], metavar=("SHOT", "FONT", "X", "Y", "N", "RE"))
    args = parser.parse_args(argv)
    rom = check_rom.Rom(pathlib.Path(args.rom).read_bytes())
    problems = []
    for path in args.shots:
        with Image.open(path) as image:
            shot = image.convert("RGB")
        if path == args.title:
            try:
                print(f"{pathlib.Path(path).name}: title image 0, {check_title(rom, shot, problems)} pixels compared")
            except check_rom.Problem as e:
                problems.append(str(e))
        colours = len(shot.getcolors(shot.size[0] * shot.size[1]))
        print(f"{pathlib.Path(path).name}: {shot.size[0]}x{shot.size[1]}, {colours} colours")
        if colours < args.colours:
            problems.append(f"{pathlib.Path(path).name}: {colours} colours, fewer than {args.colours}")
    for path, x, y, colour in args.pixel:
        with Image.open(path) as image:
            shot = image.convert("RGB")
        fx, fy, fw, fh = game_fit(*shot.size)
        got = shot.getpixel((int(fx + (float(x) + 0.5) * fw / 320), int(fy + (float(y) + 0.5) * fh / 240)))
        print(f"{pathlib.Path(path).name} at ({x}, {y}): {got}")
        if colour == "-":
            if all(got[c] <= 1 for c in range(3)):
                problems.append(f"{pathlib.Path(path).name} at ({x}, {y}): black")
            continue
        want = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
        if any(abs(got[c] - want[c]) > 1 for c in range(3)):
            problems.append(f"{pathlib.Path(path).name} at ({x}, {y}): {got}, not {want}")
    fonts = {}

    def font_and_steps(arg):
        address, *steps = arg.split(":")
        if address not in fonts:
            fonts[address] = font_bitmaps(rom, int(address, 16))
        return fonts[address], tuple(float(v) for v in steps) if steps else None

    for path, font, x, y, text in args.text:
        with Image.open(path) as image:
            shot = image.convert("RGB")
        name = pathlib.Path(path).name
        try:
            glyphs, steps = font_and_steps(font)
            missing = [c for c in text if c not in glyphs]
            if missing or not text:
                problems.append(f"{name}: {text!r} has characters that font {font} lacks: {missing}")
                continue
            read, error, bilinear, steps = read_text(Grid(shot), glyphs, (int(x), int(y)), text, steps)
        except check_rom.Problem as e:
            problems.append(f"{name}: {e}")
            continue
        print(f"{name} at ({x}, {y}): read {read!r}, {text!r} explains the pixels within {error:.3f} "
              f"({'bilinear' if bilinear else 'point-sampled'}, steps {steps[0]:.4f} x {steps[1]:.4f})")
        if read != text or error > 0.1:
            problems.append(f"{name} at ({x}, {y}): read {read!r} (error {error:.3f}), not {text!r}")
    for path, font, x, y, n, pattern in args.read:
        with Image.open(path) as image:
            shot = image.convert("RGB")
        name = pathlib.Path(path).name
        try:
            glyphs, steps = font_and_steps(font)
            read, error, steps = read_glyphs(Grid(shot), glyphs, (int(x), int(y)), int(n), steps)
        except check_rom.Problem as e:
            problems.append(f"{name}: {e}")
            continue
        print(f"{name} at ({x}, {y}): read {read!r} within {error:.3f} (steps {steps[0]:.4f} x {steps[1]:.4f})")
        if not re.fullmatch(pattern, read) or error > 0.1:
            problems.append(f"{name} at ({x}, {y}): read {read!r} (error {error:.3f}), not of the form {pattern}")
    for p in problems:
        print(f"problem: {p}")
    print(f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
