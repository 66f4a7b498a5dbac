#!/usr/bin/python3
"""Builds the stroke file hzbh.dat from Debian's Unihan (kTotalStrokes, first value).

One 16-byte stroke record per character up to U+2FFFF, ordered by stroke count then code
point: byte 0 the stroke count (at most 255), byte 6 the flags (bit 1: has stroke data),
then the file offset of the record's string (the stroke count in decimal) and of the next
record with the same count (0 at the end of a run). Index entry k is the offset of the
first record with k strokes (0 when there is none); the per-code-point entries Low..High
point at each character's record.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import unihan  # noqa: E402
from generated_file import write_atomically  # noqa: E402

MIN_SIZE, MAX_SIZE = 0x200000, 0x400000


def total_strokes(unicode_dir):
    path = os.path.join(unicode_dir, 'Unihan_IRGSources.txt.bz2')
    first = unihan.first_values(path, ('kTotalStrokes',))['kTotalStrokes']
    return {cp: int(value) for cp, value in first.items()}


def build(strokes):
    chars = sorted(strokes, key=lambda cp: (strokes[cp], cp))
    low, high = min(chars), max(chars)
    e = max(strokes.values()) + 1
    r = len(chars)
    records_start = 32 + 4 * e + 4 * (high - low + 1)
    pool_start = records_start + 16 * r

    def record_offset(i):
        return records_start + 16 * i

    texts = [str(strokes[cp]).encode() + b'\0' for cp in chars]
    string_offsets, at = [], pool_start
    for t in texts:
        string_offsets.append(at)
        at += len(t)

    index = [0] * e
    for i in reversed(range(r)):
        index[strokes[chars[i]]] = record_offset(i)
    per_cp = [0] * (high - low + 1)
    for i, cp in enumerate(chars):
        per_cp[cp - low] = record_offset(i)

    out = bytearray(struct.pack('<5i12x', r, 1, low, high, e))
    out += struct.pack('<%di' % e, *index)
    out += struct.pack('<%di' % len(per_cp), *per_cp)
    for i, cp in enumerate(chars):
        same_next = i + 1 < r and strokes[chars[i + 1]] == strokes[cp]
        link = record_offset(i + 1) if same_next else 0
        out += struct.pack('<B5xBxii', min(strokes[cp], 255), 0x02, string_offsets[i], link)
    for t in texts:
        out += t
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
    data = build(total_strokes(args.unicode_dir))
    if not MIN_SIZE <= len(data) <= MAX_SIZE:
        sys.exit('hzbh.dat would be %d bytes, outside the loader\'s window' % len(data))
    write_atomically(args.output, data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
