#!/usr/bin/env python3
"""Builds the icon font "Fluent" (a TrueType symbol font) from fluent_glyphs.py.

Usage: make_icon_font.py OUTPUT.ttf
The characters "0" to "=" are mapped at U+F030 to U+F03D in a (3,0) symbol cmap, and at 0x30 to
0x3D in a Macintosh (1,0) cmap.
"""
import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4, cmap_format_0

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fluent_glyphs import GLYPHS  # noqa: E402

EM = 1000
ASCENT = 850
DESCENT = 150


def polygon(pen, points):
    """A closed contour, turned clockwise (the filled direction of TrueType)."""
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
    if area > 0:
        points = list(reversed(points))
    pen.moveTo(tuple(round(v) for v in points[0]))
    for p in points[1:]:
        pen.lineTo(tuple(round(v) for v in p))
    pen.closePath()


def circle_points(cx, cy, r, steps=24):
    return [(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps))
            for i in range(steps)]


def line(pen, points, width):
    """A polyline as one rectangle per segment plus an octagon on every joint and end."""
    h = width / 2
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        nx, ny = -dy / length * h, dx / length * h
        polygon(pen, [(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])
    for x, y in points:
        polygon(pen, circle_points(x, y, h, 8))


def draw(pen, shape):
    kind = shape[0]
    if kind == "line":
        line(pen, shape[1], shape[2])
    elif kind == "polygon":
        polygon(pen, list(shape[1]))
    elif kind == "rect":
        _, x0, y0, x1, y1 = shape
        polygon(pen, [(x0, y0), (x0, y1), (x1, y1), (x1, y0)])
    elif kind == "disc":
        _, cx, cy, r = shape
        polygon(pen, circle_points(cx, cy, r))
    elif kind == "ring":
        _, cx, cy, r, width = shape
        pts = circle_points(cx, cy, r, 32)
        line(pen, pts + pts[:1], width)
    else:
        raise ValueError("unknown shape " + kind)


def glyph_name(ch):
    return "icon%02X" % ord(ch)


def build(path):
    chars = sorted(GLYPHS)
    names = [".notdef", ".null", "nonmarkingreturn"] + [glyph_name(c) for c in chars]
    fb = FontBuilder(EM, isTTF=True)
    fb.setupGlyphOrder(names)

    glyphs = {}
    empty = TTGlyphPen(None)
    glyphs[".null"] = empty.glyph()
    glyphs["nonmarkingreturn"] = TTGlyphPen(None).glyph()
    pen = TTGlyphPen(None)
    polygon(pen, [(100, 0), (100, 700), (600, 700), (600, 0)])
    polygon(pen, [(150, 50), (550, 50), (550, 650), (150, 650)])  # counter-clockwise: the hole
    glyphs[".notdef"] = pen.glyph()
    for c in chars:
        pen = TTGlyphPen(None)
        for shape in GLYPHS[c]:
            draw(pen, shape)
        glyphs[glyph_name(c)] = pen.glyph()
    fb.setupGlyf(glyphs)
    metrics = {n: (EM, 0) for n in names}
    metrics[".notdef"] = (700, 100)
    metrics[".null"] = (0, 0)
    metrics["nonmarkingreturn"] = (EM, 0)
    for n, g in glyphs.items():
        if hasattr(g, "xMin") and g.numberOfContours:
            metrics[n] = (metrics[n][0], g.xMin)
    fb.setupHorizontalMetrics(metrics)

    # Character maps: symbol (3,0) at U+F0xx and Macintosh (1,0) at the plain codes.
    fb.setupCharacterMap({0xF000 + ord(c): glyph_name(c) for c in chars})
    cmap = fb.font["cmap"]
    cmap.tables = []
    symbol = cmap_format_4(4)
    symbol.platformID, symbol.platEncID, symbol.language = 3, 0, 0
    symbol.cmap = {0xF000 + ord(c): glyph_name(c) for c in chars}
    mac = cmap_format_0(0)
    mac.platformID, mac.platEncID, mac.language = 1, 0, 0
    mac.cmap = {ord(c): glyph_name(c) for c in chars}
    cmap.tables = [mac, symbol]

    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({"familyName": "Fluent", "styleName": "Regular", "uniqueFontIdentifier": "Fluent Regular",
                       "fullName": "Fluent", "psName": "Fluent-Regular", "version": "Version 1.0"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                usWinDescent=DESCENT, fsType=0, usWeightClass=400, achVendID="TESS",
                ulCodePageRange1=1 << 31)  # the symbol character set
    fb.setupPost()
    fb.setupDummyDSIG() if hasattr(fb, "setupDummyDSIG") else None
    fb.font["head"].created = fb.font["head"].modified = 0x7C259DC0  # fixed, for a reproducible file
    fb.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon_font.py OUTPUT.ttf")
    build(sys.argv[1])
