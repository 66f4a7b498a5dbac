#!/usr/bin/python3
"""Makes the default theme 默认主题: its PNG images, drawn here from simple shapes, and its
theme.ini (UTF-16LE with its byte-order mark, as the editor saves a theme).

    make_default_theme.py OUTPUT_FOLDER

Every file is written atomically, so a failed run leaves the previous theme in place. The
values below are the ones the input method module's default configuration holds; a test
compares the two.
"""
import argparse
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from generated_file import write_atomically  # noqa: E402

SUPERSAMPLE = 4  # samples per pixel along each axis, for smooth edges


def png_bytes(width, height, pixels):
    """An RGBA PNG of `pixels`, a list of rows of (r, g, b, a) tuples."""
    raw = b''.join(b'\x00' + b''.join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def inside_round_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def coverage(shape, x, y):
    """Fraction of pixel (x, y) inside shape(sx, sy)."""
    n = SUPERSAMPLE
    hits = sum(shape(x + (i + 0.5) / n, y + (j + 0.5) / n) for i in range(n) for j in range(n))
    return hits / (n * n)


def blend(under, over, alpha):
    """`over` (r, g, b) at `alpha` on top of `under` (r, g, b, a), straight alpha."""
    r0, g0, b0, a0 = under
    a0 /= 255.0
    a = alpha + a0 * (1 - alpha)
    if a <= 0:
        return (0, 0, 0, 0)
    mix = [(c1 * alpha + c0 * a0 * (1 - alpha)) / a for c0, c1 in zip((r0, g0, b0), over)]
    return tuple(int(round(c)) for c in mix) + (int(round(a * 255)),)


def lerp(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def panel(width, height, radius, fill_top, fill_bottom, border, shadow=True):
    """A rounded panel with a vertical gradient, a one-pixel border and a soft shadow."""
    rows = [[(0, 0, 0, 0)] * width for _ in range(height)]
    inset = 2 if shadow else 0
    right, bottom = width - inset, height - inset
    for y in range(height):
        for x in range(width):
            p = (0, 0, 0, 0)
            if shadow:
                s = coverage(lambda sx, sy: inside_round_rect(sx, sy, 2, 2, width, height,
                                                              radius), x, y)
                p = blend(p, (40, 50, 70), 0.18 * s)
            outer = coverage(lambda sx, sy: inside_round_rect(sx, sy, 0, 0, right, bottom,
                                                              radius), x, y)
            inner = coverage(lambda sx, sy: inside_round_rect(sx, sy, 1, 1, right - 1,
                                                              bottom - 1, radius - 1), x, y)
            p = blend(p, border, outer)
            fill = lerp(fill_top, fill_bottom, y / max(1, bottom - 1))
            p = blend(p, fill, inner)
            rows[y][x] = p
    return rows


def status_background():
    rows = panel(96, 30, 6, (250, 251, 253), (226, 232, 242), (150, 166, 190), shadow=False)
    for y in (9, 13, 17, 21):  # grip dots inside the left border
        for x in (4, 6):
            rows[y][x] = blend(rows[y][x], (130, 146, 172), 1.0)
    return rows


def status_buttons():
    size, count = 22, 4
    rows = [[(0, 0, 0, 0)] * (size * count) for _ in range(size)]

    def draw(index, shape, color):
        for y in range(size):
            for x in range(size):
                c = coverage(lambda sx, sy: shape(sx - 0.0, sy), x, y)
                if c > 0:
                    gx = index * size + x
                    rows[y][gx] = blend(rows[y][gx], color, c)

    blue, grey, white = (40, 100, 200), (96, 108, 128), (255, 255, 255)
    # Chinese input: a blue disc with a white frame and stroke.
    draw(0, lambda x, y: (x - 11) ** 2 + (y - 11) ** 2 <= 81, blue)
    draw(0, lambda x, y: (6 <= x < 16 and 8 <= y < 14 and not (7.5 <= x < 14.5 and
                                                                9.5 <= y < 12.5)), white)
    draw(0, lambda x, y: 10 <= x < 12 and 4.5 <= y < 17.5, white)
    # Half-width letters: a crescent.
    draw(1, lambda x, y: ((x - 11) ** 2 + (y - 11) ** 2 <= 64 and
                          (x - 14) ** 2 + (y - 9) ** 2 > 42), grey)
    # Chinese punctuation: a dot and a comma.
    draw(2, lambda x, y: (x - 7) ** 2 + (y - 15) ** 2 <= 5, grey)
    draw(2, lambda x, y: ((x - 15) ** 2 + (y - 14) ** 2 <= 5 or
                          (13.5 <= x < 15.5 and 14 <= y < 19 and x - 13.5 > (y - 14) * 0.3)),
         grey)
    # Soft keyboard: a rounded key board with keys.
    draw(3, lambda x, y: inside_round_rect(x, y, 2, 6, 20, 17, 2) and
         not inside_round_rect(x, y, 3, 7, 19, 16, 1.5), grey)
    for kx in (5, 9, 13, 16):
        for ky in (9, 12):
            draw(3, lambda x, y, kx=kx, ky=ky: kx <= x < kx + 2 and ky <= y < ky + 2, grey)
    draw(3, lambda x, y: 7 <= x < 15 and 14 <= y < 15, grey)
    return rows


def center_line(width, color):
    """A hair line that fades in and out over its eight-pixel ends."""
    height = 3
    rows = [[(0, 0, 0, 0)] * width for _ in range(height)]
    for x in range(width):
        fade = min(1.0, (x + 0.5) / 8, (width - x - 0.5) / 8)
        rows[1][x] = color + (int(round(255 * fade)),)
        rows[0][x] = color + (int(round(60 * fade)),)
        rows[2][x] = color + (int(round(60 * fade)),)
    return rows


IMAGES = {
    'status_bg.png': status_background,
    'status_buttons.png': status_buttons,
    'input_bg.png': lambda: panel(48, 48, 6, (255, 255, 255), (244, 247, 252), (143, 166, 200)),
    'input_vbg.png': lambda: panel(48, 48, 6, (252, 253, 255), (238, 243, 250), (168, 184, 208)),
    'center_line.png': lambda: center_line(48, (170, 188, 214)),
    'vcenter_line.png': lambda: center_line(48, (186, 200, 222)),
}

# The parameters in the editor's table order.
THEME = [
    ('主题名称', '默认主题'),
    ('作者', '澜岫拼音输入法'),
    ('作者邮箱', ''),
    ('制作日期', '2024-01-01'),
    ('说明', '澜岫拼音输入法的默认主题'),
    ('主题背景色', ''),
    ('状态栏背景图', 'status_bg.png'),
    ('状态栏按钮图', 'status_buttons.png'),
    ('输入栏背景图', 'input_bg.png'),
    ('输入栏竖排背景图', 'input_vbg.png'),
    ('输入栏中心线图', 'center_line.png'),
    ('输入栏竖排中心线图', 'vcenter_line.png'),
    ('状态栏按钮图上边界', '-1'),
    ('状态栏背景图左边界', '10'),
    ('状态栏背景图右边界', '6'),
    ('状态栏背景图中心绘制模式', '拉伸'),
    ('状态栏背景图左侧空白宽度', '14'),
    ('状态栏背景图右侧空白宽度', '8'),
    ('状态栏最小宽度', '0'),
    ('中文字体', 'WenQuanYi Micro Hei'),
    ('英文字体', 'DejaVu Sans'),
    ('字体大小', '16'),
    ('输入栏拼音字符颜色', '0x2060C0'),
    ('输入栏数字颜色', '0x8A8A8A'),
    ('输入栏候选字符颜色', '0x202020'),
    ('输入栏活动候选字符颜色', '0xD03030'),
    ('输入栏智能组词候选字符颜色', '0x208040'),
    ('输入栏光标颜色', '0x2060C0'),
    ('输入栏剩余候选数目字符颜色', '0x909090'),
]
for prefix in ('输入栏', '输入栏竖排'):
    THEME += [
        (prefix + '最小宽度', '0'),
        (prefix + '最小高度', '0'),
        (prefix + '锚点位置-X', '8'),
        (prefix + '锚点位置-Y', '8'),
        (prefix + '背景图左边界', '8'),
        (prefix + '背景图右边界', '8'),
        (prefix + '背景图上边界', '8'),
        (prefix + '背景图下边界', '8'),
        (prefix + '文字左边界', '10'),
        (prefix + '文字右边界', '10'),
        (prefix + '文字上边界', '8'),
        (prefix + '文字下边界', '8'),
        (prefix + '中心高度', '9'),
        (prefix + '中心线绘制模式', '拉伸'),
        (prefix + '中心线左边界', '8'),
        (prefix + '中心线右边界', '8'),
        (prefix + '背景图左右边界绘制模式', '拉伸'),
        (prefix + '背景图上下边界绘制模式', '拉伸'),
        (prefix + '背景图中心绘制模式', '拉伸'),
        (prefix + '剩余候选数目字符右边界', '12'),
        (prefix + '提示信息右边界', '0'),
    ]
    if prefix == '输入栏':
        THEME.append(('Tab扩展时使用竖排背景', '是'))
THEME += [
    ('双拼提示背景颜色', '0xF4F4F8'),
    ('双拼提示边框颜色', '0xA0A0A0'),
]


def theme_ini():
    lines = ['[Morvik Theme]'] + ['%s=%s' % kv for kv in THEME]
    return b'\xff\xfe' + ('\r\n'.join(lines) + '\r\n').encode('utf-16-le')


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split('\n\n', 2)[0] + '\n\n' + __doc__.split('\n\n', 2)[2],
        usage='%(prog)s OUTPUT_FOLDER', formatter_class=argparse.RawDescriptionHelpFormatter)
    # Optional to argparse, so that an unknown option is named before a missing argument.
    parser.add_argument('folder', metavar='OUTPUT_FOLDER', nargs='?',
                        help='where the theme is written')
    folder = parser.parse_args().folder
    if folder is None:
        parser.error('OUTPUT_FOLDER is missing')
    for name, make in IMAGES.items():
        rows = make()
        write_atomically(os.path.join(folder, name), png_bytes(len(rows[0]), len(rows), rows))
    write_atomically(os.path.join(folder, 'theme.ini'), theme_ini())


if __name__ == '__main__':
    main()
