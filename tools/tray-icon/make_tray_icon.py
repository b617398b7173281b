#!/usr/bin/env python3
"""Draws the tray icon (256 x 256, 8-bit RGBA PNG) into tray-icon.png beside
this script: python3 tools/tray-icon/make_tray_icon.py. The build embeds that
file (src/CMakeLists.txt, tray_icon_png.cpp.in). Standard library only, so the
artwork can be redrawn on any machine."""
import math
import pathlib
import struct
import zlib

SIZE = 256
ROOT = pathlib.Path(__file__).resolve().parents[2]


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre is `distance` inside an edge."""
    return max(0.0, min(1.0, distance + 0.5))


def rounded_square(x, y, inset, radius):
    lo, hi = inset + radius, SIZE - inset - radius
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    return coverage(radius - math.hypot(dx, dy))


def bracket(x, y):
    """Four white corner marks of a selection frame, 18 px thick."""
    a, b, t, arm = 60, 196, 18, 56
    best = 0.0
    for cx, sx in ((a, 1), (b, -1)):
        for cy, sy in ((a, 1), (b, -1)):
            # horizontal arm
            inside_x = min((x - cx) * sx, cx + sx * arm - x if sx > 0 else x - (cx - arm))
            inside_y = min((y - cy) * sy, t - (y - cy) * sy)
            best = max(best, coverage(min(inside_x, inside_y)))
            # vertical arm
            inside_y = min((y - cy) * sy, cy + sy * arm - y if sy > 0 else y - (cy - arm))
            inside_x = min((x - cx) * sx, t - (x - cx) * sx)
            best = max(best, coverage(min(inside_x, inside_y)))
    return best


def pixel(px, py):
    x, y = px + 0.5, py + 0.5
    body = rounded_square(x, y, 8, 52)
    if body == 0.0:
        return (0, 0, 0, 0)
    t = (x + y) / (2 * SIZE)
    top, bottom = (32, 201, 151), (28, 94, 214)
    colour = [top[i] + (bottom[i] - top[i]) * t for i in range(3)]
    mark = max(bracket(x, y), coverage(20 - math.hypot(x - 128, y - 128)))
    colour = [c + (255 - c) * mark for c in colour]
    return tuple(int(round(c)) for c in colour) + (int(round(255 * body)),)


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    data = png([[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)])
    (ROOT / "tools/tray-icon/tray-icon.png").write_bytes(data)


if __name__ == "__main__":
    main()
