#!/usr/bin/env python3
"""Checks window screenshots (PNG) of the program running a synthetic ROM of BRANDOVIL.

  check_screens.py ROM SHOT... [--colours N] [--title SHOT] [--pixel SHOT X Y RRGGBB]...

  - each SHOT holds at least N distinct colours (default 8);
  - with --title, SHOT shows title image 0 of game mode 0 (drawn at (64, 80) of the 320 x 240
    image) as check_rom.py decodes it from ROM, after the presenter's 4:3 fit of the image into the
    window (no VI gamma: the game's start-up turns it off, osViSetSpecialFeatures(0x5A)): every
    window pixel whose texel and its eight neighbours are of one colour equals that colour within
    1/255 per channel;
  - with --pixel, the window pixel of N64 pixel (X, Y) of SHOT (after the 4:3 fit) is RRGGBB
    within 1/255 per channel.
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


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rom")
    parser.add_argument("shots", nargs="+")
    parser.add_argument("--colours", type=int, default=8)
    parser.add_argument("--title")
    parser.add_argument("--pixel", nargs=4, action="append", default=[], metavar=("SHOT", "X", "Y", "RRGGBB"))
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
        want = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
        print(f"{pathlib.Path(path).name} at ({x}, {y}): {got}")
        if any(abs(got[c] - want[c]) > 1 for c in range(3)):
            problems.append(f"{pathlib.Path(path).name} at ({x}, {y}): {got}, not {want}")
    for p in problems:
        print(f"problem: {p}")
    print(f"{len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
