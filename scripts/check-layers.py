#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Layers depend one way: platform (base, registry, gdi, window, gfx, then the libraries on top of
the window system) -> quarn -> vorn/core -> vorn/ui, vorn/docframe, vorn/listview -> the
programs. tools/, bench/ and resources/ may include anything.
"""
import re
import subprocess
import sys

# Longest prefix wins; equal ranks may include each other.
RANKS = [
    ("platform/base/", 0),
    ("platform/registry/", 1),
    ("platform/gdi/", 2),
    ("platform/window/", 3),
    ("platform/gfx/", 4),
    ("platform/", 5),
    ("quarn/", 10),
    ("vorn/core/", 20),
    ("vorn/core/host/", 40),  # vornhost is a program
    ("vorn/ui/", 30),
    ("vorn/docframe/", 30),
    ("vorn/listview/", 30),
    ("vintrop/", 40),
    ("settings_ui/", 40),
    ("valdrin/", 40),
    ("setup/", 40),
    ("brellow/", 40),
    ("zentrad/", 40),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# Extension libraries use the shell's interface headers only, never its implementation: the
# shell's code is not linked into them. Their hosts and tests (programs) may include anything.
SHELL_INTERFACES = re.compile(
    r"^vintrop/(components/(activator|extension_interfaces)\.hpp"
    r"|commands/(command|command_list|command_site)\.hpp"
    r"|sites/[a-z_]+/[a-z_]*site\.hpp"
    r"|services/async_context\.hpp"
    r"|shell/aggregator\.hpp)$")
INTERFACE_ONLY = ("valdrin/",)
PROGRAM_PARTS = ("valdrin/host/", "valdrin/tests/")


def shell_implementation_include(path, target):
    if not path.startswith(INTERFACE_ONLY) or path.startswith(PROGRAM_PARTS):
        return False
    return target.startswith("vintrop/") and not SHELL_INTERFACES.match(target)


def rank_of(path):
    best = None
    for prefix, rank in RANKS:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, rank)
    return None if best is None else best[1]


def main():
    files = subprocess.run(["git", "ls-files", "*.cpp", "*.hpp", "*.h", "*.c", "*.inl"],
                           check=True, capture_output=True, text=True).stdout.split()
    bad = []
    for path in files:
        own = rank_of(path)
        if own is None:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = rank_of(m.group(1))
                if target is not None and target > own:
                    bad.append(f"{path}:{number}: includes {m.group(1)} from a higher layer")
                elif shell_implementation_include(path, m.group(1)):
                    bad.append(f"{path}:{number}: includes {m.group(1)}, which is no interface of the shell")
    for line in bad:
        print(line)
    if bad:
        print(f"check-layers: {len(bad)} include(s) against the layer order")
        return 1
    print(f"check-layers: {len(files)} files, layer order kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
