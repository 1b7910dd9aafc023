#!/usr/bin/env python3
"""Writes the program icon as an .ico file: PNG images of a rounded tile with a serial
connector, one per size. Generated at build time so that no binary is kept in the tree.

    make_ico.py OUT.ico [SIZE...]      (sizes default to 16 24 32 48 256)
"""
import struct
import sys
import zlib


def inside_rounded(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y, size):
    """Premultiplied-free RGBA of the tile at pixel centre (x, y)."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    if not inside_rounded(x + 0.5, y + 0.5, size, size * 0.18):
        return (0, 0, 0, 0)
    # The connector: a white trapezoid with five pins.
    top, bottom = 0.34, 0.66
    if top <= v <= bottom:
        inset = 0.18 + (v - top) * 0.25
        if inset <= u <= 1 - inset:
            for i in range(5):
                px = 0.30 + i * 0.10
                if abs(u - px) < 0.028 and abs(v - 0.45) < 0.045:
                    return (30, 90, 170, 255)
            for i in range(4):
                px = 0.35 + i * 0.10
                if abs(u - px) < 0.028 and abs(v - 0.56) < 0.045:
                    return (30, 90, 170, 255)
            return (255, 255, 255, 255)
    shade = int(40 * v)
    return (30 + shade, 110 + shade, 200 - shade, 255)


def png(size):
    rows = b"".join(
        b"\x00" + b"".join(struct.pack("4B", *pixel(x, y, size)) for x in range(size))
        for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [16, 24, 32, 48, 256]
    images = [png(s) for s in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(out, "wb") as f:
        f.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main()
