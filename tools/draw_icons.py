#!/usr/bin/env python3
"""Draws the application's bundle icons into config/icons/.

The logo is our own: a rounded square in the shop's blue with a white phone outline, its earpiece
and home bar. It is drawn from signed distance fields, so every size is rendered directly (no
down-scaling blur) and anti-aliased by coverage. Only the standard library is used, and the output
is byte-for-byte reproducible: run it again after changing the drawing and commit the files.

    python3 tools/draw_icons.py [output folder]
"""

import math
import struct
import sys
import zlib
from pathlib import Path

TOP = (0x25, 0x63, 0xEB)     # gradient, top of the square
BOTTOM = (0x1E, 0x3A, 0x8A)  # gradient, bottom of the square
INK = (0xFF, 0xFF, 0xFF)


def rounded_box(px, py, cx, cy, half_w, half_h, radius):
    """Signed distance from (px, py) to a rounded rectangle centred on (cx, cy)."""
    qx = abs(px - cx) - half_w + radius
    qy = abs(py - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def coverage(distance, pixel):
    """Fraction of a pixel covered by the shape whose edge is `distance` away."""
    return min(1.0, max(0.0, 0.5 - distance / pixel))


def over(dst, colour, alpha):
    """Composites a straight-alpha colour over a straight-alpha pixel."""
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = [(c * alpha + d * a * (1.0 - alpha)) / out_a for c, d in zip(colour, (r, g, b))]
    return (mix[0], mix[1], mix[2], out_a)


def shade(u, v, pixel):
    """The logo's colour at (u, v) in the unit square; `pixel` is one pixel in those units."""
    rgba = (0.0, 0.0, 0.0, 0.0)
    tile = rounded_box(u, v, 0.5, 0.5, 0.46, 0.46, 0.2)
    t = min(1.0, max(0.0, (v - 0.04) / 0.92))
    background = tuple(a + (b - a) * t for a, b in zip(TOP, BOTTOM))
    rgba = over(rgba, background, coverage(tile, pixel))

    # The phone: an outline two pixels wide at 32x32, its sides on pixel edges there so that the
    # window icon stays crisp.
    stroke = max(0.05, 2.0 * pixel)
    body = rounded_box(u, v, 0.5, 0.5, 0.1875, 0.3125, 0.07)
    ring = abs(body) - stroke / 2.0
    rgba = over(rgba, INK, coverage(ring, pixel))

    earpiece = rounded_box(u, v, 0.5, 0.27, 0.05, 0.014, 0.014)
    rgba = over(rgba, INK, coverage(earpiece, pixel))
    home_bar = rounded_box(u, v, 0.5, 0.73, 0.07, 0.018, 0.018)
    rgba = over(rgba, INK, coverage(home_bar, pixel))
    return rgba


def render(size):
    """The logo as straight RGBA rows of `size` x `size` pixels."""
    pixel = 1.0 / size
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r, g, b, a = shade((x + 0.5) * pixel, (y + 0.5) * pixel, pixel)
            row += bytes((round(r), round(g), round(b), round(a * 255)))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    """An 8-bit RGBA PNG with no ancillary chunks, so the bytes depend on the pixels alone."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """A Windows icon holding PNG images; `images` maps size to PNG bytes."""
    sizes = sorted(images)
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size in sizes:
        data = images[size]
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images[size] for size in sizes)


def icns(entries):
    """A macOS icon family; `entries` lists (four-letter type, PNG bytes)."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "config" / "icons"
    out.mkdir(parents=True, exist_ok=True)
    pngs = {size: png(size, render(size)) for size in (16, 32, 48, 64, 128, 256)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.ico": ico({s: pngs[s] for s in (16, 32, 48, 256)}),
        "icon.icns": icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"ic12", pngs[64]),
                           (b"ic07", pngs[128]), (b"ic13", pngs[256]), (b"ic08", pngs[256])]),
    }
    for name, data in files.items():
        (out / name).write_bytes(data)
        print(f"{out / name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
