#!/usr/bin/python3
"""Builds the radical index file hzbs.dat from Debian's unicode-data.

Radicals come from CJKRadicals.txt (the radical number, then its CJK unified ideograph);
each character is filed under the first radical/stroke value of its Unihan kRSUnicode
entry, and a radical's stroke count is the kTotalStrokes of its ideograph. Only code
points up to U+2FFFF are kept, since the character tables stop there.

Layout (little-endian): a 20-byte header (format version, character count M, radical
count K, Low, High), K radical records of 13 bytes (code point, first character record,
character count, stroke count), a per-code-point index Low..High (character record
number or -1), then M character records of 11 bytes (code point, radical number,
remaining strokes, total strokes, two zero fields, simplified-radical marker).
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import unihan  # noqa: E402
from generated_file import write_atomically  # noqa: E402

FORMAT_VERSION = 1


def radical_sort_key(key):
    number = key.rstrip("'")
    return (int(number), len(key) - len(number))


def build(unicode_dir):
    irg = os.path.join(unicode_dir, 'Unihan_IRGSources.txt.bz2')
    data = unihan.first_values(irg, ('kRSUnicode', 'kTotalStrokes'))
    rs, total = data['kRSUnicode'], data['kTotalStrokes']
    radical_cp = dict(unihan.radicals(os.path.join(unicode_dir, 'CJKRadicals.txt')))

    members = {}  # radical key -> [(remaining, code point)]
    for cp, value in rs.items():
        radical, _, remaining = value.partition('.')
        key = radical
        while key not in radical_cp and key.endswith("'"):
            key = key[:-1]
        if key not in radical_cp:
            continue
        members.setdefault(key, []).append((max(0, int(remaining)), cp))

    radicals = []
    chars = []
    for key in sorted(members, key=radical_sort_key):
        items = sorted(members[key])
        cp = radical_cp[key]
        strokes = int(total.get(cp, '0'))
        radicals.append((cp, len(chars), len(items), min(strokes, 255)))
        number, marker = radical_sort_key(key)
        for remaining, ch in items:
            chars.append((ch, number, min(remaining, 255), min(int(total.get(ch, '0')), 255),
                          marker))

    low = min(c[0] for c in chars)
    high = max(c[0] for c in chars)
    index = [-1] * (high - low + 1)
    for i, c in enumerate(chars):
        index[c[0] - low] = i

    out = bytearray(struct.pack('<5i', FORMAT_VERSION, len(chars), len(radicals), low, high))
    for r in radicals:
        out += struct.pack('<iiiB', *r)
    out += struct.pack('<%di' % len(index), *index)
    for ch, number, remaining, strokes, marker in chars:
        out += struct.pack('<iHBBhB', ch, number, remaining, strokes, 0, marker)
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0],
                                     usage='%(prog)s [--unicode-dir UNICODE_DIR] --output OUTPUT')
    parser.add_argument('--unicode-dir', default='/usr/share/unicode')
    parser.add_argument('--output', help='the file written (required)')
    args = parser.parse_args()
    # Checked here rather than by argparse, which would name it before an unknown option.
    if args.output is None:
        parser.error('--output is missing')
    data = build(args.unicode_dir)
    write_atomically(args.output, data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
