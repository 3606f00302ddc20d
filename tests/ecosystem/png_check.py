# Decodes a PNG with the standard library alone and checks its size and that something is drawn.
"""usage: png_check.py IMAGE WIDTH HEIGHT RRGGBB

Checks the PNG signature, the width and height in the IHDR chunk, decodes the image data
(every filter type; 8-bit grey, RGB, palette, grey+alpha, RGBA) and checks that it is no
blank page: several colours, a share of ink that a drawn plot has, and pixels of the given
colour (the data's colour) near it. Prints what it found; exits 1 on any failed check.
"""
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunks(data):
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length : pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        yield kind, body
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    ihdr = None
    palette = None
    idat = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i : i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    if ihdr is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour_type, _, _, interlace = ihdr
    if depth != 8 or colour_type not in CHANNELS or interlace != 0:
        raise ValueError("unsupported PNG: depth %d, colour type %d, interlace %d"
                         % (depth, colour_type, interlace))
    bpp = CHANNELS[colour_type]
    stride = width * bpp
    raw = zlib.decompress(idat)
    if len(raw) != height * (stride + 1):
        raise ValueError("image data of %d bytes, not %d" % (len(raw), height * (stride + 1)))
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1 : start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
            elif kind != 0:
                raise ValueError("unknown filter %d in row %d" % (kind, y))
        rows.append(line)
        prev = line

    def rgb(line, x):
        px = line[x * bpp : (x + 1) * bpp]
        if colour_type == 3:
            return palette[px[0]]
        if colour_type in (0, 4):
            return (px[0],) * 3
        return tuple(px[:3])

    pixels = [rgb(line, x) for line in rows for x in range(width)]
    return width, height, pixels


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    path, want_w, want_h, ink = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    want_ink = tuple(int(ink[i : i + 2], 16) for i in (0, 2, 4))
    with open(path, "rb") as f:
        width, height, pixels = decode(f.read())
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    ink_share = 1.0 - counts[background] / len(pixels)
    near = sum(n for p, n in counts.items() if max(abs(p[i] - want_ink[i]) for i in range(3)) < 40)
    print("%s: %dx%d, %d colours, background %s, %.2f%% ink, %d pixels near #%s"
          % (path, width, height, len(counts), background, 100 * ink_share, near, ink))
    failed = []
    if (width, height) != (want_w, want_h):
        failed.append("size %dx%d, wanted %dx%d" % (width, height, want_w, want_h))
    if len(counts) < 3:
        failed.append("only %d colours" % len(counts))
    if not 0.005 <= ink_share <= 0.5:
        failed.append("%.2f%% of the pixels differ from the background" % (100 * ink_share))
    if near < 50:
        failed.append("only %d pixels in the data's colour" % near)
    for f in failed:
        print("FAIL: " + f)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
