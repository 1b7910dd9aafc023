#!/usr/bin/env python3
"""Writes the About dialog's logo: the program icon's tile as one PNG image.

    make_logo.py OUT.png [SIZE]      (size defaults to 128)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "icon"))
import make_ico  # noqa: E402


def main():
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 128
    with open(sys.argv[1], "wb") as f:
        f.write(make_ico.png(size))


if __name__ == "__main__":
    main()
