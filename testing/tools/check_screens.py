#!/usr/bin/env python3
"""Checks window screenshots (PNG) of the program running a synthetic ROM of BRANDOVIL.

  check_screens.py ROM SHOT... [--colours N] [--title SHOT] [--pixel SHOT X Y RRGGBB]...
                   [--text SHOT FONT X Y TEXT]...

  - each SHOT holds at least N distinct colours (default 8);
  - with --title, SHOT shows title image 0 of game mode 0 (drawn at (64, 80) of the 320 x 240
    image) as check_rom.py decodes it from ROM, after the presenter's 4:3 fit of the image into the
    window (no VI gamma: the game's start-up turns it off, osViSetSpecialFeatures(0x5A)): every
    window pixel whose texel and its eight neighbours are of one colour equals that colour within
    1/255 per channel;
  - with --pixel, the window pixel of N64 pixel (X, Y) of SHOT (after the 4:3 fit) is RRGGBB
    within 1/255 per channel (with - for RRGGBB, any colour but black).
  - with --text, SHOT shows TEXT printed with the font whose descriptor is at N64 FONT (hex) from
    the pen at N64 pixel (X, Y), each glyph one glyph's width after the one before: read glyph by
    glyph, each place is the glyph of the font (its bitmap decoded from the ROM as check_rom.py
    decodes the fonts) that best explains the pixels there, and it explains them closely. The text
    is drawn with the game's bilinear filter, which on a texture rectangle samples half a texel up
    and to the left: a pixel's coverage a is the mean of the four texels' coverages at and above
    and left of it, and a glyph of colour C over black shows a^2 C (colour and alpha both
    filtered); C is fitted to each place.
One line per screenshot, each problem on a line of its own; exit status 0 when nothing was found.
"""

import argparse
import math
import pathlib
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


def predicted(glyphs, text):
    """The coverage^2 of `text` set from x 0, over its (width + 1) x (height + 1) pixels."""
    width = sum(glyphs[c][0] for c in text)
    height = max(glyphs[c][1] for c in text)
    on = [[0] * width for _ in range(height)]
    x0 = 0
    for c in text:
        w, h, rows = glyphs[c]
        for y in range(h):
            for x in range(w):
                on[y][x0 + x] = rows[y][x]
        x0 += w

    def at(x, y):
        return on[y][x] if 0 <= x < width and 0 <= y < height else 0

    return [[((at(x, y) + at(x - 1, y) + at(x, y - 1) + at(x - 1, y - 1)) / 4) ** 2 for x in range(width + 1)]
            for y in range(height + 1)]


def fit(shot, pen, want):
    """The relative squared error of the best colour C for the pixels `want` from `pen`."""
    fx, fy, fw, fh = game_fit(*shot.size)
    sum_lq = sum_qq = sum_ll = 0.0
    for y, row in enumerate(want):
        for x, q in enumerate(row):
            px, py = int(fx + (pen[0] + x + 0.5) * fw / 320), int(fy + (pen[1] + y + 0.5) * fh / 240)
            lum = max(shot.getpixel((px, py))) / 255 if 0 <= px < shot.size[0] and 0 <= py < shot.size[1] else 0.0
            sum_lq += lum * q
            sum_qq += q * q
            sum_ll += lum * lum
    if sum_qq == 0 or sum_ll == 0:
        return 1.0
    c = sum_lq / sum_qq
    return max(0.0, sum_ll - 2 * c * sum_lq + c * c * sum_qq) / sum_ll


def read_text(shot, glyphs, pen, text):
    """What the glyph places of `text` from `pen` show: the best glyph of each place (the others as
    expected) and the error of the expected text."""
    read = ""
    for i in range(len(text)):
        best = min(glyphs, key=lambda g: fit(shot, pen, predicted(glyphs, text[:i] + g + text[i + 1:])))
        read += best
    return read, fit(shot, pen, predicted(glyphs, text))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rom")
    parser.add_argument("shots", nargs="+")
    parser.add_argument("--colours", type=int, default=8)
    parser.add_argument("--title")
    parser.add_argument("--pixel", nargs=4, action="append", default=[], metavar=("SHOT", "X", "Y", "RRGGBB"))
    parser.add_argument("--text", nargs=5, action="append", default=[], metavar=("SHOT", "FONT", "X", "Y", "TEXT"))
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
    for path, font, x, y, text in args.text:
        with Image.open(path) as image:
            shot = image.convert("RGB")
        name = pathlib.Path(path).name
        try:
            if font not in fonts:
                fonts[font] = font_bitmaps(rom, int(font, 16))
            glyphs = fonts[font]
            missing = [c for c in text if c not in glyphs]
            if missing or not text:
                problems.append(f"{name}: {text!r} has characters that font {font} lacks: {missing}")
                continue
            read, error = read_text(shot, glyphs, (int(x), int(y)), text)
        except check_rom.Problem as e:
            problems.append(f"{name}: {e}")
            continue
        print(f"{name} at ({x}, {y}): read {read!r}, {text!r} explains the pixels within {error:.3f}")
        if read != text or error > 0.1:
            problems.append(f"{name} at ({x}, {y}): read {read!r} (error {error:.3f}), not {text!r}")
    for p in problems:
        print(f"problem: {p}")
    print(f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
