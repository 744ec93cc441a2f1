#!/usr/bin/env python3
"""Draws orvane's icon (a teal rounded square with a white ring and a dot) and
writes the bundle icons into config/icons: PNGs, a Windows .ico, a macOS .icns
and the raw 16 x 16 RGBA default window icon. Standard library only."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "config", "icons")


def pixel(x, y, n):
    # Coordinates in 0..1, sampled 4x4 per pixel for smooth edges.
    acc = [0.0, 0.0, 0.0, 0.0]
    s = 4
    for i in range(s):
        for j in range(s):
            u = (x + (i + 0.5) / s) / n
            v = (y + (j + 0.5) / s) / n
            r, g, b, a = shade(u, v)
            acc[0] += r * a
            acc[1] += g * a
            acc[2] += b * a
            acc[3] += a
    a = acc[3] / (s * s)
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(c / acc[3])) for c in acc[:3]) + (int(round(a * 255)),)


def shade(u, v):
    # rounded square
    m, rad = 0.06, 0.2
    dx = max(abs(u - 0.5) - (0.5 - m - rad), 0)
    dy = max(abs(v - 0.5) - (0.5 - m - rad), 0)
    if math.hypot(dx, dy) > rad:
        return (0, 0, 0, 0)
    t = v
    base = (int(20 + 10 * t), int(150 - 40 * t), int(160 - 30 * t))
    d = math.hypot(u - 0.5, v - 0.5)
    if 0.22 <= d <= 0.32:
        return (255, 255, 255, 1.0)
    if math.hypot(u - 0.66, v - 0.34) <= 0.07:
        return (255, 210, 90, 1.0)
    return base + (1.0,)


def rgba(n):
    return [[pixel(x, y, n) for x in range(n)] for y in range(n)]


def png(n):
    rows = rgba(n)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(n) for n in sizes]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for n, img in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(img), offset + len(data))
        data += img
    return head + entries + data


def icns():
    body = b""
    for tag, n in ((b"ic07", 128), (b"ic08", 256)):
        img = png(n)
        body += tag + struct.pack(">I", len(img) + 8) + img
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {
        "32x32.png": png(32),
        "128x128.png": png(128),
        "128x128@2x.png": png(256),
        "icon.ico": ico([16, 32, 128, 256]),
        "icon.icns": icns(),
        "16x16.rgba": bytes(c for row in rgba(16) for p in row for c in p),
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
