#!/usr/bin/python3
"""Draws the lookup window's pictures as PNG files into the folder given:

  top.png, bottom.png                 the panel backgrounds (stretched by the window)
  button_normal.png, button_active.png, button_down.png, button_disabled.png
                                      the four button faces, 66 x 28, with white corners
                                      that the button draws transparent

Only white (FFFFFF) is see-through on a button: the faces themselves never use it.
"""
import argparse
import os
import struct
import sys
import zlib

BUTTON_W, BUTTON_H = 66, 28


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b)"""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(bytes(rows), 9))
    png += chunk(b'IEND', b'')
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(png)
    os.replace(tmp, path)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def gradient(top, bottom, height):
    top, bottom = hex_colour(top), hex_colour(bottom)
    return lambda x, y: mix(top, bottom, y / max(1, height - 1))


def button(top, bottom, border, shine):
    """A face with a one-pixel border, cut corners left white, a light line under the top
    border and a vertical gradient."""
    top, bottom, border, shine = (hex_colour(c) for c in (top, bottom, border, shine))

    def pixel(x, y):
        right, low = BUTTON_W - 1, BUTTON_H - 1
        corner = min(x, right - x) + min(y, low - y)
        if corner == 0:
            return (255, 255, 255)  # see-through corner
        if x in (0, right) or y in (0, low) or corner == 1:
            return border
        if y == 1:
            return shine
        return mix(top, bottom, (y - 2) / (BUTTON_H - 4))

    return pixel


def main(out):
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, 'top.png'), 8, 26, gradient('F2F8FE', 'D3E4F7', 26))
    bottom = gradient('E6F0FB', 'C9DCF2', 65)
    write_png(os.path.join(out, 'bottom.png'), 8, 65,
              lambda x, y: hex_colour('A9C6EA') if y == 0 else bottom(x, y))
    faces = {
        'normal': ('F7FBFF', 'D9E8F8', '8DB2E3', 'FEFEFE'),
        'active': ('FFF6DC', 'FFDF94', 'E3A72F', 'FFFCF2'),
        'down': ('BFD5F0', 'E2EDFA', '4F7FBE', 'A9C3E6'),
        'disabled': ('F3F3F3', 'E3E3E3', 'BDBDBD', 'F8F8F8'),
    }
    for name, colours in faces.items():
        write_png(os.path.join(out, 'button_%s.png' % name), BUTTON_W, BUTTON_H, button(*colours))
    return 0


if __name__ == '__main__':
    parser = argparse.ArgumentParser(description=__doc__, usage='%(prog)s FOLDER',
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    # Optional to argparse, so that an unknown option is named before a missing argument.
    parser.add_argument('out', metavar='FOLDER', nargs='?', help='where the pictures are written')
    out = parser.parse_args().out
    if out is None:
        parser.error('FOLDER is missing')
    sys.exit(main(out))
