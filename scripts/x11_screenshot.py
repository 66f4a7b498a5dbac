#!/usr/bin/python3
"""Waits for a top-level window with the given title on $DISPLAY and saves it as a PNG.

    x11_screenshot.py TITLE OUT.png [TIMEOUT_SECONDS]

The picture is taken once the window is mapped and its contents have stopped changing for
half a second (a window draws its contents a moment after it appears). Exit code 1 when no
such window appears in time. python3-xlib; the PNG is written with png_file beside this script.
"""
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
    while time.monotonic() < end:
        time.sleep(0.5)
        again = grab(d, window)
        if again == shot:
            break
        shot = again
    write_png(out, shot)


if __name__ == '__main__':
    main()
