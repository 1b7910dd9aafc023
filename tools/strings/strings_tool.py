#!/usr/bin/env python3
"""Builds the string catalog's data from readable TOML sources.

  strings_tool.py block SOURCE OUTPUT
      Writes the built-in string table (a string block with its 16-byte magic) of SOURCE.
  strings_tool.py lpack SOURCE OUTPUT_DIR [--english ENGLISH_SOURCE]...
      Writes the language pack "<language>.<name>.<version>.lpack" of the translation SOURCE
      into OUTPUT_DIR. Entries without a version take the version of the English entry of the
      same key (looked up in the ENGLISH_SOURCE files).
  strings_tool.py id TEXT
      Prints the text id of TEXT.

English source: top-level `locale` and `language`, then one [[string]] table per text:
  key      the lookup text; the id is the text id of the key (or give `id` as a number)
  text     the English text (default: the key)
  version  the text version (default 0); raise it when the meaning of the text changes
  variants a list of texts by index (0 menu form, 1 description, ...) instead of `text`

Translation source: top-level `language`, `locale`, `name` (display name), `version`; then
one [[module]] table per module file name (`name`, for example "vintrop.exe") with its
[[module.string]] entries in the same shape as the English ones.
"""
import os
import struct
import sys
import tomllib

STRINGS_MAGIC = bytes([0x79, 0x2B, 0x13, 0xEF, 0xBB, 0x4F, 0xF7, 0x43,
                       0x84, 0x1A, 0x26, 0x0C, 0x00, 0xFF, 0x99, 0x29])
PACK_MAGIC = bytes([0x91, 0x58, 0x27, 0xFD, 0x72, 0xA1, 0xC1, 0x4C,
                    0x8A, 0xBA, 0x56, 0x4E, 0xFC, 0x98, 0xDD, 0x21])


class SourceError(Exception):
    pass


def string_id_of(text):
    """32-bit FNV-1a over the low byte of each UTF-16 unit, A-Z folded, bytes sign-extended."""
    h = 0x811C9DC5
    data = text.encode("utf-16-le")
    for i in range(0, len(data), 2):
        unit = data[i] | (data[i + 1] << 8)
        if 0x41 <= unit <= 0x5A:
            unit += 0x20
        b = unit & 0xFF
        if b >= 0x80:
            b |= 0xFFFFFF00
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def utf16_text(text, where):
    data = text.encode("utf-16-le", "surrogatepass")
    units = len(data) // 2
    if units > 0xFFFF:
        raise SourceError(f"{where}: text longer than 65535 units")
    return struct.pack("<H", units) + data + b"\0\0"


def read_entries(strings, where, versions=None):
    """[(id, version, text or None, variants or None)] from [[string]] tables."""
    entries = []
    seen = {}
    for n, s in enumerate(strings):
        here = f"{where}: string {n + 1}"
        if "key" not in s and "id" not in s:
            raise SourceError(f"{here}: needs a key or an id")
        key = s.get("key")
        sid = s["id"] if "id" in s else string_id_of(key)
        if not (0 <= sid <= 0xFFFFFFFF):
            raise SourceError(f"{here}: id out of range")
        if sid in seen:
            raise SourceError(f"{here}: id 0x{sid:08X} already used by {seen[sid]}")
        seen[sid] = key if key is not None else f"0x{sid:08X}"
        if "version" in s:
            version = s["version"]
        elif versions is not None and sid in versions:
            version = versions[sid]
        else:
            version = 0
        if not (0 <= version < (1 << 30)):
            raise SourceError(f"{here}: version out of range")
        variants = s.get("variants")
        if variants is not None:
            if "text" in s:
                raise SourceError(f"{here}: give either text or variants")
            if not isinstance(variants, list) or not all(isinstance(v, str) for v in variants):
                raise SourceError(f"{here}: variants must be a list of texts")
            entries.append((sid, version, None, variants))
        else:
            text = s.get("text", key)
            if not isinstance(text, str):
                raise SourceError(f"{here}: needs a text")
            entries.append((sid, version, text, None))
    return entries


def build_block(locale, language, entries, magic):
    loc = locale.encode("ascii")
    code = language.encode("ascii")
    # The extra field's length keeps every text at an even offset from the block's start.
    extra = 2 if (11 + len(loc) + len(code) + 2) % 2 == 0 else 3
    out = bytearray(STRINGS_MAGIC if magic else b"")
    out += struct.pack("<H", len(loc)) + loc + b"\0"
    out += struct.pack("<H", len(code)) + code + b"\0"
    out += bytes([extra]) + bytes(extra)
    out += struct.pack("<i", len(entries))
    for sid, version, text, variants in entries:
        where = f"id 0x{sid:08X}"
        if variants is None:
            out += struct.pack("<II", sid, version << 2)
            out += utf16_text(text, where)
        else:
            out += struct.pack("<II", sid, (version << 2) | 1)
            out += struct.pack("<i", len(variants))
            for index, v in enumerate(variants):
                out += struct.pack("<i", index) + utf16_text(v, where)
    return bytes(out)


def load(path):
    with open(path, "rb") as f:
        try:
            return tomllib.load(f)
        except tomllib.TOMLDecodeError as e:
            raise SourceError(f"{path}: {e}")


def english_block(path):
    src = load(path)
    entries = read_entries(src.get("string", []), path)
    return build_block(src.get("locale", "ENU"), src.get("language", "en"), entries, magic=True)


def english_versions(paths):
    versions = {}
    for path in paths:
        for sid, version, _, _ in read_entries(load(path).get("string", []), path):
            versions[sid] = version
    return versions


def language_pack(path, english):
    src = load(path)
    for field in ("language", "name", "version"):
        if field not in src:
            raise SourceError(f"{path}: needs `{field}`")
    versions = english_versions(english)
    modules = []
    for m in src.get("module", []):
        if "name" not in m:
            raise SourceError(f"{path}: a module needs a name")
        entries = read_entries(m.get("string", []), f"{path}: module {m['name']}", versions)
        block = build_block(src.get("locale", src["language"].upper()), src["language"], entries, magic=False)
        modules.append((string_id_of(os.path.basename(m["name"].replace("\\", "/"))), block))
    modules.sort(key=lambda m: m[0])
    if len({h for h, _ in modules}) != len(modules):
        raise SourceError(f"{path}: two modules with one name")
    out = bytearray(PACK_MAGIC) + struct.pack("<I", len(modules))
    offset = len(out) + 8 * len(modules)
    blocks = bytearray()
    for h, block in modules:
        if (offset + len(blocks)) % 2:
            blocks += b"\0"
        out += struct.pack("<Ii", h, offset + len(blocks))
        blocks += block
    name = f"{src['language']}.{src['name']}.{src['version']}.lpack"
    return name, bytes(out + blocks)


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "block":
            write(argv[3], english_block(argv[2]))
        elif len(argv) >= 4 and argv[1] == "lpack":
            english = []
            rest = argv[4:]
            while rest:
                if rest[0] != "--english" or len(rest) < 2:
                    raise SourceError(f"unexpected argument {rest[0]}")
                english.append(rest[1])
                rest = rest[2:]
            name, data = language_pack(argv[2], english)
            os.makedirs(argv[3], exist_ok=True)
            write(os.path.join(argv[3], name), data)
        elif len(argv) == 3 and argv[1] == "id":
            print(f"0x{string_id_of(argv[2]):08X}")
        else:
            sys.stderr.write(__doc__)
            return 2
    except (SourceError, OSError, UnicodeError) as e:
        sys.stderr.write(f"strings_tool: {e}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
