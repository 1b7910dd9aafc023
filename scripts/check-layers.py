#!/usr/bin/env python3
"""Fails when a source file includes a header it may not use.

Three rules:
- Layers depend one way: the platform libraries in their link order (base, registry, gdi, window,
  gfx, animation, controls, comctl, shell) -> quarn -> vorn/core -> vorn/ui, vorn/docframe,
  vorn/listview -> the programs. tools/, bench/ and resources/ may include anything.
- A folder of vintrop/ includes only the vintrop/ folders its entry in VINTROP_RULES names (and
  its own). A new folder of vintrop/ needs an entry.
- Headers in a `detail/` folder belong to their library (the nearest folder with a
  CMakeLists.txt, its tests/ included); no other library includes them.
"""
import os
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
    ("platform/animation/", 5),
    ("platform/controls/", 6),
    ("platform/comctl/", 7),
    ("platform/shell/", 8),
    ("platform/devices/", 9),
    ("quarn/", 10),
    ("vorn/core/", 20),
    ("vorn/core/host/", 40),  # vornhost is a program
    ("vorn/ui/", 30),
    ("vorn/docframe/", 30),
    ("vorn/listview/", 30),
    ("vintrop/", 40),
    ("valdrin/", 40),
    ("vuvurizo/", 40),
    ("setup/", 40),
    ("brellow/", 40),
]
# Sources under these folders must have a rank of their own (a new platform library needs one).
RANKED_ROOTS = ("platform/",)

# What each folder of vintrop/ may include from the other folders of vintrop/.
VINTROP_RULES = {
    "vintrop/commands/": [],
    "vintrop/components/": [],
    "vintrop/crash/": [],
    "vintrop/services/": [],
    "vintrop/sites/general/": [],
    "vintrop/sites/theme/": [],
    "vintrop/sites/vector/": [],
    "vintrop/sites/settings/": ["vintrop/commands/"],
    "vintrop/builtins/": ["vintrop/commands/"],
    "vintrop/update/": ["vintrop/components/"],
    "vintrop/settings_files/": ["vintrop/commands/", "vintrop/sites/general/", "vintrop/sites/settings/"],
    "vintrop/settings_ui/": [
        "vintrop/builtins/", "vintrop/commands/", "vintrop/services/", "vintrop/settings_files/",
        "vintrop/sites/general/", "vintrop/sites/settings/", "vintrop/sites/theme/",
        "vintrop/sites/vector/", "vintrop/update/",
    ],
    "vintrop/shell/": [
        "vintrop/builtins/", "vintrop/commands/", "vintrop/components/", "vintrop/crash/",
        "vintrop/services/", "vintrop/settings_files/", "vintrop/settings_ui/",
        "vintrop/sites/general/", "vintrop/sites/settings/", "vintrop/sites/theme/",
        "vintrop/sites/vector/", "vintrop/update/",
    ],
    "vintrop/zentrad/": ["vintrop/shell/"],
    "vintrop/host/": [
        "vintrop/builtins/", "vintrop/commands/", "vintrop/components/", "vintrop/crash/",
        "vintrop/settings_ui/", "vintrop/sites/general/", "vintrop/sites/settings/", "vintrop/sites/theme/",
        "vintrop/sites/vector/",
    ],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# Extension libraries use the shell's interface headers only, never its implementation: the
# shell's code is not linked into them. Their hosts and tests (programs) may include anything.
SHELL_INTERFACES = re.compile(
    r"^vintrop/(components/(activator|extension_entry|extension_interfaces)\.hpp"
    r"|commands/(command|command_list|command_site)\.hpp"
    r"|sites/[a-z_]+/[a-z_]*site\.hpp"
    r"|services/async_(context|site)\.hpp"
    r"|shell/aggregator\.hpp)$")
INTERFACE_ONLY = ("valdrin/",)
PROGRAM_PARTS = ("valdrin/host/", "valdrin/tests/")


def shell_implementation_include(path, target):
    if not path.startswith(INTERFACE_ONLY) or path.startswith(PROGRAM_PARTS):
        return False
    return target.startswith("vintrop/") and not SHELL_INTERFACES.match(target)


def longest_prefix(path, prefixes):
    best = None
    for prefix in prefixes:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best)):
            best = prefix
    return best


def rank_of(path):
    ranks = dict(RANKS)
    prefix = longest_prefix(path, ranks)
    return None if prefix is None else ranks[prefix]


def library_of(path, library_roots):
    """The folder of the library that owns `path`: its nearest folder with a CMakeLists.txt,
    where a tests/ folder belongs to the library around it."""
    folder = os.path.dirname(path)
    while folder and folder not in library_roots:
        folder = os.path.dirname(folder)
    while os.path.basename(folder) == "tests" and os.path.dirname(folder):
        folder = os.path.dirname(folder)
    return folder


def check_file(path, lines, library_roots):
    """Yields one message for each include of `path` against the rules."""
    own_rank = rank_of(path)
    if own_rank is None and path.startswith(RANKED_ROOTS):
        yield f"{path}: has no layer rank (add its folder to RANKS in scripts/check-layers.py)"
        return
    own_vintrop = longest_prefix(path, VINTROP_RULES) if path.startswith("vintrop/") else None
    if path.startswith("vintrop/") and own_vintrop is None:
        yield f"{path}: its vintrop/ folder has no entry in VINTROP_RULES (scripts/check-layers.py)"
    exempt = path.startswith(("tools/", "bench/", "resources/"))
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        target = m.group(1)
        where = f"{path}:{number}: includes {target}"
        target_rank = rank_of(target)
        if own_rank is not None and target_rank is not None and target_rank > own_rank:
            yield f"{where} from a higher layer"
        if own_vintrop and target.startswith("vintrop/"):
            target_vintrop = longest_prefix(target, VINTROP_RULES)
            if target_vintrop != own_vintrop and target_vintrop not in VINTROP_RULES[own_vintrop]:
                yield f"{where}, which {own_vintrop} may not use (VINTROP_RULES)"
        if shell_implementation_include(path, target):
            yield f"{where}, which is no interface of the shell"
        if not exempt and "/detail/" in target:
            if library_of(target, library_roots) != library_of(path, library_roots):
                yield f"{where}, a detail header of another library"


def platform_export_markers(path, text):
    """A public platform header declares its API between TESS_API_BEGIN and TESS_API_END."""
    parts = path.split("/")
    if (parts[0] != "platform" or not path.endswith(".hpp") or "detail" in parts or "tests" in parts
            or any(p.startswith("fuzz") for p in parts) or path == "platform/base/api.hpp"):
        return
    if "TESS_API_BEGIN" not in text or "TESS_API_END" not in text:
        yield f"{path}: a public platform header without TESS_API_BEGIN ... TESS_API_END"


def main():
    files = subprocess.run(["git", "ls-files", "*.cpp", "*.hpp", "*.h", "*.c", "*.inl"],
                           check=True, capture_output=True, text=True).stdout.split()
    cmake_lists = subprocess.run(["git", "ls-files", "*CMakeLists.txt"],
                                 check=True, capture_output=True, text=True).stdout.split()
    library_roots = {os.path.dirname(p) for p in cmake_lists}
    bad = []
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        bad.extend(check_file(path, text.splitlines(keepends=True), library_roots))
        bad.extend(platform_export_markers(path, text))
    for line in bad:
        print(line)
    if bad:
        print(f"check-layers: {len(bad)} include(s) against the rules")
        return 1
    print(f"check-layers: {len(files)} files, layer order, vintrop rules and detail headers kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
