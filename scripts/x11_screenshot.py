#!/usr/bin/python3
"""Waits for a top-level window with the given title on $DISPLAY and saves it as a PNG.

    x11_screenshot.py TITLE OUT.png [TIMEOUT_SECONDS]

The picture is taken once the window is mapped and its contents have stopped changing for
half a second (a window draws its contents a moment after it appears). Exit code 1 when no
such window appears in time. python3-xlib; the PNG is written with zlib.
"""
import struct
import sys
import time
import zlib

from Xlib import X, display


def find(d, title):
    net_name = d.intern_atom('_NET_WM_NAME')
    utf8 = d.intern_atom('UTF8_STRING')
    stack = [d.screen().root]
    while stack:
        window = stack.pop()
        try:
            prop = window.get_full_property(net_name, utf8)
            name = prop.value.decode('utf-8', 'replace') if prop else window.get_wm_name()
            if (name == title and window.get_wm_class() and
                    window.get_attributes().map_state == X.IsViewable):
                return window
            stack.extend(window.query_tree().children)
        except Exception:  # a window that went away meanwhile
            pass
    return None


def grab(d, window):
    g = window.get_geometry()
    root = d.screen().root
    at = root.translate_coords(window, 0, 0)
    image = root.get_image(at.x, at.y, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
    return g.width, g.height, image.data


def write_png(path, width, height, bgrx):
    raw = bytearray()
    for row in range(height):
        raw.append(0)
        line = bgrx[row * width * 4:(row + 1) * width * 4]
        for i in range(0, width * 4, 4):
            raw += bytes((line[i + 2], line[i + 1], line[i]))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' +
                chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(bytes(raw))) + chunk(b'IEND', b''))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    title, out = sys.argv[1], sys.argv[2]
    end = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) == 4 else 60)
    d = display.Display()
    window = None
    while window is None:
        window = find(d, title)
        if window is None:
            if time.monotonic() > end:
                sys.exit('no window titled %s appeared' % title)
            time.sleep(0.1)
    shot = grab(d, window)
    settle = end
    while time.monotonic() < end:
        time.sleep(0.5)
        again = grab(d, window)
        if again == shot:
            break
        shot = again
    write_png(out, *shot)


if __name__ == '__main__':
    main()
