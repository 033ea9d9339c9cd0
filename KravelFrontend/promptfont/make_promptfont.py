#!/usr/bin/env python3
"""Builds the prompt font: one glyph for each code point of codepoints.txt, drawn here from
circles, rounded boxes, arrows and DejaVu Sans letters, plus DejaVu Sans's own ASCII.

usage: make_promptfont.py codepoints.txt DejaVuSans.ttf out.ttf
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

EM = 2048
CX, CY = 1024, 700  # centre of the drawing area (y up)


def poly(pen, pts):
    pen.moveTo(pts[0])
    for p in pts[1:]:
        pen.lineTo(p)
    pen.closePath()


def area(pts):
    return sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1] for i in range(len(pts))) / 2


def oriented(pts, outer):
    # TrueType fills clockwise outer contours (negative area with y up); holes run the other way.
    return pts if (area(pts) < 0) == outer else pts[::-1]


def circle_pts(cx, cy, r, n=48):
    return [(round(cx + r * math.cos(2 * math.pi * i / n)), round(cy + r * math.sin(2 * math.pi * i / n))) for i in range(n)]


def rrect_pts(x0, y0, x1, y1, r, n=8):
    pts = []
    for (cx, cy, a0) in ((x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180), (x1 - r, y0 + r, 270)):
        for i in range(n + 1):
            a = math.radians(a0 + 90 * i / n)
            pts.append((round(cx + r * math.cos(a)), round(cy + r * math.sin(a))))
    return pts


def disc(pen, cx, cy, r):
    poly(pen, oriented(circle_pts(cx, cy, r), True))


def ring(pen, cx, cy, r, t):
    poly(pen, oriented(circle_pts(cx, cy, r), True))
    poly(pen, oriented(circle_pts(cx, cy, r - t), False))


def box_ring(pen, x0, y0, x1, y1, r, t):
    poly(pen, oriented(rrect_pts(x0, y0, x1, y1, r), True))
    poly(pen, oriented(rrect_pts(x0 + t, y0 + t, x1 - t, y1 - t, max(r - t, 1)), False))


def box(pen, x0, y0, x1, y1):
    poly(pen, oriented([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], True))


def arrow(pen, cx, cy, size, direction):
    # A filled triangle pointing right, up, left or down (0, 90, 180, 270 degrees).
    a = math.radians(direction)
    tip = (cx + size * math.cos(a), cy + size * math.sin(a))
    b1 = (cx + size * math.cos(a + 2.3), cy + size * math.sin(a + 2.3))
    b2 = (cx + size * math.cos(a - 2.3), cy + size * math.sin(a - 2.3))
    poly(pen, oriented([tuple(map(round, p)) for p in (tip, b1, b2)], True))


class Letters:
    def __init__(self, font):
        self.glyphs = font.getGlyphSet()
        self.cmap = font.getBestCmap()
        self.hmtx = font["hmtx"]
        self.cap = 1493  # DejaVu Sans cap height

    def width(self, text):
        return sum(self.hmtx[self.cmap[ord(c)]][0] for c in text)

    def draw(self, pen, text, cx, cy, height, max_width=None):
        scale = height / self.cap
        if max_width and self.width(text) * scale > max_width:
            scale = max_width / self.width(text)
        x = cx - self.width(text) * scale / 2
        y = cy - self.cap * scale / 2
        for c in text:
            name = self.cmap[ord(c)]
            self.glyphs[name].draw(TransformPen(pen, (scale, 0, 0, scale, x, y)))
            x += self.hmtx[name][0] * scale


def draw_glyph(pen, kind, what, letters):
    """Draws the glyph; returns its advance width."""
    keycap = lambda: box_ring(pen, 150, -150, 1898, 1550, 320, 100)
    if kind == "pad":
        name = what.split("(")[1].rstrip(")")
        face = {"south": (0, -1), "east": (1, 0), "west": (-1, 0), "north": (0, 1)}
        pads = {"up": 90, "down": 270, "left": 180, "right": 0}
        if name in face:
            for d, (dx, dy) in face.items():
                x, y = CX + 520 * dx, CY + 520 * dy
                if d == name:
                    disc(pen, x, y, 250)
                else:
                    ring(pen, x, y, 250, 80)
        elif name.startswith("pad "):
            target = pads[name[4:]]
            for d, a in pads.items():
                dx, dy = round(math.cos(math.radians(a))), round(math.sin(math.radians(a)))
                x, y = CX + 540 * dx, CY + 540 * dy
                if a == target:
                    arrow(pen, x, y, 330, a)
                else:
                    box_ring(pen, x - 230, y - 230, x + 230, y + 230, 40, 80)
        elif name in ("back", "start"):
            ring(pen, CX, CY, 800, 100)
            arrow(pen, CX, CY, 420, 180 if name == "back" else 0)
        elif name == "guide":
            ring(pen, CX, CY, 850, 110)
            disc(pen, CX, CY, 450)
        elif name.endswith("stick"):
            ring(pen, CX, CY, 850, 100)
            ring(pen, CX, CY, 650, 80)
            letters.draw(pen, name[0].upper(), CX, CY, 600)
        elif name.endswith("shoulder"):
            box_ring(pen, 150, 250, 1898, 1150, 300, 100)
            letters.draw(pen, name[0].upper() + "B", CX, 700, 520)
        elif name.startswith("paddle"):
            box_ring(pen, 350, -150, 1698, 1550, 500, 100)
            letters.draw(pen, "P" + name[-1], CX, CY, 600, 1000)
        elif name == "touchpad":
            box_ring(pen, 100, 200, 1948, 1200, 200, 100)
            disc(pen, CX, 700, 180)
        else:  # misc
            box_ring(pen, 250, -50, 1798, 1450, 200, 100)
            letters.draw(pen, "M", CX, CY, 800)
    elif kind == "axis":
        stick, sign = what.rsplit(" ", 1)
        if stick.endswith("trigger"):
            box_ring(pen, 350, 0, 1698, 1600, 600, 100)
            letters.draw(pen, stick[0].upper() + "T", CX, 900, 520, 1000)
            if sign == "+":
                arrow(pen, CX, 300, 200, 270)
            else:
                arrow(pen, CX, 300, 200, 90)
        else:
            ring(pen, CX, CY, 880, 100)
            axis = stick[-1]
            direction = {("x", "+"): 0, ("x", "-"): 180, ("y", "+"): 270, ("y", "-"): 90}[(axis, sign)]
            a = math.radians(direction)
            arrow(pen, round(CX + 380 * math.cos(a)), round(CY + 380 * math.sin(a)), 300, direction)
            letters.draw(pen, stick[0].upper(), round(CX - 330 * math.cos(a)), round(CY - 330 * math.sin(a)), 450)
    elif kind == "arrow":
        keycap()
        arrow(pen, CX, CY, 500, {"right": 0, "up": 90, "left": 180, "down": 270}[what])
    elif kind == "keycap":
        keycap()
        letters.draw(pen, what, CX, CY, 900)
    elif kind == "fkey":
        ring(pen, CX, CY, 900, 100)
        letters.draw(pen, what[1:], CX, CY, 700, 1150)
    elif kind == "control":
        # A named key's cap grows with its name, so that the name keeps the letters' height
        # (700 units: about a third of the font size) instead of being squeezed into a square.
        text = letters.width(what) * 700 / letters.cap
        advance = max(EM, round(text) + 2 * 150 + 2 * 250)
        box_ring(pen, 150, -150, advance - 150, 1550, 320, 100)
        letters.draw(pen, what, advance / 2, CY, 700)
        return advance
    else:
        raise ValueError("unknown kind " + kind)
    return EM


def main(list_path, dejavu_path, out_path):
    src = TTFont(dejavu_path)
    letters = Letters(src)
    src_glyphs = src.getGlyphSet()
    order, cmap, glyphs, metrics = [".notdef"], {}, {}, {}
    pen = TTGlyphPen(None)
    box_ring(pen, 200, 0, 1000, 1400, 1, 100)
    glyphs[".notdef"], metrics[".notdef"] = pen.glyph(), (1229, 200)
    for code in range(0x20, 0x7F):
        name = src.getBestCmap()[code]
        pen = TTGlyphPen(None)
        src_glyphs[name].draw(pen)
        glyph = pen.glyph()
        local = "ascii%02X" % code
        order.append(local)
        cmap[code] = local
        glyphs[local] = glyph
        metrics[local] = (src["hmtx"][name][0], 0)
    with open(list_path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            code, kind, what = line.split(" ", 2)
            code = int(code, 16)
            pen = TTGlyphPen(None)
            advance = draw_glyph(pen, kind, what, letters)
            local = "uni%04X" % code
            order.append(local)
            cmap[code] = local
            glyphs[local] = pen.glyph()
            metrics[local] = (advance, 0)
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({n: (metrics[n][0], getattr(glyf[n], "xMin", 0)) for n in order})
    fb.setupHorizontalHeader(ascent=1901, descent=-483)
    fb.setupNameTable({"familyName": "promptfont", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=1556, sTypoDescender=-492, usWinAscent=1901, usWinDescent=483)
    fb.setupPost()
    fb.save(out_path)


if __name__ == "__main__":
    main(*sys.argv[1:4])
