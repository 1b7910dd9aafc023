#!/usr/bin/env python3
"""Compiles a folder of SVG icons into a "VICON2" vector icon collection.

Each icon is compiled into the binary document form (elements with numeric kinds, typed
attributes, absolute move/line/cubic/close paths, references by index) and the documents are
packed into one LZ4-compressed collection keyed by 32-bit icon keys.

Usage: svg2vicon.py --manifest MANIFEST --out OUT.vicon2 SVG_DIR

The manifest lists the icons the programs use, one per line: `name [key] [# comment]`. The key
defaults to the name hash (FNV-1a 32 over the bytes of the name); an explicit key (0x...) is for
icons that the code names only by key. Every manifest entry needs NAME.svg in SVG_DIR.
Unsupported SVG is refused with a message naming the file and the element or attribute.
"""

import math
import re
import struct
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import lz4.block

MAGIC = bytes([0xF2, 0xE7, 0x95, 0x13, 0xD3, 0x8B, 0xA5, 0x49, 0xB5, 0xBC, 0x8B, 0xEB, 0x4C, 0x73, 0xB8, 0xF7])

KINDS = {
    "circle": 1, "defs": 2, "ellipse": 3, "g": 4, "line": 5, "linearGradient": 6, "path": 7,
    "polygon": 8, "polyline": 9, "radialGradient": 10, "rect": 11, "solidColor": 12, "stop": 13,
    "svg": 14, "symbol": 15, "use": 18, "clipPath": 19,
}
SKIPPED = {"title", "desc", "metadata"}

# attribute name -> (id, value type code)
ATTRS = {
    "color": (1, 6), "display": (2, 13), "fill": (3, 6), "fill-opacity": (4, 0), "fill-rule": (5, 8),
    "opacity": (7, 0), "solid-color": (8, 6), "solid-opacity": (9, 0), "stop-color": (10, 6),
    "stop-opacity": (11, 0), "stroke": (12, 6), "stroke-linecap": (13, 9), "stroke-linejoin": (14, 10),
    "stroke-miterlimit": (15, 0), "stroke-opacity": (16, 0), "stroke-width": (17, 1), "clip-rule": (18, 11),
    "visibility": (19, 12), "clip-path": (20, 15), "cx": (21, 1), "cy": (22, 1), "d": (23, 7), "fx": (24, 1),
    "fy": (25, 1), "gradientTransform": (26, 4), "gradientUnits": (27, 3), "height": (28, 1), "offset": (30, 0),
    "points": (31, 16), "preserveAspectRatio": (32, 14), "r": (33, 1), "rx": (34, 1), "ry": (35, 1),
    "spreadMethod": (36, 5), "transform": (38, 4), "viewBox": (39, 2), "width": (40, 1), "x": (41, 1),
    "x1": (42, 1), "x2": (43, 1), "href": (44, 15), "y": (45, 1), "y1": (46, 1), "y2": (47, 1),
}
IGNORED_ATTRS = {"id", "version", "baseProfile", "class", "data-name", "xml:space"}

UNITS = {"": 1, "px": 2, "pt": 3, "pc": 4, "in": 5, "cm": 6, "mm": 7, "%": 10}
NAMED = {
    "black": (0, 0, 0), "white": (255, 255, 255), "red": (255, 0, 0), "green": (0, 128, 0),
    "blue": (0, 0, 255), "gray": (128, 128, 128), "grey": (128, 128, 128), "transparent": None,
}
ALIGN = {"none": 0, "xMinYMin": 1, "xMidYMin": 2, "xMaxYMin": 3, "xMinYMid": 4, "xMidYMid": 5,
         "xMaxYMid": 6, "xMinYMax": 7, "xMidYMax": 8, "xMaxYMax": 9}


class SvgError(Exception):
    pass


def name_hash(name: str) -> int:
    h = 0x811C9DC5
    for ch in name:
        b = ord(ch) & 0xFF
        if b >= 0x80:
            b |= 0xFFFFFF00  # sign-extended
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def local(tag: str) -> str:
    return tag.split("}", 1)[1] if "}" in tag else tag


NUM = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"


def numbers(text: str):
    return [float(x) for x in re.findall(NUM, text)]


def parse_length(text: str):
    m = re.fullmatch(r"\s*(" + NUM + r")\s*(px|pt|pc|in|cm|mm|%)?\s*", text)
    if not m:
        raise SvgError(f"unsupported length '{text}'")
    return float(m.group(1)), UNITS[m.group(2) or ""]


def parse_color(text: str, where: str):
    t = text.strip()
    if t.startswith("#"):
        h = t[1:]
        if len(h) == 3:
            h = "".join(c * 2 for c in h)
        if len(h) != 6 or not re.fullmatch(r"[0-9a-fA-F]{6}", h):
            raise SvgError(f"{where}: bad colour '{text}'")
        return tuple(int(h[i:i + 2], 16) / 255 for i in (0, 2, 4)) + (1.0,)
    m = re.fullmatch(r"rgb\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)", t)
    if m:
        return tuple(int(m.group(i)) / 255 for i in (1, 2, 3)) + (1.0,)
    if t in NAMED and NAMED[t] is not None:
        return tuple(c / 255 for c in NAMED[t]) + (1.0,)
    raise SvgError(f"{where}: unsupported colour '{text}'")


def parse_transform(text: str):
    m_total = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)

    def mul(p, q):
        a, b, c, d, e, f = p
        qa, qb, qc, qd, qe, qf = q
        return (a * qa + c * qb, b * qa + d * qb, a * qc + c * qd, b * qc + d * qd, a * qe + c * qf + e, b * qe + d * qf + f)

    for name, args in re.findall(r"(\w+)\s*\(([^)]*)\)", text):
        v = numbers(args)
        if name == "matrix" and len(v) == 6:
            t = tuple(v)
        elif name == "translate" and len(v) in (1, 2):
            t = (1, 0, 0, 1, v[0], v[1] if len(v) == 2 else 0)
        elif name == "scale" and len(v) in (1, 2):
            t = (v[0], 0, 0, v[1] if len(v) == 2 else v[0], 0, 0)
        elif name == "rotate" and len(v) in (1, 3):
            a = math.radians(v[0])
            t = (math.cos(a), math.sin(a), -math.sin(a), math.cos(a), 0, 0)
            if len(v) == 3:
                t = mul(mul((1, 0, 0, 1, v[1], v[2]), t), (1, 0, 0, 1, -v[1], -v[2]))
        elif name == "skewX" and len(v) == 1:
            t = (1, 0, math.tan(math.radians(v[0])), 1, 0, 0)
        elif name == "skewY" and len(v) == 1:
            t = (1, math.tan(math.radians(v[0])), 0, 1, 0, 0)
        else:
            raise SvgError(f"unsupported transform '{name}({args})'")
        m_total = mul(m_total, t)
    return m_total


def arc_to_cubics(x1, y1, rx, ry, phi, large, sweep, x2, y2):
    """Endpoint arc -> list of cubic segments ((c1), (c2), (end))."""
    if (x1, y1) == (x2, y2):
        return []
    rx, ry = abs(rx), abs(ry)
    if rx == 0 or ry == 0:
        return [((x1, y1), (x2, y2), (x2, y2))]
    phi = math.radians(phi)
    cp, sp = math.cos(phi), math.sin(phi)
    dx, dy = (x1 - x2) / 2, (y1 - y2) / 2
    x1p, y1p = cp * dx + sp * dy, -sp * dx + cp * dy
    lam = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry)
    if lam > 1:
        s = math.sqrt(lam)
        rx, ry = rx * s, ry * s
    num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p
    den = rx * rx * y1p * y1p + ry * ry * x1p * x1p
    co = math.sqrt(max(0.0, num / den)) if den else 0.0
    if large == sweep:
        co = -co
    cxp, cyp = co * rx * y1p / ry, -co * ry * x1p / rx
    cx = cp * cxp - sp * cyp + (x1 + x2) / 2
    cy = sp * cxp + cp * cyp + (y1 + y2) / 2

    def angle(ux, uy, vx, vy):
        a = math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)
        return a

    t1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry)
    dt = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry)
    if not sweep and dt > 0:
        dt -= 2 * math.pi
    elif sweep and dt < 0:
        dt += 2 * math.pi
    n = max(1, math.ceil(abs(dt) / (math.pi / 2) - 1e-9))
    d = dt / n
    k = 4 / 3 * math.tan(d / 4)
    out = []

    def pt(t):
        return (cx + rx * math.cos(t) * cp - ry * math.sin(t) * sp, cy + rx * math.cos(t) * sp + ry * math.sin(t) * cp)

    def deriv(t):
        return (-rx * math.sin(t) * cp - ry * math.cos(t) * sp, -rx * math.sin(t) * sp + ry * math.cos(t) * cp)

    t = t1
    for _ in range(n):
        p0, p3 = pt(t), pt(t + d)
        d0, d3 = deriv(t), deriv(t + d)
        out.append(((p0[0] + k * d0[0], p0[1] + k * d0[1]), (p3[0] - k * d3[0], p3[1] - k * d3[1]), p3))
        t += d
    out[-1] = (out[-1][0], out[-1][1], (x2, y2))
    return out


def parse_path(text: str, where: str):
    tokens = re.findall(r"[MmLlHhVvCcSsQqTtAaZz]|" + NUM, text)
    cmds, pts = [], []
    contours = 0
    start = (0.0, 0.0)
    cur = (0.0, 0.0)
    last_ctrl = None  # (kind, point) of the previous curve's second control
    i = 0
    cmd = None

    def take(n):
        nonlocal i
        if i + n > len(tokens) or any(re.fullmatch(r"[A-Za-z]", t) for t in tokens[i:i + n]):
            raise SvgError(f"{where}: path data ends inside a command")
        v = [float(t) for t in tokens[i:i + n]]
        i += n
        return v

    def cubic(c1, c2, end):
        cmds.append(2)
        pts.extend([c1, c2, end])

    while i < len(tokens):
        if re.fullmatch(r"[A-Za-z]", tokens[i]):
            cmd = tokens[i]
            i += 1
        elif cmd is None:
            raise SvgError(f"{where}: path data must start with a move")
        if not cmds and cmd not in "Mm":
            raise SvgError(f"{where}: path data must start with a move")
        rel = cmd.islower()
        c = cmd.upper()
        ox, oy = cur if rel else (0.0, 0.0)
        if c == "Z":
            if cmds and cmds[-1] != 3:
                cmds.append(3)
                pts.append(start)
            cur = start
            last_ctrl = None
            continue
        if c == "M":
            x, y = take(2)
            cur = (ox + x, oy + y)
            cmds.append(0)
            pts.append(cur)
            start = cur
            contours += 1
            cmd = "l" if rel else "L"
            last_ctrl = None
        elif c == "L":
            x, y = take(2)
            cur = (ox + x, oy + y)
            cmds.append(1)
            pts.append(cur)
            last_ctrl = None
        elif c == "H":
            (x,) = take(1)
            cur = (ox + x, cur[1])
            cmds.append(1)
            pts.append(cur)
            last_ctrl = None
        elif c == "V":
            (y,) = take(1)
            cur = (cur[0], oy + y)
            cmds.append(1)
            pts.append(cur)
            last_ctrl = None
        elif c in "CS":
            if c == "C":
                v = take(6)
                c1 = (ox + v[0], oy + v[1])
                c2, end = (ox + v[2], oy + v[3]), (ox + v[4], oy + v[5])
            else:
                v = take(4)
                c1 = cur if not last_ctrl or last_ctrl[0] != "C" else (2 * cur[0] - last_ctrl[1][0], 2 * cur[1] - last_ctrl[1][1])
                c2, end = (ox + v[0], oy + v[1]), (ox + v[2], oy + v[3])
            cubic(c1, c2, end)
            last_ctrl = ("C", c2)
            cur = end
        elif c in "QT":
            if c == "Q":
                v = take(4)
                q, end = (ox + v[0], oy + v[1]), (ox + v[2], oy + v[3])
            else:
                v = take(2)
                q = cur if not last_ctrl or last_ctrl[0] != "Q" else (2 * cur[0] - last_ctrl[1][0], 2 * cur[1] - last_ctrl[1][1])
                end = (ox + v[0], oy + v[1])
            c1 = (cur[0] + 2 / 3 * (q[0] - cur[0]), cur[1] + 2 / 3 * (q[1] - cur[1]))
            c2 = (end[0] + 2 / 3 * (q[0] - end[0]), end[1] + 2 / 3 * (q[1] - end[1]))
            cubic(c1, c2, end)
            last_ctrl = ("Q", q)
            cur = end
        elif c == "A":
            rx, ry, phi, large, sweep, x, y = take(7)
            end = (ox + x, oy + y)
            for c1, c2, e in arc_to_cubics(cur[0], cur[1], rx, ry, phi, int(large), int(sweep), end[0], end[1]):
                cubic(c1, c2, e)
            cur = end
            last_ctrl = None
    if not cmds:
        return None
    return contours, start, cmds, pts


class Compiler:
    def __init__(self, path: Path):
        self.path = path
        self.where = str(path)

    def fail(self, msg):
        raise SvgError(f"{self.where}: {msg}")

    def compile(self) -> bytes:
        try:
            root = ET.parse(self.path).getroot()
        except ET.ParseError as e:
            self.fail(f"not well-formed XML ({e})")
        if local(root.tag) != "svg":
            self.fail("the root element is not <svg>")
        # Ids that something references become referenceable, numbered in document order.
        referenced = set()
        for el in root.iter():
            for k, v in el.attrib.items():
                if local(k) == "href" and v.startswith("#"):
                    referenced.add(v[1:])
                for m in re.finditer(r"url\(\s*#([^)\s]+)\s*\)", v):
                    referenced.add(m.group(1))
            style = el.attrib.get("style", "")
            for m in re.finditer(r"url\(\s*#([^)\s]+)\s*\)", style):
                referenced.add(m.group(1))
        self.table = {}
        for el in root.iter():
            eid = el.attrib.get("id")
            if eid in referenced and local(el.tag) not in SKIPPED:
                self.table[eid] = len(self.table)
        missing = referenced - set(self.table)
        if missing:
            self.fail(f"reference to a missing id '{sorted(missing)[0]}'")
        if len(self.table) > 65536:
            self.fail("too many referenced elements")
        out = bytearray()
        self.element(root, out)
        out += b"\x00" + struct.pack("<i", 0)  # no large-size variant, threshold 0
        return bytes(out)

    def element(self, el, out):
        tag = local(el.tag)
        if tag not in KINDS:
            self.fail(f"unsupported element <{tag}>")
        attrs = []
        for k, v in el.attrib.items():
            name = local(k)
            if k.startswith("{http://www.w3.org/2000/xmlns/}") or name in IGNORED_ATTRS:
                continue
            if name == "style":
                for decl in v.split(";"):
                    if decl.strip():
                        if ":" not in decl:
                            self.fail(f"<{tag}>: bad style '{decl}'")
                        sk, sv = decl.split(":", 1)
                        attrs.append((sk.strip(), sv.strip()))
                continue
            attrs.append((name, v))
        body = bytearray()
        count = 0
        for name, value in attrs:
            if name not in ATTRS:
                self.fail(f"<{tag}>: unsupported attribute '{name}'")
            aid, vtype = ATTRS[name]
            body += struct.pack("<IH", aid, vtype) + self.value(tag, name, vtype, value.strip())
            count += 1
        children = [c for c in el if local(c.tag) not in SKIPPED]
        referenceable = el.attrib.get("id") in self.table and tag not in SKIPPED
        out += struct.pack("<IBI", KINDS[tag], 1 if referenceable else 0, count) + body
        out += struct.pack("<I", len(children))
        for c in children:
            self.element(c, out)

    def ref_index(self, tag, name, text):
        m = re.fullmatch(r"url\(\s*#([^)\s]+)\s*\)", text) or re.fullmatch(r"#(\S+)", text)
        if not m:
            self.fail(f"<{tag}>: {name} must name an element ('{text}')")
        return self.table[m.group(1)]

    def value(self, tag, name, vtype, text) -> bytes:
        where = f"<{tag}> {name}"
        try:
            if vtype == 0:
                t = text.strip()
                v = float(t[:-1]) / 100 if t.endswith("%") else float(t)
                return struct.pack("<d", v)
            if vtype == 1:
                v, unit = parse_length(text)
                return struct.pack("<dII", v, unit, 0)
            if vtype == 2:
                v = numbers(text)
                if len(v) != 4:
                    self.fail(f"{where}: needs four numbers")
                return struct.pack("<4d", *v)
            if vtype == 3:
                units = {"objectBoundingBox": 0, "userSpaceOnUse": 1}
                if text not in units:
                    self.fail(f"{where}: unsupported value '{text}'")
                return struct.pack("<I", units[text])
            if vtype == 4:
                return struct.pack("<6d", *parse_transform(text))
            if vtype in (5, 8, 9, 10, 11, 12, 13):
                table = {
                    5: {"pad": 0, "reflect": 1, "repeat": 2},
                    8: {"nonzero": 0, "evenodd": 1},
                    9: {"butt": 0, "round": 1, "square": 2},
                    10: {"miter": 0, "round": 1, "bevel": 2},
                    11: {"nonzero": 0, "evenodd": 1},
                    12: {"visible": 0, "hidden": 1, "collapse": 1},
                    13: {"inline": 0, "block": 0, "none": 1},
                }[vtype]
                if text not in table:
                    self.fail(f"{where}: unsupported value '{text}'")
                return struct.pack("<i", table[text])
            if vtype == 6:
                if text == "none":
                    return struct.pack("<BI", 1, 0)
                if text == "currentColor":
                    return struct.pack("<BI", 1, 3)
                if text.startswith("url("):
                    return struct.pack("<BIH", 1, 2, self.ref_index(tag, name, text))
                return struct.pack("<BI4d", 1, 1, *parse_color(text, where))
            if vtype == 7:
                p = parse_path(text, f"{self.where}: {where}")
                if p is None:
                    return b"\x00"
                contours, start, cmds, pts = p
                b = struct.pack("<BI2dI", 1, contours, start[0], start[1], len(cmds))
                b += struct.pack(f"<{len(cmds)}I", *cmds)
                b += struct.pack("<I", len(pts))
                for x, y in pts:
                    b += struct.pack("<2d", x, y)
                return b
            if vtype == 14:
                parts = text.split()
                if not parts or parts[0] not in ALIGN or (len(parts) > 1 and parts[1] not in ("meet", "slice")):
                    self.fail(f"{where}: unsupported value '{text}'")
                return struct.pack("<II", ALIGN[parts[0]], 1 if len(parts) > 1 and parts[1] == "slice" else 0)
            if vtype == 15:
                return struct.pack("<H", self.ref_index(tag, name, text))
            if vtype == 16:
                v = numbers(text)
                if len(v) % 2:
                    self.fail(f"{where}: odd number of coordinates")
                return struct.pack("<I", len(v) // 2) + struct.pack(f"<{len(v)}d", *v)
        except SvgError as e:
            if str(e).startswith(self.where):
                raise
            self.fail(f"{where}: {e}")
        except ValueError:
            self.fail(f"{where}: bad value '{text}'")
        self.fail(f"{where}: unsupported value type")


def read_manifest(path: Path):
    entries = []
    for lineno, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        parts = line.split()
        if len(parts) > 2 or not re.fullmatch(r"[A-Za-z0-9_.\-]+", parts[0]):
            raise SvgError(f"{path}:{lineno}: expected 'name [key]'")
        key = int(parts[1], 16) if len(parts) == 2 else name_hash(parts[0])
        if not 0 <= key <= 0xFFFFFFFF:
            raise SvgError(f"{path}:{lineno}: key out of range")
        entries.append((parts[0], key))
    return entries


def build(manifest: Path, svg_dir: Path) -> bytes:
    entries = read_manifest(manifest)
    named = {name for name, _ in entries}
    for f in sorted(svg_dir.glob("*.svg")):
        if f.stem not in named:
            entries.append((f.stem, name_hash(f.stem)))
    docs = {}
    for name, key in entries:
        f = svg_dir / f"{name}.svg"
        if not f.exists():
            raise SvgError(f"{manifest}: icon '{name}' has no file {f}")
        if key in docs:
            raise SvgError(f"{f}: key 0x{key:08X} is used twice")
        docs[key] = Compiler(f).compile()
    body = bytearray(struct.pack("<Q", len(docs)))
    offset = 8 + 16 * len(docs)
    for key in sorted(docs):
        body += struct.pack("<QQ", key, offset)
        offset += len(docs[key])
    for key in sorted(docs):
        body += docs[key]
    packed = lz4.block.compress(bytes(body), mode="high_compression", store_size=False)
    return MAGIC + struct.pack("<II", len(body), len(packed)) + packed


def main(argv):
    args = argv[1:]
    try:
        manifest = Path(args[args.index("--manifest") + 1])
        out = Path(args[args.index("--out") + 1])
        rest = [a for i, a in enumerate(args) if a not in ("--manifest", "--out") and (i == 0 or args[i - 1] not in ("--manifest", "--out"))]
        (svg_dir,) = rest
    except (ValueError, IndexError):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        data = build(manifest, Path(svg_dir))
    except SvgError as e:
        print(f"svg2vicon: {e}", file=sys.stderr)
        return 1
    tmp = out.with_suffix(out.suffix + ".tmp")
    tmp.write_bytes(data)
    tmp.replace(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
