#!/usr/bin/env python3
"""Renders the QUILM application icon and writes every file made from it.

The picture is defined once, on a 32-unit design canvas: a blue square with
rounded corners and a white four-pointed star in its centre. It is rendered at
any size by supersampling, so its edges are anti-aliased.

    make_icons.py                 write the icon files beside this script
    make_icons.py --out-dir DIR   write them into DIR instead
    make_icons.py --cxx OUT.inc   write the 32 x 32 RGBA pixels as a C++
                                  initializer list (used by the build)

The output is byte-identical on every run: integer colour arithmetic, no
timestamps, fixed compression settings.
"""

import argparse
import math
import pathlib
import struct
import sys
import zlib

# The design canvas is DESIGN units wide; every size scales it.
DESIGN = 32
BLUE = (47, 127, 176)  # #2F7FB0
WHITE = (255, 255, 255)
CORNER_RADIUS = 6.0
STAR_CENTRE = DESIGN / 2
# The star's points reach this far from the centre along the axes
# (at 32 x 32: from row/column 8 up to and including 23).
STAR_TIP = 8.0
# The star's inner corners lie on the diagonals at (±STAR_WAIST, ±STAR_WAIST).
STAR_WAIST = 2.0

# Each pixel is sampled on an N x N grid; small sizes get a finer grid.
MIN_SAMPLES = 4
SAMPLE_BUDGET = 256


def square_half_width(y):
    """Half the width of the rounded square on the horizontal line at y."""
    inset = max(CORNER_RADIUS - y, y - (DESIGN - CORNER_RADIUS), 0.0)
    if inset > CORNER_RADIUS:
        return -1.0
    return DESIGN / 2 - CORNER_RADIUS + math.sqrt(CORNER_RADIUS ** 2 - inset ** 2)


def star_half_width(y):
    """Half the width of the star on the horizontal line at y (negative: none)."""
    dy = abs(y - STAR_CENTRE)
    if dy > STAR_TIP:
        return -1.0
    if dy <= STAR_WAIST:
        # Along the edge from the horizontal point to the inner corner.
        return STAR_TIP - dy * (STAR_TIP - STAR_WAIST) / STAR_WAIST
    # Along the edge from the inner corner to the vertical point.
    return STAR_WAIST * (STAR_TIP - dy) / (STAR_TIP - STAR_WAIST)


def samples_per_pixel(size):
    return max(MIN_SAMPLES, SAMPLE_BUDGET // size)


def count_inside(first, n, centre, half_width, step):
    """How many of the n sample columns first, first+step, ... lie within
    centre ± half_width (sample k sits at first + k * step)."""
    if half_width < 0:
        return 0
    lo = math.ceil((centre - half_width - first) / step)
    hi = math.floor((centre + half_width - first) / step)
    return max(0, min(hi, n - 1) - max(lo, 0) + 1)


def blend(star, square):
    """Straight-alpha colour of a pixel whose square samples include `star` white ones."""
    return tuple(
        (2 * (star * w + (square - star) * b) + square) // (2 * square)
        for w, b in zip(WHITE, BLUE)
    )


def render(size):
    """The icon as size x size RGBA bytes, rows from the top."""
    n = samples_per_pixel(size)
    step = DESIGN / (size * n)  # design units between neighbouring samples
    total = n * n
    square_counts = [[0] * size for _ in range(size)]
    star_counts = [[0] * size for _ in range(size)]
    for sample_row in range(size * n):
        y = (sample_row + 0.5) * step
        square_w = square_half_width(y)
        star_w = star_half_width(y)
        squares = square_counts[sample_row // n]
        stars = star_counts[sample_row // n]
        for px in range(size):
            first = (px * n + 0.5) * step
            squares[px] += count_inside(first, n, DESIGN / 2, square_w, step)
            stars[px] += count_inside(first, n, STAR_CENTRE, star_w, step)
    pixels = bytearray()
    for squares, stars in zip(square_counts, star_counts):
        for square, star in zip(squares, stars):
            if square == 0:
                pixels += bytes(4)
                continue
            alpha = (2 * 255 * square + total) // (2 * total)
            pixels += bytes(blend(star, square) + (alpha,))
    return bytes(pixels)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icns(pngs):
    """An ICNS container holding the 32, 128 and 256 pixel PNGs."""
    entries = b"".join(
        kind + struct.pack(">I", 8 + len(pngs[size])) + pngs[size]
        for kind, size in ((b"icp5", 32), (b"ic07", 128), (b"ic08", 256))
    )
    return b"icns" + struct.pack(">I", 8 + len(entries)) + entries


def ico(pngs):
    """An ICO file with PNG-compressed entries at 32, 128 and 256 pixels."""
    sizes = (32, 128, 256)
    directory = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(directory) + 16 * len(sizes)
    entries, images = b"", b""
    for size in sizes:
        data = pngs[size]
        side = size % 256  # 256 is written as 0
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    return directory + entries + images


def write_icon_files(out_dir):
    pngs = {size: png(size, render(size)) for size in (32, 128, 256)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns(pngs),
        "icon.ico": ico(pngs),
    }
    out_dir.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (out_dir / name).write_bytes(data)


def write_cxx_include(out):
    rgba = render(32)
    lines = ["// Generated by desktop/icons/make_icons.py: the 32 x 32 RGBA window icon."]
    for row in range(32):
        line = rgba[row * 128:(row + 1) * 128]
        for half in (line[:64], line[64:]):
            lines.append(", ".join(str(b) for b in half) + ",")
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text("\n".join(lines) + "\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out-dir", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent)
    parser.add_argument("--cxx", type=pathlib.Path, metavar="OUT.inc")
    args = parser.parse_args(argv)
    if args.cxx:
        write_cxx_include(args.cxx)
    else:
        write_icon_files(args.out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
