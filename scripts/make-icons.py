#!/usr/bin/env python3
"""Draws the launcher's icons into launcher/icons/ (run once; the results are committed).

Every size is the same picture as the default window icon: a white "V" on a vertical gradient
from #5764F0 (top row) to #231B60 (bottom row), fully opaque. Standard library only.
"""
import math
import struct
import zlib
from pathlib import Path

TOP = (0x57, 0x64, 0xF0)
BOTTOM = (0x23, 0x1B, 0x60)
# The "V" on a 32-unit square: two strokes from the upper corners down to the middle.
STROKES = (((9, 8), (16, 24)), ((23, 8), (16, 24)))
HALF_STROKE = 2.2


def segment_distance(px, py, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = ((px - a[0]) * dx + (py - a[1]) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (a[0] + t * dx), py - (a[1] + t * dy))


def draw(size):
    """RGBA rows, top to bottom."""
    scale = size / 32
    rows = []
    for y in range(size):
        t = y / (size - 1)
        row = bytearray()
        for x in range(size):
            px, py = (x + 0.5) / scale, (y + 0.5) / scale
            distance = min(segment_distance(px, py, a, b) for a, b in STROKES)
            ink = min(max(HALF_STROKE + 0.5 / scale - distance, 0.0) * scale, 1.0)
            for c in range(3):
                background = TOP[c] + (BOTTOM[c] - TOP[c]) * t
                row.append(int(math.floor(background + (255 - background) * ink + 0.5)))
            row.append(255)
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + row for row in draw(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def icns():
    # PNG-bearing entries: icp4 16, icp5 32, icp6 64, ic07 128, ic08 256, ic09 512.
    entries = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256),
               (b"ic09", 512)]
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data
                    for kind, data in ((kind, png(size)) for kind, size in entries))
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    folder = Path(__file__).resolve().parent.parent / "launcher" / "icons"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "32x32.png").write_bytes(png(32))
    (folder / "128x128.png").write_bytes(png(128))
    (folder / "128x128@2x.png").write_bytes(png(256))
    (folder / "icon.ico").write_bytes(ico([16, 24, 32, 48, 64, 256]))
    (folder / "icon.icns").write_bytes(icns())


if __name__ == "__main__":
    main()
