#!/usr/bin/env python3
"""Draws the application icon (512 x 512 RGBA PNG): an amber umbrella over a dark tile,
with a timecode square wave cut into the canopy. Standard library only.

    python3 assets/make_icon.py assets/icon.png
"""
import math
import struct
import sys
import zlib

SIZE = 512


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def rounded_rect(x, y, cx, cy, hw, hh, r):
    qx = abs(x - cx) - hw + r
    qy = abs(y - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def disc(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def segment(x, y, ax, ay, bx, by, half_width):
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    t = clamp((px * dx + py * dy) / (dx * dx + dy * dy))
    return math.hypot(px - dx * t, py - dy * t) - half_width


def canopy(x, y):
    top = max(disc(x, y, 256, 286, 196), y - 286)  # upper half-disc
    for sx in (256 - 147, 256 - 49, 256 + 49, 256 + 147):
        top = max(top, -disc(x, y, sx, 290, 47))  # scalloped rim
    return top


def handle(x, y):
    shaft = segment(x, y, 256, 250, 256, 400, 10)
    ring = abs(disc(x, y, 220, 400, 36)) - 10
    hook = ring if y >= 400 else 1e9
    tip = disc(x, y, 184, 400, 10)
    return min(shaft, hook, tip)


WAVE = [(120, 222), (160, 222), (160, 172), (196, 172), (196, 222), (220, 222), (220, 172),
        (256, 172), (256, 222), (292, 222), (292, 172), (316, 172), (316, 222), (352, 222),
        (352, 172), (392, 172)]


def wave(x, y):
    return min(segment(x, y, *WAVE[i], *WAVE[i + 1], 7) for i in range(len(WAVE) - 1))


def over(dst, src, a):
    return tuple(s * a + d * (1 - a) for s, d in zip(src, dst))


def pixel(x, y):
    tile = clamp(0.5 - rounded_rect(x, y, 256, 256, 240, 240, 96))
    if tile <= 0.0:
        return (0, 0, 0, 0)
    g = y / SIZE
    colour = (0.10 - 0.05 * g, 0.12 - 0.06 * g, 0.17 - 0.08 * g)
    amber = (0.96, 0.65, 0.14)
    colour = over(colour, amber, clamp(0.5 - canopy(x, y)))
    colour = over(colour, (0.85, 0.88, 0.92), clamp(0.5 - handle(x, y)))
    colour = over(colour, (0.07, 0.09, 0.13), clamp(0.5 - wave(x, y)) * clamp(0.5 - canopy(x, y) + 6))
    return tuple(int(round(c * 255)) for c in colour) + (int(round(tile * 255)),)


def png(width, height, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    rows = []
    for j in range(SIZE):
        row = []
        for i in range(SIZE):
            row.extend(pixel(i + 0.5, j + 0.5))
        rows.append(row)
    with open(sys.argv[1] if len(sys.argv) > 1 else "icon.png", "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
