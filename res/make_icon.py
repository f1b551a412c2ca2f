#!/usr/bin/env python3
"""Draws the program icon: 32x32 pixels, 16 colours (a 4-bit palette PNG).

A folder with a short name tag ("___") and a round-trip arrow: names go out
short and come back. Run it again after changing the picture; the PNG is
committed so the build needs no Python.
"""
import struct
import sys
import zlib

# The classic 16-colour palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARKYELLOW, NAVY, SILVER, GREY, RED, YELLOW, BLUE, WHITE = 0, 3, 4, 7, 8, 9, 11, 12, 15
TRANSPARENT = 13  # magenta marks the background; tRNS makes it clear

W = H = 32
px = [[TRANSPARENT] * W for _ in range(H)]


def rect(x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = c


def frame(x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        px[y0][x] = px[y1][x] = c
    for y in range(y0, y1 + 1):
        px[y][x0] = px[y][x1] = c


# Folder: tab, body, outline.
rect(2, 8, 12, 11, DARKYELLOW)
frame(2, 8, 12, 11, BLACK)
rect(2, 11, 29, 29, YELLOW)
frame(2, 11, 29, 29, BLACK)
rect(3, 27, 28, 28, DARKYELLOW)
# A white name tag with "___" on it.
rect(6, 15, 25, 24, WHITE)
frame(6, 15, 25, 24, GREY)
for x0 in (8, 14, 20):
    rect(x0, 21, x0 + 3, 22, NAVY)
# Round-trip arrow over the top right: out in red, back in blue.
for x in range(16, 29):
    px[3][x] = px[4][x] = RED
for d in range(1, 4):
    px[3 - d][28 - d] = px[4 + d][28 - d] = RED
for x in range(17, 30):
    px[8][x] = px[9][x] = BLUE
for d in range(1, 4):
    px[8 - d][17 + d] = px[9 + d][17 + d] = BLUE


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b""
for row in px:
    rows += b"\0" + bytes((row[i] << 4) | row[i + 1] for i in range(0, W, 2))
trns = bytes(0 if i == TRANSPARENT else 255 for i in range(16))
png = (b"\x89PNG\r\n\x1a\n"
       + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 4, 3, 0, 0, 0))
       + chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
       + chunk(b"tRNS", trns)
       + chunk(b"IDAT", zlib.compress(rows, 9))
       + chunk(b"IEND", b""))
out = sys.argv[1] if len(sys.argv) > 1 else "rnmap95.png"
with open(out, "wb") as f:
    f.write(png)
