#!/usr/bin/python3
"""Waits for a top-level window with the given title on $DISPLAY and saves it as a PNG.

    x11_screenshot.py TITLE OUT.png [TIMEOUT_SECONDS]

The picture is taken once the window is mapped and its contents have stopped changing for
half a second (a window draws its contents a moment after it appears). Exit code 1 when no
such window appears in time. python3-xlib; the PNG is written with png_file beside this script.
"""
import argparse
import os
import sys
import time

from Xlib import X, display

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_file import write_png  # noqa: E402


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
    data, w = image.data, g.width
    return [[(data[i + 2], data[i + 1], data[i]) for i in range(row * w * 4, (row + 1) * w * 4, 4)]
            for row in range(g.height)]


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split('\n\n', 2)[0] + '\n\n' + __doc__.split('\n\n', 2)[2],
        usage='%(prog)s TITLE OUT.png [TIMEOUT_SECONDS]',
        formatter_class=argparse.RawDescriptionHelpFormatter)
    # Optional to argparse, so that an unknown option is named before a missing argument.
    parser.add_argument('title', metavar='TITLE', nargs='?', help="the window's title")
    parser.add_argument('out', metavar='OUT.png', nargs='?', help='where the picture goes')
    parser.add_argument('timeout', metavar='TIMEOUT_SECONDS', type=float, nargs='?', default=60,
                        help='how long to wait for the window (default 60)')
    opts = parser.parse_args()
    if opts.out is None:
        parser.error('OUT.png is missing' if opts.title else 'TITLE and OUT.png are missing')
    title, out = opts.title, opts.out
    end = time.monotonic() + opts.timeout
    d = display.Display()
    window = None
    while window is None:
        window = find(d, title)
        if window is None:
            if time.monotonic() > end:
                sys.exit('no window titled %s appeared' % title)
            time.sleep(0.1)
    shot = grab(d, window)
    while time.monotonic() < end:
        time.sleep(0.5)
        again = grab(d, window)
        if again == shot:
            break
        shot = again
    write_png(out, shot)


if __name__ == '__main__':
    main()
