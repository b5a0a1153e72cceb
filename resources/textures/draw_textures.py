#!/usr/bin/env python3
"""Draws the launcher's images: the popup header band and the window icons.

Usage: draw_textures.py [output folder]   (default: this script's folder)
Only the standard library: pixels are computed here and written as PNG.
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), each 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


# Header band: 506 x 70, the popup's width, so it is drawn 1:1. A deep blue
# to sky blue gradient with two soft light arcs; white titles read on all of it.
BAND_W, BAND_H = 506, 70
BAND_LEFT = (31, 94, 173)
BAND_RIGHT = (58, 142, 214)


def band(x, y):
    colour = mix(BAND_LEFT, BAND_RIGHT, x / (BAND_W - 1))
    for cx, cy, radius in ((430, 150, 150), (500, -60, 110)):
        d = math.hypot(x - cx, y - cy)
        if abs(d - radius) < 18:
            glow = 0.10 * (1 - abs(d - radius) / 18)
            colour = mix(colour, (255, 255, 255), glow)
    return colour + (255,)


def logo(size):
    """A rounded blue square carrying a white V."""
    scale = size / 64.0
    radius = 12 * scale
    stroke = 6.5 * scale
    strokes = (((17, 18), (32, 47)), ((32, 47), (47, 18)))

    def segment_distance(px, py, a, b):
        ax, ay = a[0] * scale, a[1] * scale
        bx, by = b[0] * scale, b[1] * scale
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        # Distance outside the rounded square (negative inside).
        qx = max(abs(px - size / 2) - (size / 2 - radius), 0.0)
        qy = max(abs(py - size / 2) - (size / 2 - radius), 0.0)
        outside = math.hypot(qx, qy) - radius
        alpha = max(0.0, min(1.0, 0.5 - outside))
        base = mix(BAND_LEFT, BAND_RIGHT, (px + py) / (2 * size))
        d = min(segment_distance(px, py, a, b) for a, b in strokes)
        ink = max(0.0, min(1.0, stroke / 2 + 0.5 - d))
        return mix(base, (255, 255, 255), ink) + (round(255 * alpha),)

    return pixel


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "popup_bg.png"), BAND_W, BAND_H, band)
    write_png(os.path.join(out, "logo.png"), 64, 64, logo(64))
    write_png(os.path.join(out, "logo-small.png"), 32, 32, logo(32))


if __name__ == "__main__":
    main()
