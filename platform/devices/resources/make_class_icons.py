#!/usr/bin/env python3
"""Draws the 16 x 16 class icons (ports, modem, unknown device) and writes them as PNG files."""
import struct
import sys
import zlib
from pathlib import Path

SIZE = 16


def canvas():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def rect(img, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = colour


def outline(img, x0, y0, x1, y1, colour):
    for x in range(x0, x1 + 1):
        img[y0][x] = img[y1][x] = colour
    for y in range(y0, y1 + 1):
        img[y][x0] = img[y][x1] = colour


DARK = (0x3C, 0x46, 0x50, 0xFF)
METAL = (0xA8, 0xB4, 0xC0, 0xFF)
PIN = (0xF0, 0xC0, 0x30, 0xFF)
BLUE = (0x2F, 0x6F, 0xC8, 0xFF)
GREEN = (0x3C, 0xB0, 0x50, 0xFF)
GREY = (0x90, 0x98, 0xA0, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)


def ports():
    # A nine-pin connector shell seen from the front: wider at the top.
    img = canvas()
    for row, (x0, x1) in enumerate([(1, 14), (1, 14), (2, 13), (2, 13), (3, 12), (3, 12), (4, 11)]):
        rect(img, x0, 5 + row, x1, 5 + row, METAL)
    outline(img, 1, 5, 14, 5, DARK)
    for row, (x0, x1) in enumerate([(1, 14), (1, 14), (2, 13), (2, 13), (3, 12), (3, 12), (4, 11)]):
        img[5 + row][x0] = img[5 + row][x1] = DARK
    rect(img, 4, 11, 11, 11, DARK)
    for x in (3, 5, 7, 9, 11, 13):
        if x < 13:
            img[7][x] = PIN
    for x in (4, 6, 8, 10):
        img[9][x + 1] = PIN
    rect(img, 0, 4, 0, 8, DARK)
    rect(img, 15, 4, 15, 8, DARK)
    return img


def modem():
    # A box with status lights and a line going out.
    img = canvas()
    rect(img, 1, 6, 14, 12, GREY)
    outline(img, 1, 6, 14, 12, DARK)
    for x in (3, 5, 7):
        img[10][x] = GREEN
    rect(img, 10, 2, 10, 6, DARK)
    rect(img, 10, 2, 13, 2, DARK)
    return img


def unknown():
    # A device box with a question mark.
    img = canvas()
    rect(img, 2, 1, 13, 14, BLUE)
    outline(img, 2, 1, 13, 14, DARK)
    for x, y in [(6, 4), (7, 3), (8, 3), (9, 4), (9, 5), (8, 6), (7, 7), (7, 8), (7, 11)]:
        img[y][x] = WHITE
    return img


def png(img):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in img)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    for name, draw in [("class_ports", ports), ("class_modem", modem), ("class_unknown", unknown)]:
        (out / f"{name}.png").write_bytes(png(draw()))
